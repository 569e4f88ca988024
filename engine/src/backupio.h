// File helpers shared by the backup routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Prints the INFO line of a damaged or missing index file.
void PrintIndexDamaged();
// what + " \"path\". " + the system's text of err.
std::string FileErrorText(const std::string& what, const std::string& path, int err);
// Creates or replaces the file, writes the bytes and flushes them to disk;
// failures throw EngineError with the tag in front of the file error text.
void WriteFileDurably(const std::string& path, const uint8_t* bytes, size_t count,
                      const char* tag);
