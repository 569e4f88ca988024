#include "annualsector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "annual.h"
#include "runstate.h"
#include "vecmath.h"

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
    xp = x;
    if (y < f.ymin || y > f.ymax) return false;
    if (f.xAtYmax != 0 && f.ymax != 0) xp = x - y / (f.ymax / f.xAtYmax);
    return xp >= 0;
}

template <class D>
VECMATH_INLINE D Sqrt(D v) {
    D r;
    for (int k = 0; k < kCount<D>; ++k) r[k] = __builtin_sqrt(v[k]);
    return r;
}

// Values of n entries (a multiple of the lane count) from the columns,
// added to sum.
template <class D>
VECMATH_INLINE void ValueLanes(const AnnualClassConstants& c, const SectorFrequencies& f,
                               const AnnualSectorGeometry::Columns& col, int n, double* sum) {
    const bool ground = c.below == -c.above;
    const double neighbours = f.previous + f.next;
    for (int i = 0; i < n; i += kCount<D>) {
        const D t = c.K * Load<D>(col.xb + i);
        const D isz = 1 / Sqrt(t * t + c.s0sq);
        // The two reflection terms; at ground level both are the same number.
        const D b = c.above * isz;
        D terms;
        if (ground) {
            terms = 2 * Exp(-0.5 * (b * b));
        } else {
            const D a = c.below * isz;
            terms = Exp(-0.5 * (a * a)) + Exp(-0.5 * (b * b));
        }
        D conc = c.line ? c.lineFactor * isz * terms
                        : c.pointFactor * Load<D>(col.w + i) * Load<D>(col.invR + i) * isz * terms;
        if (c.decayPerMetre != 0) conc = conc * Exp(-Load<D>(col.x + i) * c.decayPerMetre);
        const D value = c.line ? f.own * conc
                               : conc * (f.own + Load<D>(col.share + i) * neighbours) *
                                     Load<D>(col.arc + i);
        Store(sum + i, Load<D>(sum + i) + value);
    }
}

// x^b = e^(b ln x) of n entries (a multiple of the lane count) for every
// class whose bit is set in mask; 0 for x = 0.
template <class D>
VECMATH_INLINE void PowerLanes(const double* x, const double* exponent, unsigned mask, int n,
                               double* const* out) {
    for (int i = 0; i < n; i += kCount<D>) {
        const D v = Load<D>(x + i);
        const Mask<D> positive = v > 0;
        const D lx = Log(positive ? v : Splat<D>(1));
        for (int m = 1; m <= kStabilityClasses; ++m)
            if ((mask >> m) & 1u) Store(out[m] + i, positive ? Exp(exponent[m] * lx) : Splat<D>(0));
    }
}

// The tail of a column run: its last entry repeated up to a full vector, so
// that the padding lanes compute what a real entry does.
struct PaddedTail {
    alignas(64) double x[kVecPad], invR[kVecPad], arc[kVecPad], w[kVecPad], share[kVecPad],
        xb[kVecPad];
    AnnualSectorGeometry::Columns Fill(const AnnualSectorGeometry::Columns& col, int n) {
        for (int k = 0; k < kVecPad; ++k) {
            const int from = std::min(k, n - 1);
            x[k] = col.x[from];
            invR[k] = col.invR[from];
            arc[k] = col.arc[from];
            w[k] = col.w[from];
            share[k] = col.share[from];
            xb[k] = col.xb[from];
        }
        return {x, invR, arc, w, share, xb};
    }
};

template <class D>
VECMATH_INLINE void ValuesAtWidth(const AnnualClassConstants& c, const SectorFrequencies& f,
                                  const AnnualSectorGeometry::Columns& col, int n, double* sum) {
    const int full = n / kVecPad * kVecPad;
    ValueLanes<D>(c, f, col, full, sum);
    if (full == n) return;
    PaddedTail tail;
    const AnnualSectorGeometry::Columns rest{col.x + full,   col.invR + full,  col.arc + full,
                                             col.w + full,   col.share + full, col.xb + full};
    alignas(64) double values[kVecPad] = {};
    ValueLanes<D>(c, f, tail.Fill(rest, n - full), kVecPad, values);
    for (int k = 0; k < n - full; ++k) sum[full + k] += values[k];
}

template <class D>
VECMATH_INLINE void PowersAtWidth(const double* x, const double* exponent, unsigned mask, int n,
                                  double* const* out) {
    const int full = n / kVecPad * kVecPad;
    PowerLanes<D>(x, exponent, mask, full, out);
    if (full == n) return;
    alignas(64) double in[kVecPad];
    alignas(64) double values[kStabilityClasses + 1][kVecPad];
    double* rest[kStabilityClasses + 1];
    for (int m = 0; m <= kStabilityClasses; ++m) rest[m] = values[m];
    for (int k = 0; k < kVecPad; ++k) in[k] = x[full + std::min(k, n - full - 1)];
    PowerLanes<D>(in, exponent, mask, kVecPad, rest);
    for (int m = 1; m <= kStabilityClasses; ++m)
        if ((mask >> m) & 1u) std::copy(values[m], values[m] + (n - full), out[m] + full);
}

__attribute__((target("avx512f"))) void Values8(const AnnualClassConstants& c,
                                                const SectorFrequencies& f,
                                                const AnnualSectorGeometry::Columns& col, int n,
                                                double* sum) {
    ValuesAtWidth<Lanes<8>::D>(c, f, col, n, sum);
}
__attribute__((target("avx2"))) void Values4(const AnnualClassConstants& c,
                                             const SectorFrequencies& f,
                                             const AnnualSectorGeometry::Columns& col, int n,
                                             double* sum) {
    ValuesAtWidth<Lanes<4>::D>(c, f, col, n, sum);
}
void Values2(const AnnualClassConstants& c, const SectorFrequencies& f,
             const AnnualSectorGeometry::Columns& col, int n, double* sum) {
    ValuesAtWidth<Lanes<2>::D>(c, f, col, n, sum);
}

// Adds the values of n entries to sum.
void Values(const AnnualClassConstants& c, const SectorFrequencies& f,
            const AnnualSectorGeometry::Columns& col, int n, double* sum) {
    switch (KernelLanes()) {
        case 8:
            Values8(c, f, col, n, sum);
            break;
        case 4:
            Values4(c, f, col, n, sum);
            break;
        default:
            Values2(c, f, col, n, sum);
            break;
    }
}

__attribute__((target("avx512f"))) void Powers8(const double* x, const double* e, unsigned mask,
                                                int n, double* const* out) {
    PowersAtWidth<Lanes<8>::D>(x, e, mask, n, out);
}
__attribute__((target("avx2"))) void Powers4(const double* x, const double* e, unsigned mask,
                                             int n, double* const* out) {
    PowersAtWidth<Lanes<4>::D>(x, e, mask, n, out);
}
void Powers2(const double* x, const double* e, unsigned mask, int n, double* const* out) {
    PowersAtWidth<Lanes<2>::D>(x, e, mask, n, out);
}

void Powers(const double* x, const double* exponent, unsigned mask, int n, double* const* out) {
    switch (KernelLanes()) {
        case 8:
            Powers8(x, exponent, mask, n, out);
            break;
        case 4:
            Powers4(x, exponent, mask, n, out);
            break;
        default:
            Powers2(x, exponent, mask, n, out);
            break;
    }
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
                if (std::fabs(y) > x * kSectorSlope) continue;
                const double phi = std::atan2(y, x) * 180 / std::numbers::pi;
                if (phi < -22.5 || phi >= 22.5) continue;
                arc = (22.5 - std::fabs(phi)) / 22.5;
            } else {
                arc = 1;
            }
            invR = 1 / std::sqrt(x * x + y * y);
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

size_t AnnualSectorGeometry::FirstAtOrAfter(const Range& r, int64_t j) const {
    const auto first = index_.begin() + static_cast<std::ptrdiff_t>(r.begin);
    const auto last = index_.begin() + static_cast<std::ptrdiff_t>(r.end);
    return static_cast<size_t>(std::lower_bound(first, last, j) - index_.begin());
}
