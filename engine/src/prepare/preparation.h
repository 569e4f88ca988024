// Source and building preparation: emission rates, split area and wall
// sources, building edges and the point-in-building test.
#pragma once

#include <cmath>
#include <numbers>

#include "run/records.h"

void PrepareBuilding(int b);
void PrepareSource(int i);
void AreaCentroid(int i);
double CrosswindExtent(int i, double direction);
double EdgeCross(const CornerPoint& a, const CornerPoint& b, const CornerPoint& p);
// True when p lies inside at least one building (non-zero winding number;
// an outline of fewer than 3 corners holds no point).
// Buildings are tested by their bounding box first once PrepareBuilding has
// filled it; an unprepared building is tested by its corners alone.
bool InsideBuilding(const CornerPoint& p);

// Winding number of p over the closed outline ring[0..count-1]; edge k runs
// from ring[k] to ring[k+1], the last one back to ring[0]. A point is inside
// when the result is not 0, whatever the outline's orientation.
int WindingNumber(const CornerPoint* ring, int count, const CornerPoint& p);

// Wind frame of a transport direction (mathematical angle in degrees):
// along-wind and crosswind offsets of a point from a reference point.
struct WindFrame {
    double cosPhi;
    double sinPhi;
    explicit WindFrame(double direction)
        : cosPhi(std::cos(direction * std::numbers::pi / 180)),
          sinPhi(std::sin(direction * std::numbers::pi / 180)) {}
    double Along(double dx, double dy) const { return dx * cosPhi + dy * sinPhi; }
    double Cross(double dx, double dy) const { return dy * cosPhi - dx * sinPhi; }
};

// CrosswindExtent of a record in a given frame (the table-free form).
double CrosswindExtent(forras& s, const WindFrame& frame);
