// Effective stack height, the terrain spread factor and the stability
// factor of the plume-rise formula.
#pragma once

#include <string>

#include "records.h"

void ComputePlumeRise(forras& source, bool print);
double TerrainSigmaRule(double p, const std::string& terrain);
double RiseStabilityFactor(double p);
