/*
 * Parses and formats numbers whose decimal separator is chosen per run, with RunDecimalSeparator
 * (a comma unless changed) as the default. NormaliseReal checks the grammar of a real and rewrites
 * it so from_chars can read it, and TryParseReal converts it. ParseReal throws EngineError where
 * the Try form returns false, and integers take the same path through TryParseInt and ParseInt.
 * FormatFixed writes a value with fixed decimals, a separator and left padding, and the short
 * helpers fix its arguments.
 */
#include "base/numtext.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/errors.h"

char RunDecimalSeparator = ',';

namespace {

// Only the space character counts as blank; a tab makes the text invalid.
bool IsBlank(char c) { return c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the grammar and rewrites the text in the form from_chars reads
// (decimal point, no blanks, no leading "+").
bool NormaliseReal(std::string_view t, char sep, std::string& out) {
    size_t i = 0, n = t.size();
    while (i < n && IsBlank(t[i])) ++i;
    while (n > i && IsBlank(t[n - 1])) --n;
    out.clear();
    // A leading '+' is dropped, since from_chars does not accept it.
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') out.push_back('-');
        ++i;
    }
    int digits = 0;
    while (i < n && IsDigit(t[i])) {
        out.push_back(t[i++]);
        ++digits;
    }
    if (i < n && t[i] == sep) {
        out.push_back('.');
        ++i;
        while (i < n && IsDigit(t[i])) {
            out.push_back(t[i++]);
            ++digits;
        }
    }
    // Digits on either side of the separator count, so "5," and ",5" pass but a lone "," does not.
    // With separator ',' the text " -1,5E3 " becomes "-1.5e3".
    if (digits == 0) return false;
    if (i < n && (t[i] == 'E' || t[i] == 'e')) {
        out.push_back('e');
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) out.push_back(t[i++]);
        int expDigits = 0;
        while (i < n && IsDigit(t[i])) {
            out.push_back(t[i++]);
            ++expDigits;
        }
        // An exponent mark with no digits after it is rejected.
        if (expDigits == 0) return false;
    }
    // Any character left over, such as a second separator, makes the whole text invalid.
    return i == n;
}

}  // namespace

bool TryParseReal(std::string_view text, char separator, double& value) {
    std::string norm;
    if (!NormaliseReal(text, separator, norm)) return false;
    double v = 0;
    auto [p, ec] = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    // Out of range means either too small or too large; strtod tells the two apart by giving an
    // infinity only for too large.
    if (ec == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large is no number we can hold.
        double mag = std::strtod(norm.c_str(), nullptr);
        std::feclearexcept(FE_OVERFLOW | FE_UNDERFLOW);  // a text error, not an arithmetic one
        if (std::isinf(mag)) return false;
        v = mag;
    } else if (ec != std::errc() || p != norm.data() + norm.size()) {
        return false;
    }
    value = v;
    return true;
}

double ParseReal(std::string_view text, char separator) {
    double v = 0;
    if (!TryParseReal(text, separator, v))
        throw EngineError("'" + std::string(text) + "' is not a valid floating point value");
    return v;
}

double ParseReal(std::string_view text) { return ParseReal(text, RunDecimalSeparator); }

bool TryParseInt(std::string_view t, int& value) {
    size_t i = 0, n = t.size();
    while (i < n && IsBlank(t[i])) ++i;
    while (n > i && IsBlank(t[n - 1])) --n;
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    // A text that is empty after the blanks, or is only a sign, is no integer.
    if (i == n) return false;
    long long v = 0;
    for (; i < n; ++i) {
        if (!IsDigit(t[i])) return false;
        v = v * 10 + (t[i] - '0');
        // Stopping at 2147483648 keeps the long long from overflowing, yet still lets
        // "-2147483648" reach the range check below.
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return false;
    value = static_cast<int>(v);
    return true;
}

int ParseInt(std::string_view text) {
    int v = 0;
    if (!TryParseInt(text, v))
        throw EngineError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

std::string FormatFixed(double value, int decimals, char separator, int width) {
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // If to_chars fails, the text becomes "0".
    std::string s = ec == std::errc() ? std::string(buf, p) : std::string("0");
    // A value that rounds to zero loses its minus sign: -0.001 with two decimals gives "-0.00",
    // which becomes "0.00".
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    if (separator != '.') {
        auto dot = s.find('.');
        if (dot != std::string::npos) s[dot] = separator;
    }
    // Shorter text is padded with spaces on the left up to width; longer text is not cut.
    if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), ' ');
    return s;
}

std::string FormatFixed(double value, int decimals) {
    return FormatFixed(value, decimals, RunDecimalSeparator);
}

std::string F0(double v) { return FormatFixed(v, 0); }
std::string F1(double v) { return FormatFixed(v, 1); }
std::string F3(double v) { return FormatFixed(v, 3); }

std::string IntText(int64_t v) { return std::to_string(v); }

// Cuts toward zero and always uses a point: -2.7 gives "-2".
std::string TruncText(double v) { return FormatFixed(std::trunc(v), 0, '.'); }

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t RoundHalfEven(double v) {
    // The default rounding mode is to nearest, ties to even.
    return static_cast<int64_t>(std::nearbyint(v));
}
