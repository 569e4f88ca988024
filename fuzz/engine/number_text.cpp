// Fuzz target: the engine's number parser and formatter and the text
// decoding of the files it reads. The first byte is the decimal separator,
// the second the decimals of the formatter; the rest is the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/numtext.h"
#include "scratch.h"
#include "base/textcodec.h"

namespace {

// A value the parser accepted comes back from the formatter as a text the
// parser accepts again, within the rounding of the decimals.
void CheckRoundTrip(double value, int decimals, char separator) {
    const std::string text = FormatFixed(value, decimals, separator);
    double again = 0;
    if (!TryParseReal(text, separator, again))
        Finding("formatted value is no number: '" + text + "'");
    const double ulp = std::fabs(value) * 4e-16;
    if (std::fabs(again - value) > 0.5 * std::pow(10.0, -decimals) + ulp)
        Finding("formatted value far from the value: '" + text + "'");
}

void CheckReal(std::string_view text, char separator, int decimals) {
    double value = 0;
    const bool ok = TryParseReal(text, separator, value);
    bool threw = false;
    try {
        const double thrown = ParseReal(text, separator);
        if (ok && thrown != value && !(std::isnan(thrown) && std::isnan(value)))
            Finding("ParseReal and TryParseReal disagree");
    } catch (const EngineError&) {
        threw = true;
    }
    if (ok == threw) Finding("ParseReal and TryParseReal disagree on validity");
    if (!ok) return;
    if (!std::isfinite(value)) Finding("parsed value not finite");
    // A separator that is also part of a number (a digit, a sign, the
    // exponent letter, a blank) cannot be told apart from it.
    if (std::string_view("0123456789+-eE ").find(separator) != std::string_view::npos) return;
    CheckRoundTrip(value, decimals, separator);
}

void CheckInt(std::string_view text) {
    int value = 0;
    const bool ok = TryParseInt(text, value);
    if (!ok) return;
    // The digits read again by the C library give the same number.
    const std::string copy(text);
    if (std::strtoll(copy.c_str(), nullptr, 10) != value) Finding("integer misread: " + copy);
}

void CheckText(std::string_view bytes) {
    const std::string text = DecodeFileText(bytes);
    if (!IsValidUtf8(text)) Finding("decoded text is not UTF-8");
    if (Utf8Length(text) > text.size()) Finding("more characters than bytes");
    for (const std::string& cased : {UpperCase(text), LowerCase(text)})
        if (!IsValidUtf8(cased)) Finding("case change broke UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const char separator = static_cast<char>(data[0]);
    const int decimals = data[1] % 21;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    CheckReal(text, separator, decimals);
    CheckInt(text);
    CheckText(text);
    return 0;
}
