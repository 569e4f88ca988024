/*
 * Turns file bytes into UTF-8 text through the UTF-8 or Windows-1250 decoder. It counts code
 * points and maps letter case one code point at a time, for ASCII, Latin-1 and the Latin
 * Extended-A letters.
 */
#include "base/textcodec.h"

#include "windows1250.h"

namespace {

char32_t UpperOf(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    // In these ranges capitals are even and small letters odd, e.g. ő U+0151 becomes Ő U+0150. In
    // the next line's ranges the parity is the other way round. Latin-1 skips 0xF7 (÷), and ÿ maps
    // to Ÿ U+0178.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    return c;
}

char32_t LowerOf(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0x178) return 0xFF;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
}

template <class Map>
std::string MapCase(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    // NextCodePoint advances i past the code point it returns.
    for (size_t i = 0; i < text.size();) AppendUtf8(out, map(NextCodePoint(text, i)));
    return out;
}

}  // namespace

std::string DecodeFileText(std::string_view bytes) {
    return DecodeUtf8OrWindows1250(bytes, TUndefinedByte::Replacement);
}

size_t Utf8Length(std::string_view text) {
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string UpperCase(std::string_view text) { return MapCase(text, UpperOf); }
std::string LowerCase(std::string_view text) { return MapCase(text, LowerOf); }
