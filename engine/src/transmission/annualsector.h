// The receptors that one source reaches in one sector of the annual table,
// with the geometry that its 54 wind and stability classes share, and the
// evaluation of one class and sector over them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "run/records.h"

// Constants of one source for one wind class l and stability class m, taken
// after the plume rise of that class.
struct AnnualClassConstants {
    bool line = false;
    int stabilityClass = 1;
    double K = 0;         // T p^1.3 0.38 (8.7 - ln r): sigma-z = K x^b (+ szigz0)
    double s0sq = 0;      // szigz0^2
    double below = 0;     // CurrentLevel - H_eff
    double above = 0;     // CurrentLevel + H_eff
    double emission = 0;  // emisszio
    double meanWind = 0;  // atl_szelseb
    // 16 E / (sqrt(2 pi) u 2 pi): the plume spread over the arc 2 pi r / 16,
    // with the unit factor; times w / (r sigma-z) at a receptor.
    double pointFactor = 0;
    double lineFactor = 0;     // sqrt(2/pi) E / (|sin alfa| 2 u): line sources
    double decayPerMetre = 0;  // both half-lives set: 0.693/u (1/tsz12 + 1/ta12)
    double unit = 1;           // 1000 from mg to µg, 1 for odour units
};

// Frequencies of one class and sector in parts of one: the sector's own and
// those of its two neighbours.
struct SectorFrequencies {
    double own = 0, previous = 0, next = 0;
};

// The wind frame of one sector for one source: its transport direction
// and, for a line source, the wind shadow of the line in that frame (the
// fields SetLineWindFrame would set).
struct SectorFrame {
    double cosPhi = 1, sinPhi = 0;
    double ymin = 0, ymax = 0;  // ter_ymin, ter_ymax
    double xAtYmax = 0;         // ter_x_ymax
    double onLine = 0;          // OnLineTolerance
};

// Receptor entries of the sectors of one source, stored column-wise. The
// entries of a sector are in ascending receptor order. The contributions
// of the source's classes and sectors are summed per entry, on vectors of
// entries with the engine's own exponential (vecmath.h), and added to the
// receptors once, at the end of the source; an entry's sum does not depend
// on its neighbours.
class AnnualSectorGeometry {
public:
    // A sector's entries [begin, end); up to padEnd follow copies of the last
    // one, so that the sector fills whole vectors of the widest width.
    struct Range {
        size_t begin = 0, end = 0, padEnd = 0;
    };

    // Forgets every entry (the storage is kept for the next source).
    void Clear();
    size_t Size() const { return index_.size(); }

    using Ranges = std::array<Range, kSectors + 1>;
    using Frames = std::array<SectorFrame, kSectors + 1>;
    using ClassMasks = std::array<unsigned, kSectors + 1>;

    // Appends, sector by sector, the receptors [from, to) that source s
    // reaches in every sector n whose classMasks[n] is not 0, with the wind
    // frames of the sectors: for a line source those in its wind shadow, for
    // any other source those with x > 0 inside the 45-degree sector. x^b is
    // stored for the stability classes whose bit (1 << m) is set in
    // classMasks[n]. A sector that is not computed gets an empty range.
    void AppendSectors(const forras& s, const Frames& frames, const ClassMasks& classMasks,
                       const TReceptorArray& receptors, int64_t from, int64_t to, Ranges& ranges);

    // Adds the contribution of one class and sector to the sums of the
    // entries in [from, to) (to may be a range's padEnd).
    void Evaluate(const AnnualClassConstants& c, const SectorFrequencies& f, size_t from,
                  size_t to);
    // Sets every sum back to 0.
    void ClearSums();
    // Adds the sums to the receptors' konc, entry by entry (the padding
    // left out), keeping the largest konc reached in largest.
    void AddSums(TReceptorArray& receptors, double& largest) const;
    // The contribution at one entry, for locating a floating-point fault:
    // the same number Evaluate adds.
    double Contribution(const AnnualClassConstants& c, const SectorFrequencies& f, size_t k) const;

    // First entry of [r.begin, r.end) whose receptor index is at least j.
    size_t FirstAtOrAfter(const Range& r, int64_t j) const;
    int64_t ReceptorOf(size_t k) const { return index_[k]; }

    // The columns of entries from `from` on for the vector code.
    struct Columns {
        const double *x, *invR, *arc, *w, *share, *xb;
    };
    Columns ColumnsFor(size_t from, int stabilityClass) const;

private:
    // Entry of receptor j, (dx, dy) from a line source's midpoint, when it
    // lies in the line's wind shadow in the sector of frame f.
    void AppendLineEntry(const SectorFrame& f, double dx, double dy, int64_t j);
    // Entries of the candidates that source s (not a line) reaches inside the
    // 45-degree sector of frame f.
    void AppendSectorEntries(const forras& s, const SectorFrame& f, const TReceptorArray& receptors,
                             const std::vector<int64_t>& candidates);
    // Sets the number of entries (new ones undefined but for the constant
    // columns).
    void Resize(size_t size);
    // The padding and the powers of the entries from range.begin on.
    void CloseRange(Range& range, unsigned classMask);

    // Receptors of a block that may lie in each sector, by their angle.
    std::array<std::vector<int64_t>, kSectors + 1> candidates_;
    std::vector<int64_t> index_;  // receptor; -1 for padding
    std::vector<double> x_;       // downwind distance (x' of a line)
    std::vector<double> invR_;    // 1 / distance from the source (not for lines)
    std::vector<double> arc_;     // (22.5 - |phi|) / 22.5 (not for lines)
    // Sector weights w and neighbour shares (1 - w) / 2 at x: classes 1-3,
    // class 4, classes 5-6.
    std::vector<double> wUnstable_, wNeutral_, wOne_;
    std::vector<double> shareUnstable_, shareNeutral_, shareNone_;
    std::array<std::vector<double>, kStabilityClasses + 1> xb_;  // x^b per class (1..6)
    std::vector<double> sum_;                                    // the source's sum so far
};

// x^b exponent of the vertical spread for stability exponent p.
double SigmaZExponent(double p);

// The sectors (bit n for sector n = 1..16) that may hold a receptor lying
// (dx, dy) from a source: from an approximate angle with a margin, so they
// include every sector that the exact test takes, and one more near the
// edges of the sectors. None for a receptor on the source itself.
unsigned CandidateSectors(double dx, double dy);

// The angle (mathematical, degrees, in [-180, 180]) of (dx, dy) within
// kCandidateAngleError; not both 0.
double ApproximateAngle(double dx, double dy);
inline constexpr double kCandidateAngleError = 0.1;
