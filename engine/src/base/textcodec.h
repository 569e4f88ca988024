// Text of the files the engine reads: UTF-8 when the bytes are valid UTF-8,
// else Windows-1250. Inside the engine every text is UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "utf8.h"

// The file's bytes as UTF-8 text (a leading UTF-8 byte-order mark dropped).
// A byte that Windows-1250 leaves undefined becomes U+FFFD: texts read here
// end up in the report and on the console, where a control would not show.
std::string DecodeFileText(std::string_view bytes);

// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view text);

// Upper and lower case of Latin letters including the Hungarian
// á é í ó ö ő ú ü ű.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
