#pragma once
// Input files come as UTF-8 or in the Windows-1250 code page: a text that is
// valid UTF-8 is taken as such (without a leading byte-order mark), any other
// is read as Windows-1250. Inside, text is UTF-8.
#include <string>
#include <string_view>

bool IsValidUtf8(std::string_view bytes);
std::string DecodeInputText(std::string_view bytes);

// The next code point of a valid UTF-8 text from pos on; pos moves past it.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);
