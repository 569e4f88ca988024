// Text of the files the engine reads: UTF-8 when the bytes are valid UTF-8,
// else Windows-1250. Inside the engine every text is UTF-8.
#pragma once

#include <string>
#include <string_view>

bool IsValidUtf8(std::string_view bytes);
std::string Cp1250ToUtf8(std::string_view bytes);
// The file's bytes as UTF-8 text (a leading UTF-8 byte-order mark dropped).
std::string DecodeFileText(std::string_view bytes);

// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view text);

// Upper and lower case of Latin letters including the Hungarian
// á é í ó ö ő ú ü ű.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
