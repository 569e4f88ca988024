// The MD5 digest against the RFC 1321 test suite, fed whole and in pieces,
// and the digest of a file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/errors.h"
#include "backup/md5.h"
#include "testutil.h"

namespace {

// Digests the whole text in one Md5Add call. A context goes through Md5Start, then any number of
// Md5Add calls, then Md5Finish, whose result Md5ToHex turns into upper-case hex.
std::string HexOf(const std::string& text) {
    Md5Context ctx;
    Md5Start(ctx);
    Md5Add(ctx, text.data(), text.size());
    return Md5ToHex(Md5Finish(ctx));
}

// Feeds one byte per Md5Add call, so every 64-byte block is completed inside the context's own
// buffering. Agreeing with HexOf shows that how the input is split never changes the digest.
std::string HexOfBytewise(const std::string& text) {
    Md5Context ctx;
    Md5Start(ctx);
    for (char c : text) Md5Add(ctx, &c, 1);
    return Md5ToHex(Md5Finish(ctx));
}

}  // namespace

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        std::string text;
        std::string hex;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    // Each vector is checked both in one piece and byte by byte.
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(c.text), c.hex) << '"' << c.text << '"';
        EXPECT_EQ(HexOfBytewise(c.text), c.hex) << '"' << c.text << '"';
    }
}

TEST(Md5, PiecesAcrossBlockAndPaddingBoundariesGiveTheSameDigest) {
    // Lengths around 56 and 64 bytes exercise the padding into a second block.
    for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 129u}) {
        // At 55 bytes the pad byte and the 8-byte length still fit in one 64-byte block (55 + 1 +
        // 8 = 64). From 56 they need a second block, and 119 and 120 repeat that edge one block
        // later.
        std::string text;
        for (size_t k = 0; k < length; ++k) text.push_back(static_cast<char>('A' + k % 26));
        EXPECT_EQ(HexOfBytewise(text), HexOf(text)) << length;
    }
    // A million "a" in uneven pieces (a 4-character piece is 7 bytes here).
    Md5Context ctx;
    Md5Start(ctx);
    const std::string piece(7, 'a');
    // 1000000 / 7 = 142857 pieces of 7 bytes give 999999 bytes, so piece ends rarely meet block
    // ends.
    for (int k = 0; k < 1000000 / 7; ++k) Md5Add(ctx, piece.data(), piece.size());
    // The remaining 1000000 % 7 = 1 byte brings the total to exactly one million.
    Md5Add(ctx, piece.data(), 1000000 % 7);
    EXPECT_EQ(Md5ToHex(Md5Finish(ctx)), "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(Md5, StreamFromItsStartWithThePositionRestored) {
    std::istringstream stream("message digest");
    // The digest of the whole "message digest" shows that Md5OfStream reads from the stream's
    // start, not from byte 8, and the next check shows it puts the position back.
    stream.seekg(8);
    EXPECT_EQ(Md5ToHex(Md5OfStream(stream)), "F96B697D7CB7938D525A2F31AAF161D0");
    EXPECT_EQ(stream.tellg(), 8);
}

TEST(Md5, FileDigestAndMissingFile) {
    const std::string dir = ScratchDir("md5_file");
    // More than one read piece of 4096 bytes, and bytes that are not text.
    std::string bytes;
    // 7 is odd, so k * 7 % 256 runs through all 256 byte values every 256 bytes. The 10000 bytes
    // are 4096 + 4096 + 1808, so the last read is a short one.
    for (int k = 0; k < 10000; ++k) bytes.push_back(static_cast<char>(k * 7 % 256));
    WriteFileBytes(dir + "/input.inp", bytes);
    EXPECT_EQ(Md5ToHex(Md5OfFile(dir + "/input.inp")), HexOf(bytes));

    WriteFileBytes(dir + "/abc.inp", "abc");
    EXPECT_EQ(Md5ToHex(Md5OfFile(dir + "/abc.inp")), "900150983CD24FB0D6963F7D28E17F72");

    // Md5OfFile throws EngineError for a file it cannot open, naming the path and the system's
    // reason. FAIL is reached only when nothing is thrown.
    try {
        Md5OfFile(dir + "/missing.inp");
        FAIL() << "no error for a missing file";
    } catch (const EngineError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + dir + "/missing.inp\". No such file or directory");
    }
}
