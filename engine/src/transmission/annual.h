// Annual mean concentrations from the annual meteorology table.
#pragma once

#include <array>

#include "run/records.h"

// Accumulates into every receptor's konc the annual mean that the sources
// cause at the height CurrentLevel. Outside single-source mode the tables
// are Sources and Receptors (grid layout, resume, progress, autosave);
// in single-source mode nothing is printed, counted or saved.
void TransmissionAnnual(TForrasArray& sources, TReceptorArray& receptors, bool single);

// Bytes that a call holds for the plans of `sources` computed sources: it
// plans a bounded number of them at a time.
double AnnualPlanBytes(double sources);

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
// between the two neighbour sectors. Piecewise linear for classes 1-4 (each
// piece closed at its upper end), 1 for classes 5 and 6 and beyond 100 km.
inline double SectorWeight(double x, int stabilityClass) {
    if (stabilityClass >= 5 || x > 100000) return 1;
    static constexpr double kX[] = {0, 100, 1000, 10000, 100000};
    static constexpr double kUnstable[] = {0, 0.6, 0.66, 0.77, 0.92};
    static constexpr double kNeutral[] = {0, 0.75, 0.8, 0.9, 1.0};
    const double* w = stabilityClass <= 3 ? kUnstable : kNeutral;
    int k = 0;
    while (k < 3 && x > kX[k + 1]) ++k;
    return w[k] + (x - kX[k]) * (w[k + 1] - w[k]) / (kX[k + 1] - kX[k]);
}
