// MD5 digest (RFC 1321) of a file: proves that the input of an interrupted
// run has not changed before the run is resumed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

using Md5Digest = std::array<uint8_t, 16>;

// Working record of one digest.
struct Md5Context {
    std::array<uint32_t, 4> state{};
    std::array<uint32_t, 2> count{};  // message length in bits, low word first
    std::array<uint8_t, 64> buffer{};
};

// Clears the context and loads the initial state.
void Md5Start(Md5Context& ctx);
// Feeds bytes; every complete 64-byte block is transformed at once.
void Md5Add(Md5Context& ctx, const void* bytes, size_t count);
// Padding and length; returns the digest and clears the context.
Md5Digest Md5Finish(Md5Context& ctx);

// Digest of the whole stream from its start; its position is restored.
Md5Digest Md5OfStream(std::istream& stream);
// Digest of a file's bytes. A file that cannot be opened or read throws
// EngineError.
Md5Digest Md5OfFile(const std::string& path);
// 32 upper-case hexadecimal digits, the first byte first.
std::string Md5ToHex(const Md5Digest& digest);
