// Fuzz target: the control file of an online job. Its lines are read as
// the job reads them; a line the check lets through becomes the engine's
// command line and part of a result file's name, so it must stay exactly
// its own arguments after the quoted input path, and its run name must
// stay one file name inside the job folder.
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
  const QStringList parts = SplitCommandLine(QStringLiteral("plumcore ") + TDosCommandZk::QuoteArgument(kInput) +
                                             u' ' + line);
  const QStringList own = line.split(u' ', Qt::SkipEmptyParts);
  if (parts.size() != own.size() + 2 || parts[0] != QLatin1String("plumcore") || parts[1] != kInput ||
      parts.mid(2) != own)
    Finding("a control line changes the engine's arguments: " + line.toStdString());
  const QString name = JobRunName(line);
  if (name.contains(u'/') || name.contains(u'\\') || name == QLatin1String("..") || name == QLatin1String("."))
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
    if (line.contains(u'\r') || line.contains(u'\n')) Finding("a line end inside a control line");
    if (!CheckControlLine(line).isEmpty()) continue;
    if (!line.trimmed().isEmpty()) CheckRunnableLine(line);
  }
  return 0;
}
