// Result files beside the input: grid, maximum, observation points and the
// impact-distance files.
#pragma once

#include <string>

#include "run/runmodes.h"

class ResultFileWriter;
struct receptor;

// Writes the result files of one computed phase (hourly, minutes or annual)
// and names each on the console. A failed create, write or close ends the
// run with "HIBA: " and the file's tag ("sor-##5: " .. "sor-##10: ").
void WriteResultFiles(Averaging phase);

// Concentration text of the grid-like result files: three decimals,
// left-filled with "0" to nine characters.
std::string ConcCell9(double value);

// One line of the grid-like files: x and y times OutputMultiplier with two
// decimals, TAB separated, then ConcCell9 of the concentration.
void PutGridLine(ResultFileWriter& file, const receptor& r);

// Start of the impact-distance file names: outputBase cut before the last
// "_hatastav" ("hatastav" runs) or "_oras" ("oras" runs).
std::string ImpactBaseOf(const std::string& outputBase, const std::string& mode);
