// Effective stack height, the terrain spread factor and the stability
// factor of the plume-rise formula.
#pragma once

#include <string>

#include "run/records.h"

// Effective height H_eff and layer-mean wind speed atl_szelseb of a source
// for the current meteorological situation, and the decay half-lives of a
// sulphur pollutant. A point source iterates its plume rise (printing its
// working when print is set); the other kinds take the wind speed as it is.
// A calm situation (WindSpeed exactly 0) is raised to 0.1 m/s in the global
// first, whatever kind of source is computed first.
void ComputePlumeRise(forras& source, bool print);

// The meteorology that the plume rise reads.
struct PlumeMet {
    double windSpeed = 0, windHeight = 0, stabilityP = 0, ambientTemp = 0;
    static PlumeMet FromGlobals();
};
// The same for the situation met, whose wind is not calm, reading none of
// the situation's globals and writing none: for several sources at once.
void ComputePlumeRise(forras& source, bool print, const PlumeMet& met);

// Terrain factor of the spreads for the stability exponent p over the
// terrain word ("domb", "hegy"; any other word gives 1).
double TerrainSigmaRule(double p, const std::string& terrain);

// Stability factor k of the plume-rise formula without combustion.
double RiseStabilityFactor(double p);

// The pollutant of this run is a sulphur oxide (decays with half-lives).
bool IsSulphurPollutant(const std::string& name);

// A calm situation cannot carry a plume: a WindSpeed of exactly 0 becomes
// 0.1 m/s for everything computed until the next situation is loaded.
void RaiseCalmWind();
