#pragma once
// Files of the converters: the input read whole, the drawing's name beside
// it, and the drawing written in one piece (a failed write leaves no partial
// drawing behind and an older one untouched).
#include <string>

// The bytes of a file; a missing or unreadable file is an error (exit 3).
std::string ReadWholeFile(const std::string& path);

// The input path with the extension of its file name (from the name's last
// "." on) replaced by nameEnd (".dxf", or a converter's own ending), or
// nameEnd appended when the name has none. An input that is itself such a
// drawing is rejected (exit 1): it would be overwritten.
std::string DrawingPathFor(const std::string& inputPath, const std::string& nameEnd = ".dxf");

// Writes the bytes to a temporary file beside path and renames it over path.
void WriteWholeFile(const std::string& path, const std::string& bytes);

// The file-name part of a path.
std::string FileNameOf(const std::string& path);
