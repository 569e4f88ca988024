/*
 * Builds the help page path from the executable's folder and passes it as a file URL to
 * Dialogs().OpenUrl.
 */
#include "helpfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include "dialogs.h"

QString HelpFilePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sugo.html"));
}

void sbSugoClick() { Dialogs().OpenUrl(QUrl::fromLocalFile(HelpFilePath())); }
