/*
 * Computes MD5 digests. Md5Start loads the initial state, and Md5Add buffers bytes and runs
 * Md5Block on each complete 64-byte block. Md5Finish appends the padding and the bit length, then
 * turns the state into 16 bytes. A context must go through Md5Start before Md5Add, and Md5Finish
 * leaves it cleared, so it needs Md5Start again before reuse. Md5OfStream and Md5OfFile feed whole
 * inputs through this sequence in 4096-byte pieces, and Md5ToHex renders a digest as text.
 */
#include "backup/md5.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/readonlyfile.h"

namespace {

// The only shifts passed in come from kShift (4 to 23), so 32 - n stays below 32 and neither shift
// is undefined.
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Little-endian load: bytes 01 02 03 04 give 0x04030201.
uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Inverse of LoadLe32; each cast keeps only the low byte of the shifted value.
void StoreLe32(uint32_t v, uint8_t* p) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Per-step shift amounts and sine-derived constants of the four rounds.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The transform of one 64-byte block.
void Md5Block(std::array<uint32_t, 4>& state, const uint8_t* block) {
    // The 16 message words of the block, read little-endian.
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int k;
        // Each quarter of the 64 steps has its own mixing function and word order: round two takes
        // word (5i+1) mod 16, so i = 16 takes word 1; round three takes (3i+5) mod 16, so i = 32
        // takes word 5; round four takes 7i mod 16, so i = 48 takes word 0.
        if (i < 16) {
            f = (b & c) | (~b & d);
            k = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            k = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            k = (7 * i) & 15;
        }
        // The four registers rotate one place each step, only the new b mixes in the message word,
        // and every addition wraps modulo 2^32.
        const uint32_t next = b + RotateLeft(a + f + kSine[i] + x[k], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding onto the incoming state chains this block to the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void Md5Start(Md5Context& ctx) {
    ctx = Md5Context{};
    // The zeroed count and buffer come from the fresh Md5Context assigned above.
    ctx.state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
}

void Md5Add(Md5Context& ctx, const void* bytes, size_t count) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    // Bytes already waiting in the buffer, taken from the count before this call: after 100 bytes
    // the count is 800 bits, 800 >> 3 = 100, and 100 & 63 = 36.
    size_t used = (ctx.count[0] >> 3) & 63;
    // The bit count is a 64-bit number kept in two words.
    const uint64_t bits = (uint64_t{ctx.count[1]} << 32 | ctx.count[0]) + (uint64_t{count} << 3);
    // The count is raised before the bytes are taken in, so used must be read above first.
    ctx.count[0] = static_cast<uint32_t>(bits);
    ctx.count[1] = static_cast<uint32_t>(bits >> 32);

    // A partly filled buffer is topped up first; if it is still not full, every byte has been
    // stored and the call ends.
    if (used > 0) {
        const size_t take = std::min(count, 64 - used);
        std::memcpy(ctx.buffer.data() + used, in, take);
        used += take;
        in += take;
        count -= take;
        if (used < 64) return;
        Md5Block(ctx.state, ctx.buffer.data());
    }
    // Whole blocks are transformed straight from the input without copying; the rest, under 64
    // bytes, waits at the buffer's start.
    for (; count >= 64; in += 64, count -= 64) Md5Block(ctx.state, in);
    if (count > 0) std::memcpy(ctx.buffer.data(), in, count);
}

Md5Digest Md5Finish(Md5Context& ctx) {
    // The length is saved before padding, because the padding calls raise the count.
    uint8_t length[8];
    StoreLe32(ctx.count[0], length);
    StoreLe32(ctx.count[1], length + 4);
    const size_t used = (ctx.count[0] >> 3) & 63;
    static const uint8_t kPadding[64] = {0x80};
    // The padding is 0x80 followed by zeros, filling up to 56 bytes into a block and leaving room
    // for the 8-byte length. With 20 bytes buffered it is 36 bytes. With 60 it is 60 bytes,
    // spilling into a second block, since 60 + 60 + 8 = 128.
    Md5Add(ctx, kPadding, used < 56 ? 56 - used : 120 - used);
    Md5Add(ctx, length, 8);
    Md5Digest digest;
    for (int i = 0; i < 4; ++i) StoreLe32(ctx.state[i], digest.data() + 4 * i);
    // The context is cleared, so it must be started again before reuse.
    ctx = Md5Context{};
    return digest;
}

Md5Digest Md5OfStream(std::istream& stream) {
    // Clearing the flags first lets the position calls work on a stream left at end of file or in
    // a failed state.
    stream.clear();
    const auto saved = stream.tellg();
    stream.seekg(0, std::ios::end);
    // tellg gives -1 when the size cannot be known; the loop below then reads until a read returns
    // nothing.
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);

    Md5Context ctx;
    Md5Start(ctx);
    char piece[4096];
    std::streamoff done = 0;
    while (size < 0 || done < size) {
        // The last read is short and sets eof and fail; only bad() below counts as an error.
        stream.read(piece, sizeof piece);
        const std::streamsize got = stream.gcount();
        if (got <= 0) break;
        Md5Add(ctx, piece, static_cast<size_t>(got));
        done += got;
    }
    const bool failed = stream.bad();
    stream.clear();
    // The position is restored before any throw, so the caller's stream is left where it was
    // found.
    if (saved >= 0) stream.seekg(saved);
    if (failed) throw EngineError("Read error");
    return Md5Finish(ctx);
}

Md5Digest Md5OfFile(const std::string& path) {
    // Opened for reading only; other programs may read and write it meanwhile.
    ReadOnlyFile file(path);
    file.RequireOpen();
    Md5Context ctx;
    Md5Start(ctx);
    char piece[4096];
    // A digest of part of the file would decide the resume wrongly: a read
    // that fails or ends early is an error.
    for (int64_t done = 0; done < file.Size();) {
        // Each piece is at most 4096 bytes and never more than what remains of the file.
        const auto want = static_cast<size_t>(std::min<int64_t>(file.Size() - done, sizeof piece));
        file.ReadExactly(piece, want);
        Md5Add(ctx, piece, want);
        done += static_cast<int64_t>(want);
    }
    return Md5Finish(ctx);
}

std::string Md5ToHex(const Md5Digest& digest) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    // High nibble first, so byte 0x1F gives "1F".
    for (uint8_t b : digest) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text;
}
