// Thresholds and distances of one downwind profile.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "results/console.h"
#include "impact/impact.h"
#include "base/numtext.h"
#include "run/runstate.h"
#include "transmission/vecmath.h"
#include "transmission/isatarget.h"

namespace {

#define KERNEL_LANES "impact/impactscan_lanes.inc"
#include "transmission/kernelwidths.inc"

// The scan resumes at the returned index and treats count as the end of the profile.
int64_t FirstOutside(const double* v, int64_t from, int64_t count, double below, double above) {
    return AtKernelWidth<width8::FirstOutside, width4::FirstOutside, width2::FirstOutside>(
        v, from, count, below, above);
}

// The spreads are printed only for findings that carry them; the value is in the run's unit per
// cubic metre, the distance in metres.
void PrintBlock(const ScanFinding& f, const std::string& label) {
    OutLn("\t" + std::string(f.title) + label + " koncentráció: ");
    if (f.spreads) {
        OutLn("\t\tszigma-y: " + F3(f.sy) + " m");
        OutLn("\t\tszigma-z: " + F3(f.sz) + " m");
    }
    OutLn("\t\tkonc.: " + F3(f.value) + " " + TheRun.ConcUnit + "/m3");
    OutLn("\t\ttávolság: " + IntText(f.distance) + " m");
    OutLn();
}

}  // namespace

// The impact distance is the farthest of the C, A and B distances.
int64_t ImpactScan::Distance() const { return std::max({dC, dA, dB}); }

// A and B count only when positive, so a zero limit or capacity never keeps the profile open; with
// cga 8 a last value of 9 gives true.
bool ImpactScan::EndsAboveThreshold(double last) const {
    return last > cga || (last > cgb && cgb > 0) || (last > cgc && cgc > 0);
}

// Joins each strict peak to the previous one, index 0 at first, by a straight line; points after
// the last peak stay as they are. For 0, 4, 1, 6, 2 the result is 0, 4, 5, 6, 2.
void FlattenBetweenPeaks(double* konc, int64_t count) {
    int64_t peak = 0;
    for (int64_t j = 1; j + 1 < count; ++j) {
        const double here = konc[j];
        if (!(here > konc[j - 1] && here > konc[j + 1])) continue;
        const double from = konc[peak];
        for (int64_t m = peak; m <= j; ++m)
            konc[m] = from +
                      static_cast<double>(m - peak) * (here - from) / static_cast<double>(j - peak);
        peak = j;
    }
}

void FlattenBetweenPeaks(TReceptorArray& profile, int64_t count) {
    std::vector<double> konc(static_cast<size_t>(count));
    for (int64_t n = 0; n < count; ++n)
        konc[static_cast<size_t>(n)] = profile[static_cast<size_t>(n)].konc;
    FlattenBetweenPeaks(konc.data(), count);
    for (int64_t n = 0; n < count; ++n)
        profile[static_cast<size_t>(n)].konc = konc[static_cast<size_t>(n)];
}

// Subnormal values and negative zero become plus zero; a NaN fails the comparison and stays.
void ZeroUnderflowedValues(double* konc, int64_t count) {
    // A plain select, which the compiler runs on vectors.
    constexpr double smallest = std::numeric_limits<double>::min();
    for (int64_t n = 0; n < count; ++n) konc[n] = std::fabs(konc[n]) < smallest ? 0.0 : konc[n];
}

void PrintScanFindings(const ImpactScan& scan, const std::string& label) {
    for (const ScanFinding& f : scan.findings) PrintBlock(f, label);
}

ImpactScan ScanImpactProfile(const double* konc, const double* sy, const double* sz, int64_t count,
                             double limit, double background, const std::string& label,
                             bool print) {
    ImpactScan s;
    const double capacity = limit - background;
    const auto found = [&](const char* title, double value, int64_t pos, bool spreads) {
        // Without sy both spreads are recorded as 0.
        const bool kept = spreads && sy != nullptr;
        s.findings.push_back(
            {title, value, pos, spreads, kept ? sy[pos] : 0.0, kept ? sz[pos] : 0.0});
    };
    bool maxReported = false, foundC = false, settledA = false, settledB = false;
    for (int64_t pos = 0; pos < count; ++pos) {
        // Between two findings a point changes nothing: it is no new maximum
        // and above every threshold still sought. Those points are passed
        // over in a tight loop.
        if (pos > s.maxPos && maxReported) {
            double sought = -std::numeric_limits<double>::infinity();
            if (!s.protectionFound && s.cgmax >= capacity) sought = std::max(sought, capacity);
            if (!foundC) sought = std::max(sought, s.cga);
            if (!settledA) sought = std::max(sought, s.cgb);
            if (!settledB) sought = std::max(sought, s.cgc);
            pos = FirstOutside(konc, pos, count, sought, s.cgmax);
            if (pos == count) break;
        }
        const double g = konc[pos];
        if (g >= s.cgmax) {  // ties move the maximum forward
            s.cgmax = g;
            s.maxPos = pos;
            // A higher maximum later resets the thresholds and reopens the searches.
            s.cga = 0.8 * s.cgmax;
            s.cgb = 0.1 * limit;
            s.cgc = 0.2 * capacity;
            foundC = false;
            // A threshold above the maximum, or zero, is settled at distance 0 at once: limit 100
            // and maximum 7 give cgb 10, so A is settled.
            settledA = s.cgb > s.cgmax || s.cgb == 0;
            if (settledA) s.dA = 0;
            settledB = s.cgc > s.cgmax || s.cgc == 0;
            if (settledB) s.dB = 0;
        }
        // Every distance lies on the falling side, past the maximum.
        if (pos <= s.maxPos) continue;
        if (!s.protectionFound && s.cgmax >= capacity && g <= capacity) {
            s.protectionFound = true;
            s.vedotav = pos;
            found("Terhelhetőség alatti ", g, pos, false);
        }
        if (!maxReported) {
            maxReported = true;
            // The maximum is reported at the first point past it, with its own position's spreads.
            found("Maximális ", s.cgmax, s.maxPos, true);
        }
        if (!foundC && g <= s.cga) {
            foundC = true;
            s.dC = pos;
            found("\"C\" feltétel szerinti ", g, pos, true);
        }
        if (!settledA && g <= s.cgb) {
            settledA = true;
            s.dA = pos;
            found("\"A\" feltétel szerinti ", g, pos, true);
        }
        if (!settledB && g <= s.cgc) {
            settledB = true;
            s.dB = pos;
            found("\"B\" feltétel szerinti ", g, pos, true);
        }
    }
    if (print) PrintScanFindings(s, label);
    return s;
}

ImpactScan ScanImpactProfile(const TReceptorArray& profile, int64_t count, double limit,
                             double background, const std::string& label, bool print) {
    std::vector<double> konc, sy, sz;
    for (int64_t n = 0; n < count; ++n) {
        const receptor& r = profile[static_cast<size_t>(n)];
        konc.push_back(r.konc);
        sy.push_back(r.szgmy);
        sz.push_back(r.szgmz);
    }
    return ScanImpactProfile(konc.data(), sy.data(), sz.data(), count, limit, background, label,
                             print);
}
