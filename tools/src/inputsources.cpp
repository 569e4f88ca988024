/*
 * Reads the source lines of an input text. ReadInputSources walks the lines and picks those that
 * start with one of the four keywords. ReadSourceLine splits the rest with TakeToken and converts
 * the fields with InputReal and InputInteger. A field error is thrown as std::invalid_argument and
 * rewrapped as an exit-1 TConverterError carrying the line number and keyword. Empty, '#' and
 * unrecognised lines are skipped, and fields after the height are left unread.
 */
#include "inputsources.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "convertererror.h"
#include "textlines.h"

namespace {

constexpr int kMinCorners = 3;
constexpr int kMaxCorners = 100;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether field is a number in the input files' form: optional blanks, sign,
// digits with an optional "," and more digits (at least one digit), optional
// exponent, optional blanks.
bool WellFormedReal(const std::string& s) {
    // Examples: " -12,5e3 " passes; "1.5" fails, because "." ends the digits and is neither an
    // exponent nor a blank; "," alone fails for lack of digits.
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n && s[i] == ' ') ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && IsDigit(s[i])) ++i, ++digits;
    if (i < n && s[i] == ',') {
        ++i;
        while (i < n && IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < n && IsDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    while (i < n && s[i] == ' ') ++i;
    return i == n;
}

[[noreturn]] void BadNumber(const std::string& field, const char* what) {
    throw std::invalid_argument("'" + field + "' is not a valid " + what + " value");
}

std::string KindKeywordText(TSourceKind kind) {
    switch (kind) {
        case TSourceKind::Pont:
            return "POF";
        case TSourceKind::Terulet:
            return "VFF";
        case TSourceKind::Felulet:
            return "FFF";
        case TSourceKind::Vonal:
            return "VOF";
    }
    return {};
}

TPoint2 TakePoint(std::string& rest) {
    TPoint2 p;
    // A missing token comes back as "", which InputReal and InputInteger reject, so a short line
    // fails at its first absent field.
    p.x = InputReal(TakeToken(rest));
    p.y = InputReal(TakeToken(rest));
    return p;
}

// The geometry of one source line after its keyword.
TSourceShape ReadSourceLine(TSourceKind kind, std::string rest) {
    TSourceShape s;
    s.kind = kind;
    s.id = TakeToken(rest);
    switch (kind) {
        case TSourceKind::Pont:  // id, x, y, H, ...
            s.points.push_back(TakePoint(rest));
            s.height = InputReal(TakeToken(rest));
            break;
        case TSourceKind::Terulet: {  // id, n, x1, y1, ..., xn, yn, H, ...
            const int n = InputInteger(TakeToken(rest));
            // The corner count is checked before any corner is read, so an n of 500 fails without
            // touching the coordinates.
            if (n < kMinCorners || n > kMaxCorners)
                throw std::invalid_argument("a sarokpontok száma " + std::to_string(kMinCorners) +
                                            " és " + std::to_string(kMaxCorners) +
                                            " között lehet, nem " + std::to_string(n));
            for (int i = 0; i < n; ++i) s.points.push_back(TakePoint(rest));
            s.height = InputReal(TakeToken(rest));
            break;
        }
        case TSourceKind::Felulet:  // id, x1, y1, x2, y2, H, HH, ...
        case TSourceKind::Vonal:    // id, x1, y1, x2, y2, H, ...
            s.points.push_back(TakePoint(rest));
            s.points.push_back(TakePoint(rest));
            s.height = InputReal(TakeToken(rest));
            break;
    }
    return s;
}

bool SourceKeyword(std::string_view keyword, TSourceKind& kind) {
    if (keyword == "POF")
        kind = TSourceKind::Pont;
    else if (keyword == "VFF")
        kind = TSourceKind::Terulet;
    else if (keyword == "FFF")
        kind = TSourceKind::Felulet;
    else if (keyword == "VOF")
        kind = TSourceKind::Vonal;
    else
        return false;
    return true;
}

}  // namespace

std::string TakeToken(std::string& rest) {
    std::size_t start = 0;
    // Worked through: from ` "A 1" 5`, the blank and quote are skipped and the field ends at the
    // closing quote as "A 1"; rest keeps `" 5`, and the next call returns "5".
    while (start < rest.size() && (rest[start] == ' ' || rest[start] == '\t' || rest[start] == '"'))
        ++start;
    rest.erase(0, start);
    std::size_t end = rest.find('"');
    if (end == std::string::npos) end = rest.find_first_of(" \t");
    if (end == std::string::npos) end = rest.size();
    std::string field = rest.substr(0, end);
    rest.erase(0, end);
    return field;
}

double InputReal(const std::string& field) {
    if (!WellFormedReal(field)) BadNumber(field, "floating point");
    std::string text;
    for (const char c : field) {
        // from_chars accepts no leading '+', so it is dropped here; a '+' after the exponent mark
        // is kept: " +1,5e+2" becomes "1.5e+2", which is 150.
        if (c == ' ' || (c == '+' && text.empty())) continue;
        text += c == ',' ? '.' : c;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        BadNumber(field, "floating point");
    return value;
}

int InputInteger(const std::string& field) {
    std::size_t i = 0;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    if (i == field.size()) BadNumber(field, "integer");
    long long value = 0;
    for (std::size_t k = i; k < field.size(); ++k) {
        if (!IsDigit(field[k])) BadNumber(field, "integer");
        value = value * 10 + (field[k] - '0');
        // Stopping above the int range keeps the long long from overflowing; "+42" gives 42, while
        // "", "-" and "4a" are rejected.
        if (value > std::numeric_limits<int>::max()) BadNumber(field, "integer");
    }
    return static_cast<int>(field[0] == '-' ? -value : value);
}

std::vector<TSourceShape> ReadInputSources(std::string_view text) {
    std::vector<TSourceShape> sources;
    ForEachLine(text, [&](std::string_view line, int lineNumber) {
        if (line.empty() || line.front() == '#') return;
        TSourceKind kind;
        // Lines that are too short, or that start with anything but the four keywords, are skipped
        // without error.
        if (line.size() < 3 || !SourceKeyword(line.substr(0, 3), kind)) return;
        try {
            TSourceShape shape = ReadSourceLine(kind, std::string(line.substr(3)));
            shape.lineNumber = lineNumber;
            sources.push_back(std::move(shape));
        } catch (const std::exception& e) {
            // For example, a bad height on a VFF line numbered 12 reads "HIBA: 12. sor (VFF): '…'
            // is not a valid floating point value".
            throw TConverterError(kExitRejected, "HIBA: " + std::to_string(lineNumber) + ". sor (" +
                                                     KindKeywordText(kind) + "): " + e.what());
        }
    });
    return sources;
}
