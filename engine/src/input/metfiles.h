// The annual and the impact-distance meteorology files.
#pragma once

#include <string>

// Reads the 54 data lines (9 wind classes x 6 stability classes, 16 sectors
// each) into AnnualMetTable and NonzeroFreqCount, with the file's decimal
// separator. Fewer lines: message, exit 1; a bad field: EngineError naming
// the wind class, stability class and field. Prints the sum notice (without
// line end) unless a row range is computed.
void ReadAnnualMet(const std::string& fileName, char separator);
// Reads the situations behind the two header lines into MetCases[1..] and
// MetCaseCount. Fewer than 2 or more than 16 situations: message, exit 1;
// a bad field: EngineError naming the line. Prints the count notice
// (without line end) unless a row range is computed.
void ReadImpactMet(const std::string& fileName, char separator);
// Next ";"-separated field off the front of rest: leading tabs, blanks and
// double quotes dropped, the field runs to the first ";" (blanks kept).
std::string TakeField(std::string& rest);

// Situation k (MetCases[k]: 0 the input file's own, 1.. the impact cases)
// into the current meteorology (WindDirection, WindSpeed, WindHeight,
// StabilityP, AmbientTemp, Roughness, Terrain), with its terrain factor
// TerrainSigmaCorr.
void LoadMetCase(int k);
