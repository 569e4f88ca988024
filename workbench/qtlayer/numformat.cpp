/*
 * Converts between numbers and text with one process-wide decimal separator. The separator is an
 * atomic created on first use from the system locale's decimal point, or a point if that is empty,
 * and SetDecimalSeparator can replace it at any time. Formatting runs std::to_chars, which always
 * writes a point, and WithSeparator then swaps in the current separator. Parsing maps the
 * separator back to a point before std::from_chars. Any text it rejects raises EConvertError.
 */
#include "numformat.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

#include "workbencherror.h"

namespace {

char16_t InitialSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? u'.' : point.at(0).unicode();
}

std::atomic<char16_t>& Separator() {
    // The static is initialised once, on first call, and is atomic so that threads can read and
    // set it without a data race.
    static std::atomic<char16_t> separator{InitialSeparator()};
    return separator;
}

QString WithSeparator(const char* begin, const char* end) {
    QString text = QString::fromLatin1(begin, end - begin);
    const QChar sep = DecimalSeparator();
    if (sep != u'.') text.replace(u'.', sep);
    return text;
}

// "-0", "-0.00": a value that rounds to zero is shown without its sign.
void DropNegativeZero(std::string_view digits, const char*& begin) {
    // For "-0.00" the size is over 1, the text starts with '-' and holds only '-', '0' and '.', so
    // begin steps past the sign and "0.00" remains. A lone "-" and "-0.01" are left alone.
    if (digits.size() > 1 && digits.front() == '-' &&
        digits.find_first_not_of("-0.") == std::string_view::npos)
        ++begin;
}

QString BadNumber(const QString& text) {
    return QStringLiteral("'%1' nem érvényes szám").arg(text);
}

}  // namespace

QChar DecimalSeparator() { return QChar(Separator().load()); }

void SetDecimalSeparator(QChar separator) { Separator().store(separator.unicode()); }

QString FormatFixed(double value, int decimals, int minWidth) {
    // Out-of-range requests are pulled into 0..30, so -2 decimals becomes 0.
    decimals = std::clamp(decimals, 0, 30);
    // 400 chars holds the widest case. The largest double has 309 integer digits; add a sign, a
    // point and 30 decimals and that makes 341.
    std::array<char, 400> buf;
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::fixed, decimals);
    const char* begin = buf.data();
    DropNegativeZero(std::string_view(begin, res.ptr - begin), begin);
    QString text = WithSeparator(begin, res.ptr);
    // Pads on the left with blanks, so "3,5" with minWidth 6 becomes "   3,5". Longer text is
    // never cut.
    if (text.size() < minWidth) text.prepend(QString(minWidth - text.size(), u' '));
    return text;
}

QString FormatPattern(double value, int maxDecimals) {
    maxDecimals = std::clamp(maxDecimals, 0, 30);
    std::array<char, 400> buf;
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::fixed, maxDecimals);
    const char* begin = buf.data();
    const char* end = res.ptr;
    // With 3 decimals, 2.5 prints "2.500" and is trimmed to "2.5", and 3 goes "3.000", then "3.",
    // then "3". The guard matters: with 0 decimals, 100 prints "100", and trimming would wrongly
    // give "1".
    if (maxDecimals > 0 && std::isfinite(value)) {
        while (end[-1] == '0') --end;
        if (end[-1] == '.') --end;
    }
    DropNegativeZero(std::string_view(begin, end - begin), begin);
    return WithSeparator(begin, end);
}

QString FloatToStr(double value) {
    std::array<char, 64> buf;
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 15);
    return WithSeparator(buf.data(), res.ptr);
}

double StrToFloat(const QString& text) {
    QString s = text.trimmed();
    const QChar sep = DecimalSeparator();
    if (sep != u'.') {
        // With a non-point separator, a point in the input is rejected, not read. With ',' as the
        // separator, "1.5" throws and "1,5" reads as 1.5.
        if (s.contains(u'.')) throw EConvertError(BadNumber(text));
        s.replace(sep, u'.');
    }
    // The plus is stripped because from_chars does not accept a leading '+'.
    if (s.startsWith(u'+')) s.remove(0, 1);
    const QByteArray latin = s.toLatin1();
    // Only digits, one point, a sign and an exponent belong to a number;
    // from_chars alone would take "inf" and "nan" too.
    for (char c : latin)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            throw EConvertError(BadNumber(text));
    double value = 0;
    const char* first = latin.constData();
    const char* last = first + latin.size();
    const auto res = std::from_chars(first, last, value, std::chars_format::general);
    // The character filter lets "1-2" through, but from_chars stops after "1" and ptr != last
    // rejects it. "1e999" fails with an out-of-range error code.
    if (latin.isEmpty() || res.ec != std::errc() || res.ptr != last || !std::isfinite(value))
        throw EConvertError(BadNumber(text));
    return value;
}

int StrToInt(const QString& text) {
    QByteArray latin = text.trimmed().toLatin1();
    // Only the ends are trimmed, so "1 2" still fails. Values outside int range, such as
    // "3000000000", come back from from_chars with an error and throw.
    if (latin.startsWith('+')) latin.remove(0, 1);
    int value = 0;
    const char* first = latin.constData();
    const char* last = first + latin.size();
    const auto res = std::from_chars(first, last, value);
    if (latin.isEmpty() || res.ec != std::errc() || res.ptr != last)
        throw EConvertError(QStringLiteral("'%1' nem érvényes egész szám").arg(text));
    return value;
}
