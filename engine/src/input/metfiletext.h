// Reading rules shared by the annual and the impact-distance meteorology
// files: data lines, numbers with the file's own decimal separator.
#pragma once

#include <string>
#include <vector>

// The data lines of the file in order: comment lines ("#" first) and lines
// of nothing but blanks, tabs and control characters are left out, line
// ends (CR LF or LF) removed. Throws EngineError when the file cannot be read.
std::vector<std::string> ReadMetDataLines(const std::string& fileName);

// The number whose text is "0" followed by the field: an empty field is 0,
// a leading sign makes the field invalid. Strictly the input file's number
// grammar with the given separator; throws EngineError otherwise.
double MetNumber(const std::string& field, char separator);

// Puts the file's decimal separator into the run's number format while a
// file is read and the comma back afterwards, also when reading fails.
class MetSeparatorScope {
public:
    explicit MetSeparatorScope(char separator);
    ~MetSeparatorScope();
    MetSeparatorScope(const MetSeparatorScope&) = delete;
    MetSeparatorScope& operator=(const MetSeparatorScope&) = delete;
};
