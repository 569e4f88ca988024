#include "contouringscript.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

#include "numformat.h"
#include "textfile.h"
#include "workbencherror.h"

namespace {

// A level as the script and the output view write it: three decimals.
double Rounded(double value) { return StrToFloat(ContourNumber(value)); }

// The last of n levels from the start and step as written, so that the
// script's three numbers agree with each other.
double LastLevel(const TContourLevels& levels, int n) {
    return Rounded(levels.start) + Rounded(levels.step) * (n - 1);
}

}  // namespace

TContourLevels AutoContourLevels(double maximum, int n) {
    TContourLevels levels;
    levels.start = static_cast<float>(maximum / (n + 1));
    levels.step = levels.start;
    levels.last = LastLevel(levels, n);
    return levels;
}

TContourLevels ManualContourLevels(int minkonc, int lepeskoz, bool ng, int n) {
    TContourLevels levels;
    levels.start = static_cast<float>(minkonc);
    levels.step = static_cast<float>(lepeskoz);
    if (ng) {
        levels.start = static_cast<float>(double(levels.start) / 1000);
        levels.step = static_cast<float>(double(levels.step) / 1000);
    }
    levels.last = LastLevel(levels, n);
    return levels;
}

bool NothingToContour(const TContourLevels& levels) { return !(Rounded(levels.step) > 0); }

QString ContourNumber(double value) { return FormatFixed(value, 3, 3); }

double ReadGridMaximum(const QString& mxcPath) {
    const QString text = ReadTextFile(mxcPath).text;
    qsizetype end = 0;
    while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n') ++end;
    const double maximum = StrToFloat(text.left(end));
    // The levels are single precision numbers: beyond their range they would
    // reach the script as infinities.
    if (std::fabs(maximum) > std::numeric_limits<float>::max())
        throw TWorkbenchError(QStringLiteral("A max. koncentráció nem kontúrozható: ") +
                              text.left(end));
    return maximum;
}

QString ContourSummaryLine(const QString& height, int n, const TContourLevels& levels) {
    return QStringLiteral("Kontúrozás:  mag.=") + height + QStringLiteral("m  vonalszám=") +
           QString::number(n) + QStringLiteral(" kezdőkonc.=") + ContourNumber(levels.start) +
           QStringLiteral(" konc.lépésköz=") + ContourNumber(levels.step);
}

namespace {

// gnuplot reads numbers with a decimal point only.
QString WithPoint(QString number) {
    if (DecimalSeparator() != u'.') number.replace(DecimalSeparator(), u'.');
    return number;
}

QString ScriptNumber(double value) { return WithPoint(ContourNumber(value)); }

bool IsControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

// A double-quoted string of gnuplot. gnuplot runs the text between
// backquotes as a shell command even inside double quotes, so a backquote
// goes in as its octal escape, as do control characters; a backslash and a
// double quote are escaped as well.
QString DoubleQuoted(const QString& text) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"') {
            quoted += u'\\';
            quoted += c;
        } else if (c == u'`' || IsControl(c)) {
            quoted += QStringLiteral("\\%1").arg(uint(c.unicode()), 3, 8, QChar(u'0'));
        } else {
            quoted += c;
        }
    }
    return quoted + u'"';
}

// A file path for gnuplot. Single quotes take everything literally (no
// backquote, no escape), a single quote doubled; a path with a control
// character, which cannot stand there, goes double-quoted with escapes.
QString PathString(const QString& path) {
    if (std::any_of(path.begin(), path.end(), IsControl)) return DoubleQuoted(path);
    QString escaped = path;
    escaped.replace(u'\'', QLatin1String("''"));
    return u'\'' + escaped + u'\'';
}

// gnuplot counts the levels from the quotient (last - start) / step, which
// for three-decimal texts can fall a hair short of n - 1 and lose the top
// level (170.835, 170.835, 1708.350 gives nine levels, not ten). Half a unit
// of the third decimal above the last level keeps the count at n and stays
// below the next level.
QString LevelBound(double last) { return WithPoint(FormatFixed(last + 0.0005, 4)); }

}  // namespace

QString ContourScript(const QString& futnev, const QString& base, const TContourLevels& levels) {
    const QString path = QFileInfo(base).absoluteFilePath();
    const QStringList lines{
        QStringLiteral("set noborder"),
        QStringLiteral("set mapping cartesian"),
        QStringLiteral("set nosurface"),
        QStringLiteral("set title ") + DoubleQuoted(QFileInfo(futnev).fileName()),
        QStringLiteral("set contour base"),
        QStringLiteral("set cntrparam cubicspline"),
        QStringLiteral("set cntrparam levels incremental ") + ScriptNumber(levels.start) +
            QStringLiteral(", ") + ScriptNumber(levels.step) + QStringLiteral(", ") +
            LevelBound(levels.last),
        QStringLiteral("set view 0,0,1"),
        QStringLiteral("set style data lines"),
        QStringLiteral("set format y \"%.1f\""),
        QStringLiteral("set format x \"%.1f\""),
        QStringLiteral("set table ") + PathString(path + QStringLiteral(".ktr")),
        QStringLiteral("splot ") + PathString(path + QStringLiteral(".dat")),
    };
    QString script;
    for (const QString& line : lines) script += line + QLatin1String("\r\n");
    return script;
}
