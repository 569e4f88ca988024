/*
 * Reads the diagram file line by line and turns its fields into numbers. When the file cannot be
 * opened or a field is not a valid number, it throws with a message meant for the user. Lines come
 * back as raw bytes without line ends, and text lines are decoded as UTF-8 or Windows-1250.
 * Numbers are parsed from the bytes with from_chars, so the locale and its decimal separator play
 * no part.
 */
#include "diagramfile.h"

#include <QDir>

#include <charconv>
#include <cmath>
#include <limits>

#include "windows1250.h"
#include "workbencherror.h"

// An empty name gets its own reason instead of QFile's error text.
TDiagLineReader::TDiagLineReader(const QString& fileName) : fFile(fileName) {
    if (fileName.isEmpty() || !fFile.open(QIODevice::ReadOnly)) {
        throw TWorkbenchError(QStringLiteral("Cannot open file \"%1\". %2")
                                  .arg(QDir::toNativeSeparators(fileName),
                                       fileName.isEmpty() ? QStringLiteral("No file name given.")
                                                          : fFile.errorString()));
    }
}

// Any run of trailing CR and LF is stripped, so "12\r\n" gives "12". A blank line therefore
// returns the same empty value as the end of the file; only AtEnd tells the two apart.
QByteArray TDiagLineReader::NextLine() {
    if (fFile.atEnd()) return {};
    QByteArray line = fFile.readLine();
    while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r'))) line.chop(1);
    return line;
}

QString TDiagLineReader::NextText() { return DiagDecodeLine(NextLine()); }

QString DiagDecodeLine(const QByteArray& line) {
    return QString::fromStdString(DecodeUtf8OrWindows1250(
        std::string_view(line.constData(), static_cast<size_t>(line.size()))));
}

namespace {

// Only spaces and tabs are trimmed; other whitespace stays and makes the number invalid.
QByteArray Trimmed(const QByteArray& text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.mid(b, e - b);
}

QString Quoted(const QByteArray& text) {
    return QLatin1Char('\'') + DiagDecodeLine(text) + QLatin1Char('\'');
}

}  // namespace

// After an optional '+', the text must start with a digit, '.' or a '-' that has something after
// it, so "-", "inf" and "nan" are refused. The whole trimmed text must be consumed and the result
// must be finite: "1,5" stops at the comma and throws, and "1e400" is out of range and throws.
double DiagToFloat(const QByteArray& text) {
    const QByteArray t = Trimmed(text);
    const char* b = t.constData();
    const char* e = b + t.size();
    if (b != e && *b == '+') ++b;
    // from_chars would also take "inf" and "nan": only digits may start it.
    const bool startsWell = b != e && (std::isdigit(static_cast<unsigned char>(*b)) || *b == '.' ||
                                       (*b == '-' && b + 1 != e));
    double v = 0;
    if (startsWell) {
        const auto r = std::from_chars(b, e, v, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == e && std::isfinite(v)) return v;
    }
    throw EConvertError(Quoted(text) + QStringLiteral(" is not a valid floating point value"));
}

// Parsing into long long lets the bound test catch values outside int instead of wrapping them:
// "3000000000" throws. "12.0" throws because parsing stops at the point.
int DiagToInt(const QByteArray& text) {
    const QByteArray t = Trimmed(text);
    const char* b = t.constData();
    const char* e = b + t.size();
    if (b != e && *b == '+') ++b;
    long long v = 0;
    if (b != e && *b != '+') {
        const auto r = std::from_chars(b, e, v, 10);
        if (r.ec == std::errc() && r.ptr == e && v >= std::numeric_limits<int>::min() &&
            v <= std::numeric_limits<int>::max())
            return static_cast<int>(v);
    }
    throw EConvertError(Quoted(text) + QStringLiteral(" is not a valid integer value"));
}
