/*
 * Builds, for one source and one transport direction, column arrays of per-receptor geometry and
 * evaluates the annual plume over them with vector kernels. Append rotates each receptor into the
 * sector frame, keeps only those the plume can reach, stores their distance, inverse radius, arc
 * and spread weights, pads the new range and fills the x^b columns. Evaluate adds one stability
 * class's values into sum_ over a span of entries, and AddSums then adds every sum to its
 * receptor's konc. Several ranges may be appended after one Clear.
 */
#include "annualsector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "annual.h"
#include "runstate.h"
#include "vecmath.h"
#include "isatarget.h"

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
    // A receptor outside the line's cross-wind span [ymin, ymax] is rejected; otherwise x is moved
    // back by the line's own x at that y, the line running straight from the origin to (xAtYmax,
    // ymax). Example: ymax 100, xAtYmax 50, receptor x 80, y 40 gives xp = 80 - 40 / 2 = 60.
    xp = x;
    if (y < f.ymin || y > f.ymax) return false;
    if (f.xAtYmax != 0 && f.ymax != 0) xp = x - y / (f.ymax / f.xAtYmax);
    return xp >= 0;
}

// ---- the vector code, once per instruction set ----

ISA_TARGET_BEGIN("avx512f")
namespace width8 {
#include "vecmath_core.inc"
#include "annual_lanes.inc"
// The same included lane code is compiled in three namespaces: this one for AVX-512, the next for
// AVX2 and width2 for the baseline instruction set, so one binary carries 8-, 4- and 2-lane
// kernels.
void Values(const AnnualClassConstants& c, const SectorFrequencies& f,
            const AnnualSectorGeometry::Columns& col, int n, double* sum) {
    ValuesAtWidth<Lanes<8>::D>(c, f, col, n, sum);
}
void Powers(const double* x, const double* e, unsigned mask, int n, double* const* out) {
    PowersAtWidth<Lanes<8>::D>(x, e, mask, n, out);
}
}  // namespace width8
ISA_TARGET_END

ISA_TARGET_BEGIN("avx2")
namespace width4 {
#include "vecmath_core.inc"
#include "annual_lanes.inc"
void Values(const AnnualClassConstants& c, const SectorFrequencies& f,
            const AnnualSectorGeometry::Columns& col, int n, double* sum) {
    ValuesAtWidth<Lanes<4>::D>(c, f, col, n, sum);
}
void Powers(const double* x, const double* e, unsigned mask, int n, double* const* out) {
    PowersAtWidth<Lanes<4>::D>(x, e, mask, n, out);
}
}  // namespace width4
ISA_TARGET_END

namespace width2 {
#include "vecmath_core.inc"
#include "annual_lanes.inc"
void Values(const AnnualClassConstants& c, const SectorFrequencies& f,
            const AnnualSectorGeometry::Columns& col, int n, double* sum) {
    ValuesAtWidth<Lanes<2>::D>(c, f, col, n, sum);
}
void Powers(const double* x, const double* e, unsigned mask, int n, double* const* out) {
    PowersAtWidth<Lanes<2>::D>(x, e, mask, n, out);
}
}  // namespace width2

// Adds the values of n entries to sum.
void Values(const AnnualClassConstants& c, const SectorFrequencies& f,
            const AnnualSectorGeometry::Columns& col, int n, double* sum) {
    // The lane count is asked on each call; any answer other than 8 or 4 takes the 2-lane code,
    // which needs no extra instruction set.
    switch (KernelLanes()) {
        case 8:
            width8::Values(c, f, col, n, sum);
            break;
        case 4:
            width4::Values(c, f, col, n, sum);
            break;
        default:
            width2::Values(c, f, col, n, sum);
            break;
    }
}

// x^b of n entries for the classes of mask.
void Powers(const double* x, const double* exponent, unsigned mask, int n, double* const* out) {
    switch (KernelLanes()) {
        case 8:
            width8::Powers(x, exponent, mask, n, out);
            break;
        case 4:
            width4::Powers(x, exponent, mask, n, out);
            break;
        default:
            width2::Powers(x, exponent, mask, n, out);
            break;
    }
}

}  // namespace

// Exponent b of the sigma-z power law for stability exponent p; class 4 (p 0.27) gives 1.55 *
// exp(-0.6345), about 0.822.
double SigmaZExponent(double p) { return 1.55 * std::exp(-2.35 * p); }

// Empties every column, sum_ included, so the next Append starts at entry 0; vector clear keeps
// the capacity, so reuse does not reallocate.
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

AnnualSectorGeometry::Range AnnualSectorGeometry::Append(const forras& s, const SectorFrame& f,
                                                         const TReceptorArray& receptors,
                                                         int64_t from, int64_t to,
                                                         unsigned classMask) {
    Range range;
    range.begin = index_.size();
    const bool line = s.tipus == "vonal";
    for (int64_t j = std::max<int64_t>(from, 0); j < to; ++j) {
        const receptor& rc = receptors[static_cast<size_t>(j)];
        const double dx = rc.x - s.EOVx;
        const double dy = rc.y - s.EOVy;
        // Rotation into the sector frame: x along the transport direction, y across it. With
        // cosPhi 0 and sinPhi 1, an offset of dx 0, dy 100 becomes x 100, y 0.
        double x = dx * f.cosPhi + dy * f.sinPhi;
        const double y = dy * f.cosPhi - dx * f.sinPhi;
        double invR = 0, arc = 0, wUnstable = 1, wNeutral = 1;
        if (line) {
            double xp = 0;
            if (!LineDistance(f, x, y, xp)) continue;
            x = xp;
        } else {
            if (x <= 0) continue;  // no contribution upwind or exactly beside
            if (y != 0) {
                // A cheap slope test first: at x 100, a receptor with |y| 42 exceeds 100 * 0.4142
                // and is dropped without atan2.
                if (std::fabs(y) > x * kSectorSlope) continue;
                const double phi = std::atan2(y, x) * 180 / std::numbers::pi;
                // Half-open at the edges: -22.5 degrees belongs to this sector and +22.5 to the
                // neighbour, so a receptor on a border is counted once.
                if (phi < -22.5 || phi >= 22.5) continue;
                // The arc weight falls linearly from 1 on the axis to 0 at the edge: phi 11.25
                // gives 0.5.
                arc = (22.5 - std::fabs(phi)) / 22.5;
            } else {
                arc = 1;
            }
            invR = 1 / std::sqrt(x * x + y * y);
            // Only classes 1 and 4 get weights; ColumnsFor serves classes 1-3 from the first,
            // class 4 from the second and classes 5-6 from wOne.
            wUnstable = SectorWeight(x, 1);
            wNeutral = SectorWeight(x, 4);
        }
        index_.push_back(j);
        x_.push_back(x);
        invR_.push_back(invR);
        arc_.push_back(arc);
        wUnstable_.push_back(wUnstable);
        wNeutral_.push_back(wNeutral);
        wOne_.push_back(1);
        shareUnstable_.push_back((1 - wUnstable) / 2);
        shareNeutral_.push_back((1 - wNeutral) / 2);
        shareNone_.push_back(0);
    }
    range.end = index_.size();
    if (range.end > range.begin) {
        const size_t last = range.end - 1;
        // A non-empty range is padded to a multiple of kVecPad with copies of its last entry under
        // index -1, so the kernels run whole vectors on finite values; AddSums skips index -1.
        // Example: 13 entries with kVecPad 4 get three copies, padEnd = begin + 16. An empty range
        // gets none.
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
    // Every class column is sized to padEnd, also for classes outside classMask, so ColumnsFor can
    // point into any of them.
    for (int m = 1; m <= kStabilityClasses; ++m) {
        std::vector<double>& column = xb_[static_cast<size_t>(m)];
        column.resize(range.padEnd);
        exponent[m] = SigmaZExponent(kStabilityClassP[m]);
        out[m] = column.data() + range.begin;
    }
    if (n > 0) Powers(x_.data() + range.begin, exponent, classMask, n, out);
    return range;
}

AnnualSectorGeometry::Columns AnnualSectorGeometry::ColumnsFor(size_t from,
                                                               int stabilityClass) const {
    const bool unstable = stabilityClass <= 3, neutral = stabilityClass == 4;
    const std::vector<double>& w = unstable ? wUnstable_ : (neutral ? wNeutral_ : wOne_);
    const std::vector<double>& share =
        unstable ? shareUnstable_ : (neutral ? shareNeutral_ : shareNone_);
    return {x_.data() + from,   invR_.data() + from,  arc_.data() + from,
            w.data() + from,    share.data() + from,  xb_[static_cast<size_t>(stabilityClass)].data() + from};
}

void AnnualSectorGeometry::Evaluate(const AnnualClassConstants& c, const SectorFrequencies& f,
                                    size_t from, size_t to) {
    if (to > from)
        Values(c, f, ColumnsFor(from, c.stabilityClass), static_cast<int>(to - from),
               sum_.data() + from);
}

void AnnualSectorGeometry::ClearSums() { std::fill(sum_.begin(), sum_.end(), 0.0); }

// Covers every range appended since Clear and only raises largest, to the biggest konc reached.
// Sums are not cleared here, so a second call without ClearSums adds them again.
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

double AnnualSectorGeometry::Contribution(const AnnualClassConstants& c,
                                          const SectorFrequencies& f, size_t k) const {
    double value = 0;
    Values(c, f, ColumnsFor(k, c.stabilityClass), 1, &value);
    return value;
}

// Binary search over the real entries of r, which ascend because Append pushes receptors in order;
// padding lies past r.end. Entries 3, 7, 9 and j 5 give the position of 7; a j past all of them
// gives r.end.
size_t AnnualSectorGeometry::FirstAtOrAfter(const Range& r, int64_t j) const {
    const auto first = index_.begin() + static_cast<std::ptrdiff_t>(r.begin);
    const auto last = index_.begin() + static_cast<std::ptrdiff_t>(r.end);
    return static_cast<size_t>(std::lower_bound(first, last, j) - index_.begin());
}
