// The line rules shared by the input file and the meteorology files.
#pragma once

#include <string>
#include <vector>

// The file's text (UTF-8 if valid, else Windows-1250) split into its data
// lines, in order: comment lines ("#" first) and lines of nothing but
// blanks, tabs and control characters are left out, line ends (CR LF or
// LF) removed. Throws EngineError when the file cannot be read whole
// (ReadWholeFile) or its lines do not fit in memory ("Out of memory").
std::vector<std::string> ReadDataLines(const std::string& path);
