// Annual mean concentrations from the annual meteorology table.
#pragma once

#include <array>

#include "records.h"

// Accumulates into every receptor's konc the annual mean that the sources
// cause at the height CurrentLevel. Outside single-source mode the tables
// are Sources and Receptors (grid layout, resume, progress, autosave);
// in single-source mode nothing is printed, counted or saved.
void TransmissionAnnual(TForrasArray& sources, TReceptorArray& receptors, bool single);

// Wind speed (m/s) of wind classes 1..9 and the stability exponent p of
// stability classes 1..6 (index 0 unused).
inline constexpr std::array<double, kWindClasses + 1> kWindClassSpeeds = {
    0, 0.1, 0.6, 1.6, 2.6, 4.1, 6.1, 8.6, 11.6, 16.0};
inline constexpr std::array<double, kStabilityClasses + 1> kStabilityClassP = {
    0, 0.079, 0.143, 0.196, 0.27, 0.363, 0.44};

// Transport direction (mathematical angle) of sector n = 1..16: the wind
// from (n - 1) * 22.5 degrees carries towards that plus 180, cut to whole
// degrees (sector 2: compass 202, not 202.5).
double SectorDirection(int n);

// Share w(x) of a sector's own frequency that stays in it at downwind
// distance x for stability class m (1..6); the rest (1 - w) is split evenly
// between the two neighbour sectors. Piecewise linear for classes 1-4, 1 for
// classes 5 and 6 and beyond 100 km.
double SectorWeight(double x, int stabilityClass);
