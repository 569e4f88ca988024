#pragma once
// The result package of an online job: a ZIP archive written anew, one
// Deflate entry per listed file of the job folder, named by the bare file
// name in UTF-8, with the file's time and attributes.
#include <QString>
#include <QStringList>
#include <functional>

// Writes the archive; stopRequested is asked before each entry and while the
// archive is written, and true ends the packing (the unfinished archive is
// not kept). An empty list gives a valid archive without entries. Throws
// TWorkbenchError when a file cannot be read or the archive cannot be
// written.
void WriteResultPackage(const QString& zipPath, const QString& dir, const QStringList& names,
                        const std::function<bool()>& stopRequested);
