/*
 * Finds child programs and splits command lines so they can be started without a shell.
 * FindProgram builds an ordered folder list (the application's own folder, then the absolute PATH
 * entries) and returns the first folder/name that is an executable regular file. SplitCommandLine
 * cuts one string into the program and its arguments.
 */
#include "programsearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

bool IsExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

QString FindProgram(const QString& name) {
    if (name.isEmpty()) return {};
    // A relative name such as "bin/tool" is resolved by QFileInfo against the process's current
    // folder.
    if (name.contains(u'/'))
        return IsExecutableFile(name) ? QFileInfo(name).absoluteFilePath() : QString();
    QStringList dirs;
    // Without an application object there is no own folder, so only PATH is searched.
    if (QCoreApplication::instance()) dirs << QCoreApplication::applicationDirPath();
    const QString path = qEnvironmentVariable("PATH");
    for (const QString& dir : path.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir)) dirs << dir;
    for (const QString& dir : dirs) {
        const QString candidate = dir + u'/' + name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

QStringList SplitCommandLine(const QString& commandLine) {
    QStringList parts;
    QString current;
    bool inQuotes = false;
    // Tells an empty quoted argument from no argument: a "" b gives three parts, the middle one
    // empty.
    bool haveToken = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        if (c == u'"') {
            if (inQuotes && i + 1 < commandLine.size() && commandLine.at(i + 1) == u'"') {
                current += c;  // "" inside quotes: one literal quote
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            haveToken = true;
        } else if (!inQuotes && (c == u' ' || c == u'\t')) {
            if (haveToken) parts << current;
            current.clear();
            haveToken = false;
        } else {
            current += c;
            haveToken = true;
        }
    }
    if (haveToken) parts << current;
    return parts;
}
