#pragma once
// Windows-1250, the code page of Central European Windows, in which older
// input, meteorology and DXF files come. A file is read as UTF-8 when its
// bytes are valid UTF-8, else as Windows-1250.
//
// Five bytes are left undefined by the code page (0x81 0x83 0x88 0x90 0x98).
// They decode to the C1 control of the same value, so that every byte
// sequence survives a read and a write unchanged: the editor saves a file in
// the encoding it was read in, and a stray byte must not be lost on the way.
// A reader that prints what it read may ask for U+FFFD instead.
#include <string>
#include <string_view>

enum class TUndefinedByte { Control, Replacement };

// The character of a byte.
char16_t Windows1250Char(unsigned char byte, TUndefinedByte undefined = TUndefinedByte::Control);

// The byte of a character; -1 when the code page has none. Every byte comes
// back from its character decoded with TUndefinedByte::Control.
int Windows1250Byte(char32_t c);

std::string Windows1250ToUtf8(std::string_view bytes,
                              TUndefinedByte undefined = TUndefinedByte::Control);

// The bytes of a file as UTF-8 text: as they are when valid UTF-8 (a leading
// byte-order mark dropped), else decoded from Windows-1250.
std::string DecodeUtf8OrWindows1250(std::string_view bytes,
                                    TUndefinedByte undefined = TUndefinedByte::Control);
