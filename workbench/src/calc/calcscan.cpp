#include "calcscan.h"

#include "numformat.h"

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

}  // namespace

QString TrimLeadingBlanks(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && IsBlank(text.at(i))) ++i;
    return text.mid(i);
}

QString NextToken(QString& rest) {
    rest = TrimLeadingBlanks(rest);
    qsizetype end = 0;
    while (end < rest.size() && !IsBlank(rest.at(end))) ++end;
    const QString token = rest.left(end);
    rest.remove(0, end);
    return token;
}

QStringList ReceptorHeights(const QString& field) {
    const qsizetype slash = field.indexOf(u'/');
    if (slash < 0) return {field};
    const qsizetype dash = field.left(slash).indexOf(u'-');
    if (dash < 0) return {field};
    const qint64 from = StrToInt(field.left(dash));
    const qint64 to = StrToInt(field.mid(dash + 1, slash - dash - 1));
    const qint64 step = StrToInt(field.mid(slash + 1));
    QStringList heights;
    // A step that does not move towards the end would never get there, and the
    // engine refuses a range of more levels than it computes (a list of
    // millions would only freeze the window): the first height is all such a
    // range can list, and the engine's run then names the fault.
    constexpr qint64 kMaxLevels = 1000;
    if (step <= 0 || (from <= to && (to - from) / step >= kMaxLevels)) {
        if (from <= to) heights << QString::number(from);
        return heights;
    }
    for (qint64 h = from; h <= to; h += step) heights << QString::number(h);
    return heights;
}

QString RecHeightField(const QString& line) {
    QString rest = line.mid(3);
    QString token;
    for (int i = 0; i < 5; ++i) token = NextToken(rest);
    return token;
}

QStringList LszPollutants(const QString& line) {
    QString rest = line.mid(3);
    QStringList names;
    for (QString token = NextToken(rest); !token.isEmpty(); token = NextToken(rest)) names << token;
    return names;
}
