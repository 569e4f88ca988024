// Result files beside the input: grid, maximum, observation points and the
// impact-distance files.
#pragma once

#include <string>

void WriteResultFiles(const std::string& phase);
// Concentration text of the grid-like result files.
std::string ConcCell9(double value);
