// Files of a fuzz target: readers that take a path get the input written
// to a private folder of the process, under TMPDIR, removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// The process's folder, created on first use.
const std::string& ScratchFolder();
// Writes the bytes to ScratchFolder()/name (replacing it) and returns the path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
std::string WriteScratchFile(const std::string& name, const std::string& bytes);
// Copies a file of the source tree into the scratch folder under its own name.
void CopyIntoScratch(const std::string& sourcePath);
// Removes everything in the scratch folder except the files named.
void ClearScratchExcept(std::initializer_list<const char*> keep);

// Ends the process with a finding: the message on stderr, then abort().
[[noreturn]] void Finding(const std::string& what);
