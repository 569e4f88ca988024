// 1-hour and minute transmission on the grid, at the observation points,
// and for single sources (impact-distance profiles).
#pragma once

#include "records.h"

void TransmissionShortTerm(TForrasArray& sources, TReceptorArray& receptors, bool single);
double BuildingRoughness(const CornerPoint& a, const CornerPoint& b);
