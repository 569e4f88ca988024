// 1-hour and minute transmission on the grid, at the observation points,
// and for single sources (impact-distance profiles).
#pragma once

#include <cstdint>

#include <vector>

#include "run/records.h"
#include "transmission/shortterm_kernel.h"

// Adds the contribution of every computing source of the table to every
// receptor's konc (and leaves the spreads of the last contribution in
// szgmy, szgmz).
//
// Grid call (single false, the global tables): loads the input file's
// situation from MetCases[0], lays out the grid of CurrentLevel, continues
// an interrupted level, draws the progress ruler, counts PairCounter,
// writes the per-cent lines of a row-range run, stops a timing run after
// its 15-second sample and autosaves. RunningMax ends as the largest konc.
//
// Single-source call (single true): the caller's own tables and
// meteorological globals; no console text, no grid, no resume, no autosave,
// no pair counting; the 24-hour factor applies when DailyAveraging is set.
// Line sources are evaluated at CurrentLevel, every other source at the
// receptor's own z. RunningMax starts at 0 and ends as the largest konc.
//
// Both: a WindSpeed of exactly 0 is raised to 0.1 first; a floating-point
// fault at a receptor ends the run with "HIBA: sor-##11: <fault>  EOV: x,y".
void TransmissionShortTerm(TForrasArray& sources, TReceptorArray& receptors, bool single);

// The receptors of a downwind profile: point n (0..count-1) lies n metres
// from (x0, y0) in the direction (cosPhi, sinPhi), at height 0, outside
// every building. Their konc, szgmy and szgmz are held in arrays of count
// values each (the spreads may be left out).
struct ProfileRay {
    double x0 = 0, y0 = 0, cosPhi = 1, sinPhi = 0;
    int64_t count = 0;
    double* konc = nullptr;
    double* szgmy = nullptr;
    double* szgmz = nullptr;
    double X(int64_t n) const { return x0 + static_cast<double>(n) * cosPhi; }
    double Y(int64_t n) const { return y0 + static_cast<double>(n) * sinPhi; }
};

// TransmissionShortTerm in single-source mode for the points of a profile,
// with the same results as for a receptor table holding those points with
// konc 0, in two steps, so that the points of many profiles can be
// computed on the worker threads at once. PrepareProfile, on the calling
// thread, takes the current meteorology: the plume rise of every computing
// source of the table (leaving the sources as that call leaves them) and
// the constants of their contributions; it throws where that call would.
// ComputeProfilePoints then reads no global: it sets the points [from, to)
// of the ray's arrays (from a multiple of kKernelBlock) to the sum of the
// contributions, leaving the largest konc in largest. When a floating-point
// fault flag is met it stops and returns false, unless the prepared table
// is given as diagnose (and the ray holds its spreads): then it throws the
// error that the call would throw for the first faulting point.
struct ProfilePlan {
    struct Source {
        SourceKernel kernel;
        size_t index;        // in the prepared table
        bool constantFault;  // a constant raised a fault flag
    };
    ShortTermSettings set;
    ProfileRay ray;  // the geometry; its arrays are not used
    std::vector<Source> sources;
};
void PrepareProfile(TForrasArray& sources, const ProfileRay& ray,
                    const BuildingEdgeIndex& buildings, ProfilePlan& plan);
// A ray without spread arrays is computed without keeping the spreads;
// those of point n (the last source's there, as the computation would have
// left them) are then found again here.
void ProfileSpreadsAt(const ProfilePlan& plan, const ProfileRay& ray, int64_t n, double& sy,
                      double& sz);
bool ComputeProfilePoints(const ProfilePlan& plan, const ProfileRay& ray, int64_t from, int64_t to,
                          double& largest, const TForrasArray* diagnose);

// Building term of the surface roughness between the source point a and
// the receptor b (0 for a segment of length 0).
double BuildingRoughness(const CornerPoint& a, const CornerPoint& b);
