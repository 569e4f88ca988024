// The annual and the impact-distance meteorology files.
#pragma once

#include <string>

void ReadAnnualMet(const std::string& fileName, char separator);
void ReadImpactMet(const std::string& fileName, char separator);
// Next ";"-separated field off the front of rest.
std::string TakeField(std::string& rest);
