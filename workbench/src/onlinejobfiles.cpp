/*
 * Provides helpers for an online job's files. It builds a timestamped job folder name from an id
 * and a sanitised sub name, checks control lines and turns them into run names, and splits a
 * control file into lines. It also lists a job folder's files for packaging and sorts names
 * without regard to case. The functions share no state, so they can be called in any order.
 */
#include "onlinejobfiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "runname.h"
#include "textcodec.h"
#include "workbencherror.h"

// Every field is zero-padded and runs from years down to milliseconds, so for four-digit years the
// string order of stamps matches their time order.
QString JobTimeStamp(const QDateTime& when) { return when.toString(QStringLiteral("yyyy-MM-dd-hh.mm.ss.zzz")); }

// Each control character and each character of the listed set becomes an underscore, so the length
// stays the same; for example "a/b:c" gives "a_b_c".
QString FolderSafeSubName(const QString& subName) {
  QString out = subName;
  for (QChar& c : out) {
    if (c.category() == QChar::Other_Control || QStringView(u"/\\:*?\"<>|").contains(c)) c = u'_';
  }
  return out;
}

// Only the sub name is sanitised; the id and the stamp go in as given. For example, workDir "/w",
// id "17", sub name "x/y" and stamp S give "/w/17-x_y-S".
QString JobFolderPath(const QString& workDir, const QString& id, const QString& subName, const QString& stamp) {
  return workDir + u'/' + id + u'-' + FolderSafeSubName(subName) + u'-' + stamp;
}

// Only the first '*' is removed and only the first blank is replaced. For example, "a* b c"
// becomes "a b c" and then "a_b c".
QString JobRunName(const QString& controlLine) {
  QString name = controlLine;
  const qsizetype star = name.indexOf(u'*');
  if (star >= 0) name.remove(star, 1);
  const qsizetype blank = name.indexOf(u' ');
  if (blank >= 0) name[blank] = u'_';
  return name;
}

// Returns an empty string for a usable line and an error text otherwise. A line that is empty or
// all blanks counts as usable.
QString CheckControlLine(const QString& line) {
  for (const QChar c : line) {
    if (c.category() == QChar::Other_Control || c == u'"')
      return QStringLiteral("idézőjelet vagy vezérlő karaktert tartalmaz");
  }
  // Only the blank separates fields, and repeated blanks are allowed. A tab never gets this far
  // because it was rejected as a control character.
  const QStringList args = line.split(u' ', Qt::SkipEmptyParts);
  if (args.isEmpty()) return {};
  if (args.size() < 2 || args.size() > 3)
    return QStringLiteral("szennyező, átlagolási idő és legfeljebb egy további paraméter kell");
  const QString& pollutant = args[0];
  if (!PollutantNameUsable(pollutant))
    return QStringLiteral("nem használható szennyező név: ") + pollutant;
  static const QStringList kModes = {QStringLiteral("oras"),      QStringLiteral("perc"),
                                     QStringLiteral("eves"),      QStringLiteral("hatastav"),
                                     QStringLiteral("orasteszt"), QStringLiteral("percteszt"),
                                     QStringLiteral("evesteszt")};
  const QString& mode = args[1];
  if (!kModes.contains(mode)) return QStringLiteral("ismeretlen átlagolási idő: ") + mode;
  if (args.size() == 2) return {};
  static const QRegularExpression kNumber(QStringLiteral("^[0-9]{1,9}$"));
  static const QRegularExpression kRowRange(QStringLiteral("^[0-9]{1,9}-[0-9]{1,9}$"));
  const QString& fourth = args[2];
  // For the two minute modes the fourth field must be a number of 1 to 9 digits. For "oras" and
  // "eves" it must be a range such as "1-24". The remaining modes accept either form.
  const bool minutes = mode == QLatin1String("perc") || mode == QLatin1String("percteszt");
  const bool rows = mode == QLatin1String("oras") || mode == QLatin1String("eves");
  const bool ok = minutes ? kNumber.match(fourth).hasMatch()
                  : rows  ? kRowRange.match(fourth).hasMatch()
                          : kNumber.match(fourth).hasMatch() || kRowRange.match(fourth).hasMatch();
  if (!ok) return QStringLiteral("hibás negyedik paraméter: ") + fourth;
  return {};
}

// Throws TWorkbenchError when the file cannot be opened. CR, LF and CRLF each end one line. Empty
// lines in between are kept, but a final break adds no empty line; for example "a\r\n\nb" gives
// "a", "" and "b".
QStringList ReadControlLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw TWorkbenchError(QStringLiteral("A vezérlőfájl nem olvasható: ") + QDir::toNativeSeparators(path));
  const QString text = DecodeText(file.readAll()).text;
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != u'\r' && c != u'\n') continue;
    lines << text.mid(start, i - start);
    if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines << text.mid(start);
  return lines;
}

// Returns plain files, hidden and system ones included, in no particular order; callers can order
// them with SortNamesNoCase.
QStringList ListJobFiles(const QString& folder, const QString& id, bool resultMode) {
  const QStringList excluded = {id + QStringLiteral(".zip"), id + QStringLiteral(".met"),
                                id + QStringLiteral(".csv")};
  QStringList names;
  const QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    // A link could hand a file from elsewhere to the result package.
    if (entry.isSymLink()) continue;
    // The excluded names are compared case-sensitively, so "ID.ZIP" would still be listed when the
    // id is "ID".
    if (resultMode && excluded.contains(entry.fileName())) continue;
    names << entry.fileName();
  }
  return names;
}

// The stable sort keeps names that differ only in case, such as "A.txt" and "a.txt", in their
// incoming order.
void SortNamesNoCase(QStringList& names) {
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
}
