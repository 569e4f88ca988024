#include "transmission/annualsector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

#include "transmission/annual.h"
#include "prepare/linewindframe.h"
#include "run/runstate.h"
#include "transmission/vecmath.h"
#include "transmission/isatarget.h"

namespace {

using namespace vecmath;

constexpr double kSqrt2Pi = 2.5066282746310002;  // sqrt(2 pi)
constexpr double kTwoPi = 2 * std::numbers::pi;
// Slightly wider than tan 22.5 degrees: a receptor beyond it is surely
// outside the sector, one inside it gets the exact angle test.
const double kSectorSlope = std::tan(22.5 * std::numbers::pi / 180) * (1 + 1e-9);

// Transport distance x' from a line in the wind frame of a sector, as
// LineTransportDistance gives it for the line's frame fields.
inline bool LineDistance(const SectorFrame& f, double x, double y, double& xp) {
    return ShadowDistance(f.ymin, f.ymax, f.xAtYmax, f.onLine, x, y, xp);
}

// ---- the vector code, once per instruction set ----

#define KERNEL_LANES "transmission/annual_lanes.inc"
#include "transmission/kernelwidths.inc"

// Adds the values of n entries to sum.
void Values(const AnnualClassConstants& c, const SectorFrequencies& f,
            const AnnualSectorGeometry::Columns& col, int n, double* sum) {
    AtKernelWidth<width8::Values, width4::Values, width2::Values>(c, f, col, n, sum);
}

// x^b of n entries for the classes of mask.
void Powers(const double* x, const double* exponent, unsigned mask, int n, double* const* out) {
    AtKernelWidth<width8::Powers, width4::Powers, width2::Powers>(x, exponent, mask, n, out);
}

}  // namespace

double SigmaZExponent(double p) { return 1.55 * std::exp(-2.35 * p); }

void AnnualSectorGeometry::Clear() {
    index_.clear();
    x_.clear();
    invR_.clear();
    arc_.clear();
    wUnstable_.clear();
    wNeutral_.clear();
    wOne_.clear();
    shareUnstable_.clear();
    shareNeutral_.clear();
    shareNone_.clear();
    for (std::vector<double>& column : xb_) column.clear();
    sum_.clear();
}

double ApproximateAngle(double dx, double dy) {
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    const double a = std::min(ax, ay) / std::max(ax, ay);
    // atan(a) on [0, 1] within 0.0015 radians (0.09 degrees), in degrees.
    double angle =
        (std::numbers::pi / 4 * a - a * (a - 1) * (0.2447 + 0.0663 * a)) * (180 / std::numbers::pi);
    if (ay > ax) angle = 90 - angle;
    if (dx < 0) angle = 180 - angle;
    return dy < 0 ? -angle : angle;
}

namespace {

// Sector n carries towards the compass bearing 180 + t with t =
// Trunc((n - 1) 22.5), the mathematical angle -90 - t. A receptor at the
// angle a lies phi = a + 90 + t = t - h off its axis, h = -90 - a being its
// bearing below, and is taken while -22.5 <= phi < 22.5: while h lies in
// (t - 22.5, t + 22.5]. These edges fall on half degrees; the bins of h are
// half a degree wide and centred on half degrees, so that a bin holds an
// edge only at its centre and each bin meets two sectors, three at an edge,
// even with the margin that covers the error of the approximate angle.
constexpr int kBinsPerDegree = 2;
constexpr int kBins = 360 * kBinsPerDegree;
constexpr double kMargin = 2 * kCandidateAngleError;
static_assert(kMargin < 0.5 / kBinsPerDegree, "the margin must stay inside a bin");

constexpr std::array<uint32_t, kBins> CandidateBins() {
    std::array<uint32_t, kBins> bins{};
    for (int n = 1; n <= kSectors; ++n) {
        const int t = static_cast<int>((n - 1) * 45) / 2;  // Trunc((n - 1) 22.5)
        for (int b = 0; b < kBins; ++b) {
            // The bin [b - 1/2, b + 1/2) / kBinsPerDegree, as an offset from t
            // brought into [-180, 180).
            double low = (b - 0.5) / kBinsPerDegree - t;
            while (low < -180) low += 360;
            while (low >= 180) low -= 360;
            const double high = low + 1.0 / kBinsPerDegree;
            if (high > -22.5 - kMargin && low <= 22.5 + kMargin) bins[b] |= 1u << n;
        }
    }
    return bins;
}

constexpr std::array<uint32_t, kBins> kCandidateBins = CandidateBins();

}  // namespace

unsigned CandidateSectors(double dx, double dy) {
    if (dx == 0 && dy == 0) return 0;  // x = 0 in every sector
    double h = -ApproximateAngle(dx, dy) - 90;
    if (h < 0) h += 360;
    int bin = static_cast<int>(h * kBinsPerDegree + 0.5);
    if (bin >= kBins) bin -= kBins;
    return kCandidateBins[static_cast<size_t>(bin)];
}

void AnnualSectorGeometry::AppendLineEntry(const SectorFrame& f, double dx, double dy, int64_t j) {
    const double x = dx * f.cosPhi + dy * f.sinPhi;
    const double y = dy * f.cosPhi - dx * f.sinPhi;
    double xp = 0;
    if (!LineDistance(f, x, y, xp)) return;
    index_.push_back(j);
    x_.push_back(xp);
    invR_.push_back(0);
    arc_.push_back(0);
    wUnstable_.push_back(1);
    wNeutral_.push_back(1);
    wOne_.push_back(1);
    shareUnstable_.push_back(0);
    shareNeutral_.push_back(0);
    shareNone_.push_back(0);
}

void AnnualSectorGeometry::Resize(size_t size) {
    index_.resize(size);
    x_.resize(size);
    invR_.resize(size);
    arc_.resize(size);
    wUnstable_.resize(size);
    wNeutral_.resize(size);
    wOne_.resize(size, 1);
    shareUnstable_.resize(size);
    shareNeutral_.resize(size);
    shareNone_.resize(size, 0);
}

// In three passes over the candidates, each a plain loop: the cheap tests,
// then the exact angle of those left, then the sector weights.
void AnnualSectorGeometry::AppendSectorEntries(const forras& s, const SectorFrame& f,
                                               const TReceptorArray& receptors,
                                               const std::vector<int64_t>& candidates) {
    const size_t begin = index_.size();
    Resize(begin + candidates.size());
    size_t end = begin;
    for (const int64_t j : candidates) {
        const receptor& rc = receptors[static_cast<size_t>(j)];
        const double dx = rc.x - s.EOVx;
        const double dy = rc.y - s.EOVy;
        const double x = dx * f.cosPhi + dy * f.sinPhi;
        const double y = dy * f.cosPhi - dx * f.sinPhi;
        // No contribution upwind or exactly beside; beyond the slope surely
        // outside the sector.
        if (x <= 0 || std::fabs(y) > x * kSectorSlope) continue;
        index_[end] = j;
        x_[end] = x;
        arc_[end] = y;  // the crosswind offset until the angle is taken
        ++end;
    }
    size_t kept = begin;
    for (size_t k = begin; k < end; ++k) {
        const double x = x_[k], y = arc_[k];
        double arc = 1;
        if (y != 0) {
            const double phi = std::atan2(y, x) * 180 / std::numbers::pi;
            if (phi < -22.5 || phi >= 22.5) continue;
            arc = (22.5 - std::fabs(phi)) / 22.5;
        }
        index_[kept] = index_[k];
        x_[kept] = x;
        arc_[kept] = arc;
        invR_[kept] = 1 / std::sqrt(x * x + y * y);
        ++kept;
    }
    for (size_t k = begin; k < kept; ++k) {
        const double wUnstable = SectorWeight(x_[k], 1);
        const double wNeutral = SectorWeight(x_[k], 4);
        wUnstable_[k] = wUnstable;
        wNeutral_[k] = wNeutral;
        shareUnstable_[k] = (1 - wUnstable) / 2;
        shareNeutral_[k] = (1 - wNeutral) / 2;
    }
    Resize(kept);
}

void AnnualSectorGeometry::CloseRange(Range& range, unsigned classMask) {
    range.end = index_.size();
    if (range.end > range.begin) {
        const size_t last = range.end - 1;
        while ((index_.size() - range.begin) % kVecPad != 0) {
            index_.push_back(-1);
            x_.push_back(x_[last]);
            invR_.push_back(invR_[last]);
            arc_.push_back(arc_[last]);
            wUnstable_.push_back(wUnstable_[last]);
            wNeutral_.push_back(wNeutral_[last]);
            wOne_.push_back(wOne_[last]);
            shareUnstable_.push_back(shareUnstable_[last]);
            shareNeutral_.push_back(shareNeutral_[last]);
            shareNone_.push_back(shareNone_[last]);
        }
    }
    range.padEnd = index_.size();
    sum_.resize(range.padEnd, 0.0);
    const int n = static_cast<int>(range.padEnd - range.begin);
    double exponent[kStabilityClasses + 1] = {};
    double* out[kStabilityClasses + 1] = {};
    for (int m = 1; m <= kStabilityClasses; ++m) {
        std::vector<double>& column = xb_[static_cast<size_t>(m)];
        column.resize(range.padEnd);
        exponent[m] = SigmaZExponent(kStabilityClassP[m]);
        out[m] = column.data() + range.begin;
    }
    if (n > 0) Powers(x_.data() + range.begin, exponent, classMask, n, out);
}

void AnnualSectorGeometry::AppendSectors(const forras& s, const Frames& frames,
                                         const ClassMasks& classMasks,
                                         const TReceptorArray& receptors, int64_t from, int64_t to,
                                         Ranges& ranges) {
    from = std::max<int64_t>(from, 0);
    const bool line = s.tipus == SourceKind::Line;
    unsigned wanted = 0;
    for (int n = 1; n <= kSectors; ++n)
        if (classMasks[n] != 0) wanted |= 1u << n;
    // A line's wind shadow does not follow the receptor's angle: every
    // receptor is tested in every sector. Any other source reaches a
    // receptor only in the sectors around its angle.
    if (!line) {
        for (std::vector<int64_t>& c : candidates_) c.clear();
        for (int64_t j = from; j < to; ++j) {
            const receptor& rc = receptors[static_cast<size_t>(j)];
            unsigned mask = CandidateSectors(rc.x - s.EOVx, rc.y - s.EOVy) & wanted;
            while (mask != 0) {
                const int n = std::countr_zero(mask);
                candidates_[static_cast<size_t>(n)].push_back(j);
                mask &= mask - 1;
            }
        }
    }
    for (int n = 1; n <= kSectors; ++n) {
        Range& range = ranges[static_cast<size_t>(n)];
        range = Range{};
        if (classMasks[n] == 0) continue;
        const SectorFrame& f = frames[static_cast<size_t>(n)];
        range.begin = index_.size();
        if (line) {
            for (int64_t j = from; j < to; ++j) {
                const receptor& rc = receptors[static_cast<size_t>(j)];
                AppendLineEntry(f, rc.x - s.EOVx, rc.y - s.EOVy, j);
            }
        } else {
            AppendSectorEntries(s, f, receptors, candidates_[static_cast<size_t>(n)]);
        }
        CloseRange(range, classMasks[n]);
    }
}

AnnualSectorGeometry::Columns AnnualSectorGeometry::ColumnsFor(size_t from,
                                                               int stabilityClass) const {
    const bool unstable = stabilityClass <= 3, neutral = stabilityClass == 4;
    const std::vector<double>& w = unstable ? wUnstable_ : (neutral ? wNeutral_ : wOne_);
    const std::vector<double>& share =
        unstable ? shareUnstable_ : (neutral ? shareNeutral_ : shareNone_);
    return {x_.data() + from,    invR_.data() + from,
            arc_.data() + from,  w.data() + from,
            share.data() + from, xb_[static_cast<size_t>(stabilityClass)].data() + from};
}

void AnnualSectorGeometry::Evaluate(const AnnualClassConstants& c, const SectorFrequencies& f,
                                    size_t from, size_t to) {
    if (to > from)
        Values(c, f, ColumnsFor(from, c.stabilityClass), static_cast<int>(to - from),
               sum_.data() + from);
}

void AnnualSectorGeometry::ClearSums() { std::fill(sum_.begin(), sum_.end(), 0.0); }

void AnnualSectorGeometry::AddSums(TReceptorArray& receptors, double& largest) const {
    double reached = largest;
    for (size_t k = 0; k < index_.size(); ++k) {
        if (index_[k] < 0) continue;
        double& konc = receptors[static_cast<size_t>(index_[k])].konc;
        konc += sum_[k];
        if (konc > reached) reached = konc;
    }
    largest = reached;
}

double AnnualSectorGeometry::Contribution(const AnnualClassConstants& c, const SectorFrequencies& f,
                                          size_t k) const {
    double value = 0;
    Values(c, f, ColumnsFor(k, c.stabilityClass), 1, &value);
    return value;
}

size_t AnnualSectorGeometry::FirstAtOrAfter(const Range& r, int64_t j) const {
    const auto first = index_.begin() + static_cast<std::ptrdiff_t>(r.begin);
    const auto last = index_.begin() + static_cast<std::ptrdiff_t>(r.end);
    return static_cast<size_t>(std::lower_bound(first, last, j) - index_.begin());
}
