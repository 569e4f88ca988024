// Fields, numbers, case and encodings of the engine's text handling.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "input/inputfile.h"
#include "base/numtext.h"
#include "base/textcodec.h"

TEST(TakeToken, SplitsFieldsAsTheInputFileDoes) {
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    // An empty field cannot appear in an expected list, because the loop below stops at the first
    // empty result. The "\"\" 5" case therefore shows that an empty quoted field is skipped rather
    // than returned.
    const Case cases[] = {
        {"  K1 650000  240000", {"K1", "650000", "240000"}},
        {"\tA\tB", {"A", "B"}},
        {" \"Lakó ház\" 12", {"Lakó ház", "12"}},
        // a quote later in the line ends the plain field before it, blanks included
        {"abc def \"x y\"", {"abc def ", "x y"}},
        {"\"\" 5", {"5"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        std::string rest = c.line;
        std::vector<std::string> got;
        // TakeToken consumes rest as it goes, and an empty result marks the end of the line.
        for (std::string f = TakeToken(rest); !f.empty(); f = TakeToken(rest)) got.push_back(f);
        EXPECT_EQ(got, c.fields) << "line: [" << c.line << "]";
    }
}

TEST(Numbers, RealGrammarWithDecimalComma) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Only a comma is a decimal point here; a dot is rejected. Blanks around the number are
    // allowed, an exponent needs digits on both sides, and infinity, NaN and out-of-range values
    // such as 1e999 are refused.
    const Case cases[] = {
        {"12", true, 12},    {"12,5", true, 12.5}, {"-3,25", true, -3.25}, {"+4", true, 4},
        {",5", true, 0.5},   {"5,", true, 5},      {"1,5e3", true, 1500},  {"2E-2", true, 0.02},
        {"  7  ", true, 7},  {"1.5", false, 0},    {"", false, 0},         {",", false, 0},
        {"1 000", false, 0}, {"0x10", false, 0},   {"inf", false, 0},      {"nan", false, 0},
        {"1e", false, 0},    {"e5", false, 0},     {"1,5,", false, 0},     {"--1", false, 0},
        {"1e999", false, 0},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(TryParseReal(c.text, ',', v), c.ok) << c.text;
        if (c.ok) {
            // The value column is checked only for accepted cases; in rejected cases it is unused.
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_DOUBLE_EQ(ParseReal("1.5", '.'), 1.5);
    try {
        ParseReal("1.5", ',');
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "'1.5' is not a valid floating point value");
    }
}

TEST(Numbers, IntegerGrammar) {
    int v = 0;
    EXPECT_TRUE(TryParseInt("-12", v));
    EXPECT_EQ(v, -12);
    EXPECT_TRUE(TryParseInt("2147483647", v));
    // The whole 32-bit range is accepted, while 2147483648, one past the maximum, is rejected.
    EXPECT_TRUE(TryParseInt("-2147483648", v));
    for (const char* bad : {"", "2147483648", "1,0", "0x1", "12a", "-", "$10"})
        EXPECT_FALSE(TryParseInt(bad, v)) << bad;
    try {
        ParseInt("abc");
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}

TEST(Numbers, FixedFormatAndRounding) {
    EXPECT_EQ(FormatFixed(3.14159, 3, ','), "3,142");
    // Halves round to even: 2.5 gives "2", and -12.25 (exact in binary) gives "-12.2".
    EXPECT_EQ(FormatFixed(2.5, 0, ','), "2");
    // A value that rounds to zero is printed without a minus sign.
    EXPECT_EQ(FormatFixed(-0.0004, 3, '.'), "0.000");
    // The fourth argument is a field width, filled with leading blanks.
    EXPECT_EQ(FormatFixed(1.5, 3, '.', 8), "   1.500");
    EXPECT_EQ(FormatFixed(-12.25, 1, '.'), "-12.2");
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(101.5), 102);
}

TEST(Text, HungarianCaseAndLength) {
    EXPECT_EQ(UpperCase("bűz"), "BŰZ");
    EXPECT_EQ(UpperCase("árvíztűrő tükörfúrógép"), "ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
    EXPECT_EQ(LowerCase("ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP Domb"), "árvíztűrő tükörfúrógép domb");
    // Counts code points, not bytes: "Lakóház" is 9 bytes but 7 characters.
    EXPECT_EQ(Utf8Length("Lakóház"), 7u);
}

TEST(Text, FilesAreUtf8ElseWindows1250) {
    // Text that is not valid UTF-8 is converted byte by byte, valid UTF-8 passes through
    // unchanged, and a leading UTF-8 byte-order mark is dropped.
    EXPECT_EQ(DecodeFileText("Lak\xF3h\xE1z \xF5\xFB"), "Lakóház őű");
    EXPECT_EQ(DecodeFileText("Lakóház őű"), "Lakóház őű");
    EXPECT_EQ(DecodeFileText("\xEF\xBB\xBFPRN x"), "PRN x");
    // A lead byte with no continuation byte is a truncated sequence.
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
}
