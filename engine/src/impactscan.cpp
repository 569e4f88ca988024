// Thresholds and distances of one downwind profile.
#include <algorithm>

#include "console.h"
#include "impact.h"
#include "numtext.h"
#include "runstate.h"

namespace {

// Prints one finding's block; a null receptor leaves out the two spread lines, as for the capacity
// finding.
void PrintBlock(const std::string& title, const std::string& label, double value,
                int64_t distance, const receptor* spreads) {
    OutLn("\t" + title + label + " koncentráció: ");
    if (spreads != nullptr) {
        OutLn("\t\tszigma-y: " + F3(spreads->szgmy) + " m");
        OutLn("\t\tszigma-z: " + F3(spreads->szgmz) + " m");
    }
    OutLn("\t\tkonc.: " + F3(value) + " " + ConcUnit + "/m3");
    OutLn("\t\ttávolság: " + IntText(distance) + " m");
    OutLn();
}

}  // namespace

// The farthest of the C, A and B distances.
int64_t ImpactScan::Distance() const { return std::max({dC, dA, dB}); }

// True while the last point is above the C threshold, or above an A or B threshold that is
// positive.
bool ImpactScan::EndsAboveThreshold(double last) const {
    return last > cga || (last > cgb && cgb > 0) || (last > cgc && cgc > 0);
}

// Each strict peak is joined to the previous one (index 0 at first) by a straight line, in place;
// values beyond the last peak are kept. For 0, 4, 1, 6, 2 the result is 0, 4, 5, 6, 2.
void FlattenBetweenPeaks(TReceptorArray& profile, int64_t count) {
    int64_t peak = 0;
    for (int64_t j = 1; j + 1 < count; ++j) {
        const double here = profile[static_cast<size_t>(j)].konc;
        if (!(here > profile[static_cast<size_t>(j - 1)].konc &&
              here > profile[static_cast<size_t>(j + 1)].konc))
            continue;
        const double from = profile[static_cast<size_t>(peak)].konc;
        for (int64_t m = peak; m <= j; ++m)
            profile[static_cast<size_t>(m)].konc =
                from + static_cast<double>(m - peak) * (here - from) / static_cast<double>(j - peak);
        peak = j;
    }
}

// One pass over the profile. Each new maximum, ties included, sets C to 0.8 of it, A to 0.1 of the
// limit and B to 0.2 of capacity. After the maximum, the first point at or below each threshold
// gives its distance and, when print is set, its block at once.
ImpactScan ScanImpactProfile(const TReceptorArray& profile, int64_t count, double limit,
                             double background, const std::string& label, bool print) {
    ImpactScan s;
    const double capacity = limit - background;
    bool maxReported = false, foundC = false, settledA = false, settledB = false;
    for (int64_t pos = 0; pos < count; ++pos) {
        const receptor& rc = profile[static_cast<size_t>(pos)];
        const double g = rc.konc;
        if (g >= s.cgmax) {  // ties move the maximum forward
            s.cgmax = g;
            s.maxPos = pos;
            s.cga = 0.8 * s.cgmax;
            s.cgb = 0.1 * limit;
            s.cgc = 0.2 * capacity;
            foundC = false;
            settledA = s.cgb > s.cgmax || s.cgb == 0;
            if (settledA) s.dA = 0;
            settledB = s.cgc > s.cgmax || s.cgc == 0;
            if (settledB) s.dB = 0;
        }
        // Points up to the maximum never settle a distance.
        if (pos <= s.maxPos) continue;
        if (!s.protectionFound && s.cgmax >= capacity && g <= capacity) {
            s.protectionFound = true;
            s.vedotav = pos;
            if (print) PrintBlock("Terhelhetőség alatti ", label, g, pos, nullptr);
        }
        if (!maxReported) {
            maxReported = true;
            // The maximum's block shows the spreads of the receptor at its position, not of the
            // current point.
            if (print)
                PrintBlock("Maximális ", label, s.cgmax, s.maxPos,
                           &profile[static_cast<size_t>(s.maxPos)]);
        }
        if (!foundC && g <= s.cga) {
            foundC = true;
            s.dC = pos;
            if (print) PrintBlock("\"C\" feltétel szerinti ", label, g, pos, &rc);
        }
        if (!settledA && g <= s.cgb) {
            settledA = true;
            s.dA = pos;
            if (print) PrintBlock("\"A\" feltétel szerinti ", label, g, pos, &rc);
        }
        if (!settledB && g <= s.cgc) {
            settledB = true;
            s.dB = pos;
            if (print) PrintBlock("\"B\" feltétel szerinti ", label, g, pos, &rc);
        }
    }
    return s;
}
