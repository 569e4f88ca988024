#include "workbenchpages.h"

#include "aboutbox.h"
#include "calcpage.h"
#include "diagrambridge.h"
#include "dxfimportdialog.h"
#include "helpfile.h"
#include "mainwindow.h"
#include "onlinejob.h"
#include "qgislink.h"

TWorkbenchPages InstallWorkbenchPages(TMainWindow& window) {
    TWorkbenchPages pages;
    pages.calc = new TCalcPage(window);
    window.InstallPage(TMainWindow::TPage::Szamitas, pages.calc);
    TCalcPage* calc = pages.calc;
    window.SetLeftButtonHandler(TMainWindow::TLeftButton::Szamitas,
                                [calc] { calc->sbSzamitasClick(); });
    window.Futasnev = [calc] { calc->Futasnev(); };
    // The GIS plug-in's calculation server listens from now on.
    new TQgisLink(window, *calc);

    pages.diagram = new TDiagramPage;
    // The sheet itself is tsGrafikon; its content needs a name of its own.
    pages.diagram->setObjectName(QStringLiteral("tsGrafikonContent"));
    AttachDiagramPage(*pages.diagram);
    window.InstallPage(TMainWindow::TPage::Grafikon, pages.diagram);

    // The about box lives from the start with the window; "Súgó" opens the
    // help file beside the program.
    auto* about = new TAboutForm(&window);
    window.SetLeftButtonHandler(TMainWindow::TLeftButton::Nevjegy,
                                [about] { sbNevjegyClick(*about); });
    window.SetLeftButtonHandler(TMainWindow::TLeftButton::Sugo, [] { sbSugoClick(); });

    // The editor's "DXF import" writes source lines at its caret.
    auto* dxform = new TDXForm(window);
    window.OnDxfImport = [dxform] { dxform->Execute(); };

    // The online jobs with the proxy settings read as stored.
    pages.online = new TOnlineJobPage(window);
    window.InstallPage(TMainWindow::TPage::KELVO, pages.online);
    TOnlineJobPage* online = pages.online;
    window.SetLeftButtonHandler(TMainWindow::TLeftButton::Online,
                                [online] { online->sbOnlineClick(); });

    // Captions, run name and run buttons of the project already open.
    window.Bevitelcim();
    return pages;
}
