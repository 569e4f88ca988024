/*
 * Checks, decodes and encodes UTF-8. SequenceLength decides, for one position, whether a
 * well-formed sequence starts there and how long it is. IsValidUtf8 walks the whole text with it,
 * while NextCodePoint decodes one sequence or takes a stray byte alone. AppendUtf8 writes the
 * encoded form of a code point.
 */
#include "utf8.h"

namespace {

// Length of the UTF-8 sequence at pos, 0 when it is not a valid one.
std::size_t SequenceLength(std::string_view s, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // Leads C0 and C1 could only encode values below 0x80, so two-byte leads begin at C2; C0 80
    // gives 0.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        // Continuation bytes 80–BF, C0, C1 and F5–FF lead no sequence.
        return 0;
    }
    // A sequence running past the end is cut short: "\xC3" alone gives 0.
    if (pos + n > s.size()) return 0;
    // Only the second byte has a narrowed range; the third and fourth need just the 10xxxxxx form.
    if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t n = SequenceLength(bytes, pos);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
    };
    const std::size_t n = SequenceLength(text, pos);
    if (n == 0) return byte(pos++);
    // Mask off the lead byte's length bits; each continuation then adds six bits, so C5 91 gives
    // (0x05 << 6) | 0x11 = 0x151.
    char32_t c = n == 1   ? byte(pos)
                 : n == 2 ? byte(pos) & 0x1F
                 : n == 3 ? byte(pos) & 0x0F
                          : byte(pos) & 0x07;
    for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (byte(pos + i) & 0x3F);
    pos += n;
    return c;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // U+1F600 gives F0, then 0x1F | 0x80 = 9F, 0x18 | 0x80 = 98, and 80.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
