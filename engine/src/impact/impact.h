// Impact distance, protection distance and impact area of the sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/records.h"

// Every emitting source of Sources in table order; remembers the one with
// the largest impact distance (MaxSourceIndex, MaxImpactProfile). When no
// source emits the pollutant MaxSourceIndex stays -1 and an INFO line says
// so in place of the closing line.
void RunImpactDistances();

// Source i for every impact case (MetCases[1..MetCaseCount]): profiles,
// thresholds, impact and protection distance, worst case, impact area.
// Results go to the source record: hatastav, hatasirany (0 when no case was
// chosen), cgtolimit, hataster[1..MetCaseCount]; hataster[0] holds a copy of
// the first case whose profile was computed (empty when there was none), and
// when no case was chosen ImpactProfile holds that case's profile, so that a
// reader of hataster[hatasirany] always finds a consistent case.
void ComputeImpactDistance(int i, bool print);

// Whether the run computes the impact-distance profiles ("hatastav", and
// "oras" but for its timing run).
bool ProfilesComputed();

// ---- the steps, for tests ----

// Number of profile points: 20000 for a split area or wall source (the
// parent with its elements), 100000 otherwise.
int64_t ProfilePointCount(const forras& s);

// An area source's profile is drawn as straight lines between its
// successive peaks (strict local maxima), from point 0 on; the part after
// the last peak stays. On the values themselves, or on the konc of a
// receptor table.
void FlattenBetweenPeaks(double* konc, int64_t count);
void FlattenBetweenPeaks(TReceptorArray& profile, int64_t count);

// Values that underflowed below the smallest normal double are no
// concentration: they become 0, so that what the scan finds does not
// depend on the order in which a contribution's factors were multiplied.
void ZeroUnderflowedValues(double* konc, int64_t count);

// One block of the scan's report: what was found where.
struct ScanFinding {
    const char* title = "";  // "Maximális ", "Terhelhetőség alatti ", ...
    double value = 0;
    int64_t distance = 0;
    bool spreads = false;  // the block shows the spreads
    double sy = 0, sz = 0;
};

// Outcome of scanning one profile (konc of profile receptor n at n metres).
struct ImpactScan {
    double cgmax = 0;
    int64_t maxPos = 100000;
    double cga = 0, cgb = 0, cgc = 0;  // thresholds "C", "A", "B"
    bool protectionFound = false;
    int64_t vedotav = 0;
    int64_t dA = 0, dB = 0, dC = 0;
    // The blocks in the order they were found (a new maximum makes the
    // conditions be sought again).
    std::vector<ScanFinding> findings;
    int64_t Distance() const;  // max(dC, dA, dB)
    bool EndsAboveThreshold(double last) const;
};

// Scans the first count points of the profile for limit value L and
// background B; when print is set, writes the blocks of the maximum, the
// protection distance and the three conditions in the order they were
// found (label is "1 órás" or "24 órás").
ImpactScan ScanImpactProfile(const TReceptorArray& profile, int64_t count, double limit,
                             double background, const std::string& label, bool print);
// The same on the profile's values and spreads held in arrays (without
// spreads, null: the findings' spreads are left 0 for the caller to fill).
ImpactScan ScanImpactProfile(const double* konc, const double* sy, const double* sz, int64_t count,
                             double limit, double background, const std::string& label, bool print);
// Writes the blocks of a scan.
void PrintScanFindings(const ImpactScan& scan, const std::string& label);

// The impact area of source s with annual means, into AreaReceptors: the
// circle of radius D (one impact case), or the polygon of its per-case
// distances (several cases; also ImpactPolygon, PolygonEdgeCount).
void ComputeImpactCircle(const forras& s, int64_t distance, TForrasArray& profileSources,
                         bool print);
void ComputeImpactPolygon(const forras& s, TForrasArray& profileSources, bool print);
