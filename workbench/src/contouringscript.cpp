/*
 * Computes contour levels from the grid maximum or from the user's start and step, reads that
 * maximum from the first line of the ".mxc" file, and writes the gnuplot script that turns base +
 * ".dat" into the table base + ".ktr". Start and step are kept as floats and the last level as a
 * double. ContourScript first checks both names with ContourNamesProblem and throws
 * TWorkbenchError with its message before any script text is built.
 */
#include "contouringscript.h"

#include <QFileInfo>
#include <cmath>
#include <limits>

#include "numformat.h"
#include "textfile.h"
#include "workbencherror.h"

TContourLevels AutoContourLevels(double maximum, int n) {
  TContourLevels levels;
  // Dividing by n + 1 keeps the top level below the maximum: a maximum of 60 with n = 5 gives
  // start = step = 10 and last = 10 + 10 * 4 = 50.
  levels.start = static_cast<float>(maximum / (n + 1));
  levels.step = levels.start;
  // The last level comes from the float values as stored, not from their three-decimal texts.
  levels.last = double(levels.start) + double(levels.step) * (n - 1);
  return levels;
}

TContourLevels ManualContourLevels(int minkonc, int lepeskoz, bool ng, int n) {
  TContourLevels levels;
  levels.start = static_cast<float>(minkonc);
  levels.step = static_cast<float>(lepeskoz);
  if (ng) {
    // In ng/m3 the values are divided by 1000: 500 and 250 become 0.5 and 0.25.
    levels.start = static_cast<float>(double(levels.start) / 1000);
    levels.step = static_cast<float>(double(levels.step) / 1000);
  }
  levels.last = double(levels.start) + double(levels.step) * (n - 1);
  return levels;
}

QString ContourNumber(double value) { return FormatFixed(value, 3, 3); }

double ReadGridMaximum(const QString& mxcPath) {
  const QString text = ReadTextFile(mxcPath).text;
  qsizetype end = 0;
  while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n') ++end;
  const double maximum = StrToFloat(text.left(end));
  // The levels are single precision numbers: beyond their range they would
  // reach the script as infinities.
  if (std::fabs(maximum) > std::numeric_limits<float>::max())
    throw TWorkbenchError(QStringLiteral("A max. koncentráció nem kontúrozható: ") + text.left(end));
  return maximum;
}

QString ContourSummaryLine(const QString& height, int n, const TContourLevels& levels) {
  return QStringLiteral("Kontúrozás:  mag.=") + height + QStringLiteral("m  vonalszám=") + QString::number(n) +
         QStringLiteral(" kezdőkonc.=") + ContourNumber(levels.start) + QStringLiteral(" konc.lépésköz=") +
         ContourNumber(levels.step);
}

namespace {

// gnuplot reads numbers with a decimal point only.
QString ScriptNumber(double value) {
  QString text = ContourNumber(value);
  // ContourNumber writes the workbench's separator, so a decimal comma is turned back into a point
  // here.
  if (DecimalSeparator() != u'.') text.replace(DecimalSeparator(), u'.');
  return text;
}

// Characters that would let a name leave its string in the script: quotes of
// either kind that gnuplot cannot escape there, the backquote of its command
// substitution, and line ends or other control characters.
bool UnsafeInScript(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // Rejects every character below 0x20, DEL, the double quote and the backquote; a single quote
    // passes, since SingleQuoted doubles it.
    if (u < 0x20 || u == 0x7F || u == u'"' || u == u'`') return true;
  }
  return false;
}

QString SingleQuoted(const QString& path) {
  QString escaped = path;
  // Example: it's becomes 'it''s'.
  escaped.replace(u'\'', QLatin1String("''"));
  return u'\'' + escaped + u'\'';
}

QString DoubleQuoted(const QString& text) {
  QString escaped = text;
  // Only backslashes need escaping: any text that reaches here has passed UnsafeInScript, so it
  // holds no double quote.
  escaped.replace(u'\\', QLatin1String("\\\\"));
  return u'"' + escaped + u'"';
}

}  // namespace

QString ContourNamesProblem(const QString& futnev, const QString& base) {
  // Empty when both names pass; the message quotes only base, even when futnev is the one
  // rejected.
  if (!UnsafeInScript(futnev) && !UnsafeInScript(base)) return {};
  return QStringLiteral("A fájlnév nem írható a gnuplot parancsfájlba, mert idézőjelet, "
                        "fordított aposztrófot (`) vagy vezérlő karaktert (pl. sorvéget) tartalmaz:\n%1")
      .arg(base);
}

QString ContourScript(const QString& futnev, const QString& base, const TContourLevels& levels) {
  const QString problem = ContourNamesProblem(futnev, base);
  if (!problem.isEmpty()) throw TWorkbenchError(problem);
  // The path is made absolute before it goes into the table and splot lines.
  const QString path = QFileInfo(base).absoluteFilePath();
  const QStringList lines{
      QStringLiteral("set noborder"),
      QStringLiteral("set mapping cartesian"),
      QStringLiteral("set nosurface"),
      QStringLiteral("set title ") + DoubleQuoted(QFileInfo(futnev).fileName()),
      QStringLiteral("set contour base"),
      QStringLiteral("set cntrparam cubicspline"),
      QStringLiteral("set cntrparam levels incremental ") + ScriptNumber(levels.start) + QStringLiteral(", ") +
          ScriptNumber(levels.step) + QStringLiteral(", ") + ScriptNumber(levels.last),
      QStringLiteral("set view 0,0,1"),
      QStringLiteral("set style data lines"),
      QStringLiteral("set format y \"%.1f\""),
      QStringLiteral("set format x \"%.1f\""),
      QStringLiteral("set table ") + SingleQuoted(path + QStringLiteral(".ktr")),
      QStringLiteral("splot ") + SingleQuoted(path + QStringLiteral(".dat")),
  };
  QString script;
  // Each of the 13 lines ends with CR LF, the last one included.
  for (const QString& line : lines) script += line + QLatin1String("\r\n");
  return script;
}
