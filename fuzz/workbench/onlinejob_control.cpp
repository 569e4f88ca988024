// Fuzz target: the control file of an online job. Its lines are read as
// the job reads them; a line the check lets through follows the quoted
// input path on the engine's command line and becomes part of a result
// file's name: it must leave the program and the input path as they are
// (what its own arguments mean is the engine's to check), and its run name
// must stay one file name inside the job folder.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "doscommandzk.h"
#include "onlinejobfiles.h"
#include "programsearch.h"
#include "scratch.h"
#include "workbencherror.h"

namespace {

// The job's input path, with a blank and accented letters as a user's
// working folder may have them.
const QString kInput = QStringLiteral("/home/user/Online munkák/ő ű/A17.inp");

void CheckRunnableLine(const QString& line) {
    const QStringList parts = SplitCommandLine(QStringLiteral("plumcore ") +
                                               TDosCommandZk::QuoteArgument(kInput) + u' ' + line);
    if (parts.size() < 2 || parts[0] != QLatin1String("plumcore") || parts[1] != kInput)
        Finding("a control line changes the program or the input path: " + line.toStdString());
    // The run's files: the job id, "_" and the run name, in the job folder.
    const QString name = QStringLiteral("A17_") + JobRunName(line);
    if (name.contains(u'/') || name.contains(u'\\'))
        Finding("a run name leaves the job folder: " + name.toStdString());
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control) Finding("control character in a run name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = QString::fromStdString(WriteScratchFile("control.A17", data, size));
    QStringList lines;
    try {
        lines = ReadControlLines(path);
    } catch (const TWorkbenchError& e) {
        if (e.Message().isEmpty()) Finding("an error without a message");
        return 0;
    }
    for (const QString& line : lines) {
        if (line.contains(u'\r') || line.contains(u'\n'))
            Finding("a line end inside a control line");
        if (!CheckControlLine(line).isEmpty()) continue;
        if (!line.trimmed().isEmpty()) CheckRunnableLine(line);
    }
    return 0;
}
