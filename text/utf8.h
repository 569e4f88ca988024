#pragma once
// UTF-8, the text of the system inside: checking outside bytes, walking a
// text by code points and writing code points.
#include <cstddef>
#include <string>
#include <string_view>

// True for well-formed UTF-8: no overlong forms, surrogates or values above
// U+10FFFF, no sequence cut short.
bool IsValidUtf8(std::string_view bytes);

// The next code point of a UTF-8 text from pos on; pos moves past it. A byte
// that starts no valid sequence is taken as a code point of its own.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

void AppendUtf8(std::string& out, char32_t c);
