// MD5 digest (RFC 1321) of a file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using Md5Digest = std::array<uint8_t, 16>;

Md5Digest Md5OfFile(const std::string& path);
std::string Md5ToHex(const Md5Digest& digest);
