// Source and building preparation: emission rates, split area and wall
// sources, building edges and the point-in-building test.
#pragma once

#include "records.h"

void PrepareBuilding(int b);
void PrepareSource(int i);
void AreaCentroid(int i);
double CrosswindExtent(int i, double direction);
double EdgeCross(const CornerPoint& a, const CornerPoint& b, const CornerPoint& p);
bool InsideBuilding(const CornerPoint& p);
