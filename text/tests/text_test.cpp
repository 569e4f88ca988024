/*
 * Tests for the Windows-1250 and UTF-8 helpers. They check that the five undefined bytes stay C1
 * controls unless U+FFFD is asked for. They check that Hungarian letters and all 256 bytes come
 * back unchanged from their characters, and that characters outside the code page get -1. They
 * also check which byte sequences count as valid UTF-8, how file text falls back to Windows-1250,
 * and how code points are walked and appended.
 */
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"
#include "windows1250.h"

namespace {

// The five bytes the code page leaves undefined; the test below expects only these to decode to a
// C1 control or, on request, to U+FFFD.
constexpr unsigned char kUndefined[] = {0x81, 0x83, 0x88, 0x90, 0x98};

TEST(Windows1250, UndefinedBytesAreControlsOrReplacement) {
    for (const unsigned char b : kUndefined) {
        SCOPED_TRACE(int(b));
        // In the default Control mode the byte decodes to the control of the same value, and
        // Windows1250Byte maps that back, so the byte survives a read and a write.
        EXPECT_EQ(Windows1250Char(b), char16_t(b));
        EXPECT_EQ(Windows1250Char(b, TUndefinedByte::Replacement), u'\uFFFD');
        EXPECT_EQ(Windows1250Byte(b), b);
    }
    // Only those five: a defined byte of the same row is never replaced.
    EXPECT_EQ(Windows1250Char(0x80, TUndefinedByte::Replacement), u'\u20AC');
    EXPECT_EQ(Windows1250Char(0x8A, TUndefinedByte::Replacement), u'\u0160');
    EXPECT_EQ(Windows1250Char('A', TUndefinedByte::Replacement), u'A');
    // As UTF-8, the control U+0081 takes two bytes (C2 81) and U+FFFD takes three (EF BF BD).
    EXPECT_EQ(Windows1250ToUtf8("a\x81z"), "a\xC2\x81z");
    EXPECT_EQ(Windows1250ToUtf8("a\x81z", TUndefinedByte::Replacement), "a\xEF\xBF\xBDz");
}

TEST(Windows1250, HungarianLetters) {
    const std::string bytes =
        "\xE1\xE9\xED\xF3\xF6\xF5\xFA\xFC\xFB \xC1\xC9\xCD\xD3\xD6\xD5\xDA\xDC\xDB";
    const std::string text = "áéíóöőúüű ÁÉÍÓÖŐÚÜŰ";
    EXPECT_EQ(Windows1250ToUtf8(bytes), text);
    EXPECT_EQ(Windows1250ToUtf8(bytes, TUndefinedByte::Replacement), text);
    // Walk the UTF-8 text by code points and map each back to its byte; the result must equal the
    // original bytes.
    std::string back;
    for (std::size_t pos = 0; pos < text.size();)
        back += static_cast<char>(Windows1250Byte(NextCodePoint(text, pos)));
    EXPECT_EQ(back, bytes);
}

TEST(Windows1250, EveryByteComesBackFromItsCharacter) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string text = Windows1250ToUtf8(all);
    // Decoding every byte, the five undefined ones included, must still give well-formed UTF-8.
    ASSERT_TRUE(IsValidUtf8(text));
    std::string back;
    for (std::size_t pos = 0; pos < text.size();) {
        const int b = Windows1250Byte(NextCodePoint(text, pos));
        // A -1 here means some decoded character has no byte, and the round trip cannot hold.
        ASSERT_GE(b, 0);
        back += static_cast<char>(b);
    }
    EXPECT_EQ(back, all);
}

TEST(Windows1250, CharactersOutsideTheCodePageHaveNoByte) {
    // U+00F5 is not the Hungarian ő (U+0151), and U+0080 has no byte because 0x80 decodes to the
    // euro sign.
    for (const char32_t c : {U'\u00F1', U'\u00F5', U'\uFFFD', U'\U0001F600', U'\u0080'}) {
        SCOPED_TRACE(unsigned(c));
        EXPECT_EQ(Windows1250Byte(c), -1);
    }
}

TEST(Utf8, InvalidSequencesAreFound) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // The invalid cases each trip one rule of SequenceLength: cut short, a lead such as C0 or F5
    // that starts no sequence, a second byte below the floor for E0 and F0, or above the ceiling
    // for ED and F4.
    const Case cases[] = {
        {"ascii", "PRN x", true},
        {"hungarian", "őű", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"highest", "\xF4\x8F\xBF\xBF", true},
        {"cut short", "a\xE2\x82", false},
        {"lead only at end", "\xC3", false},
        {"lone continuation", "\x80", false},
        {"overlong two", "\xC0\x80", false},
        {"overlong three", "\xE0\x80\xAF", false},
        {"overlong four", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"no such lead", "\xF5\x80\x80\x80", false},
        {"continuation missing", "\xC3z", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8, FileTextIsUtf8ElseWindows1250) {
    EXPECT_EQ(DecodeUtf8OrWindows1250("Lakóház őű"), "Lakóház őű");
    EXPECT_EQ(DecodeUtf8OrWindows1250("\xEF\xBB\xBFPRN x"), "PRN x");
    EXPECT_EQ(DecodeUtf8OrWindows1250("Lak\xF3h\xE1z \xF5\xFB"), "Lakóház őű");
    // One bad byte makes the whole file Windows-1250, a mark included.
    EXPECT_EQ(DecodeUtf8OrWindows1250("\xEF\xBB\xBF\xF5"), "ď»żő");
    // "ő" is valid (C5 91) but 0x81 after it is not, so the whole text is decoded byte by byte: C5
    // gives Ĺ, 91 gives ‘, and 81 gives U+0081.
    EXPECT_EQ(DecodeUtf8OrWindows1250("ő\x81"), "Ĺ‘\xC2\x81");
    EXPECT_EQ(DecodeUtf8OrWindows1250("ő\x81", TUndefinedByte::Replacement), "Ĺ‘\xEF\xBF\xBD");
}

TEST(Utf8, CodePointsAndStrayBytes) {
    const std::string text = "a\xC5\x91\xF0\x9F\x98\x80\xFF";
    std::size_t pos = 0;
    EXPECT_EQ(NextCodePoint(text, pos), U'a');
    EXPECT_EQ(NextCodePoint(text, pos), U'ő');
    EXPECT_EQ(NextCodePoint(text, pos), U'\U0001F600');
    // 'a' takes one byte, ő two and the emoji four, so pos is 1 + 2 + 4 = 7.
    EXPECT_EQ(pos, 7u);
    // 0xFF starts no valid sequence, so it comes back as U+00FF and pos moves on by one.
    EXPECT_EQ(NextCodePoint(text, pos), char32_t(0xFF));  // a byte of its own
    EXPECT_EQ(pos, text.size());
    std::string out;
    for (const char32_t c : {U'a', U'ő', U'\u20AC', U'\U0001F600'}) AppendUtf8(out, c);
    EXPECT_EQ(out, "aő€\U0001F600");
}

}  // namespace
