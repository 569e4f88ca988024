// plumdesk: the modelling workbench.
#include <QApplication>

#include "mainwindow.h"
#include "qttranslation.h"
#include "workbenchpages.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantaris"));
    QApplication::setApplicationName(QStringLiteral("plumdesk"));
    // Standard buttons and file dialogs in Hungarian; without the catalogue
    // they stay English and the workbench works all the same.
    InstallQtTranslation(app);

    auto* window = new TMainWindow;
    InstallWorkbenchPages(*window);
    // Closing the window destroys it, and with it its runners and their children.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return app.exec();
}
