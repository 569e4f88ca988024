// Placeholder until the meteorology files steps are built; delete this file then.
#include <string>

#include "metfiles.h"

void ReadAnnualMet(const std::string&, char) {}
void ReadImpactMet(const std::string&, char) {}
std::string TakeField(std::string& rest) { std::string f; f.swap(rest); return f; }
