// Placeholder until the plume rise, grid, short-term steps are built; delete this file then.
#include <string>

#include "plumerise.h"
#include "receptorgrid.h"
#include "shortterm.h"

void ComputePlumeRise(forras&, bool) {}
double TerrainSigmaRule(double, const std::string&) { return 0; }
double RiseStabilityFactor(double) { return 0; }
void ComputeGridCentre() {}
void SetupReceptorGrid() {}
void TransmissionShortTerm(TForrasArray&, TReceptorArray&, bool) {}
double BuildingRoughness(const CornerPoint&, const CornerPoint&) { return 0; }
