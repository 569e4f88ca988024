// Reading the input file: the fields of a line and the 21 keywords.
#pragma once

#include <string>

// Takes the next field off the front of rest (which it shortens).
std::string TakeToken(std::string& rest);
// Reads and validates InputPath, then the closing completeness steps.
void ParseInputFile();
