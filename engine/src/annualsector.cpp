#include "annualsector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "annual.h"
#include "linewindframe.h"
#include "preparation.h"
#include "runstate.h"

namespace {

constexpr double kSqrt2Pi = 2.5066282746310002;  // sqrt(2 pi)
constexpr double kTwoPi = 2 * std::numbers::pi;
// Slightly wider than tan 22.5 degrees: a receptor beyond it is surely
// outside the sector, one inside it gets the exact angle test.
const double kSectorSlope = std::tan(22.5 * std::numbers::pi / 180) * (1 + 1e-9);

// Vertical spread from the cached x^b.
inline double SigmaZ(const AnnualClassConstants& c, double xb) {
    const double t = c.K * xb;
    return std::sqrt(t * t + c.s0sq);
}

// The two reflection terms of the Gaussian plume at the receptor height;
// at ground level both are the same number.
inline double HeightTerms(const AnnualClassConstants& c, double sz) {
    const double b = c.above / sz;
    if (c.below == -c.above) return 2 * std::exp(-0.5 * (b * b));
    const double a = c.below / sz;
    return std::exp(-0.5 * (a * a)) + std::exp(-0.5 * (b * b));
}

inline double PointValue(const AnnualClassConstants& c, const SectorFrequencies& f, double x,
                         double xb, double r, double arc) {
    const double sz = SigmaZ(c, xb);
    const double w = SectorWeight(x, c.stabilityClass);
    double conc =
        c.emission * w / (kSqrt2Pi * c.meanWind * sz * kTwoPi * r / 16) * HeightTerms(c, sz);
    if (c.decayPerMetre != 0) conc *= std::exp(-x * c.decayPerMetre);
    conc *= c.unit;
    const double share = (1 - w) / 2;
    return (f.own * conc + f.previous * conc * share + f.next * conc * share) * arc;
}

inline double LineValue(const AnnualClassConstants& c, const SectorFrequencies& f, double x,
                        double xb) {
    const double sz = SigmaZ(c, xb);
    double conc = c.lineFactor / sz * HeightTerms(c, sz);
    if (c.decayPerMetre != 0) conc *= std::exp(-x * c.decayPerMetre);
    conc *= c.unit;
    return f.own * conc;
}

}  // namespace

double SigmaZExponent(double p) { return 1.55 * std::exp(-2.35 * p); }

void AnnualSectorGeometry::Clear() {
    index_.clear();
    x_.clear();
    r_.clear();
    arc_.clear();
    xb_.clear();
}

AnnualSectorGeometry::Range AnnualSectorGeometry::Append(const forras& s,
                                                         const TReceptorArray& receptors,
                                                         int64_t first, double direction,
                                                         unsigned classMask) {
    std::array<double, kStabilityClasses + 1> exponent{};
    for (int m = 1; m <= kStabilityClasses; ++m) exponent[m] = SigmaZExponent(kStabilityClassP[m]);

    Range range;
    range.begin = index_.size();
    const WindFrame frame(direction);
    const bool line = s.tipus == "vonal";
    const int64_t count = static_cast<int64_t>(receptors.size());
    for (int64_t j = std::max<int64_t>(first, 0); j < count; ++j) {
        const receptor& rc = receptors[static_cast<size_t>(j)];
        const double dx = rc.x - s.EOVx;
        const double dy = rc.y - s.EOVy;
        double x = frame.Along(dx, dy);
        const double y = frame.Cross(dx, dy);
        double r = 0, arc = 0;
        if (line) {
            double xp = 0;
            if (!LineTransportDistance(s, x, y, xp)) continue;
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
            r = std::sqrt(x * x + y * y);
        }
        index_.push_back(j);
        x_.push_back(x);
        r_.push_back(r);
        arc_.push_back(arc);
        const double lnx = x > 0 ? std::log(x) : 0;
        for (int m = 1; m <= kStabilityClasses; ++m) {
            double xb = 0;
            if ((classMask >> m) & 1u) xb = x > 0 ? std::exp(exponent[m] * lnx) : 0;
            xb_.push_back(xb);
        }
    }
    range.end = index_.size();
    return range;
}

void AnnualSectorGeometry::Evaluate(const AnnualClassConstants& c, const SectorFrequencies& f,
                                    size_t from, size_t to, TReceptorArray& receptors) const {
    const size_t slot = static_cast<size_t>(c.stabilityClass - 1);
    double runningMax = RunningMax;
    for (size_t k = from; k < to; ++k) {
        const double xb = xb_[k * kStabilityClasses + slot];
        const double value = c.line ? LineValue(c, f, x_[k], xb)
                                    : PointValue(c, f, x_[k], xb, r_[k], arc_[k]);
        double& konc = receptors[static_cast<size_t>(index_[k])].konc;
        konc += value;
        if (konc > runningMax) runningMax = konc;
    }
    RunningMax = runningMax;
}

double AnnualSectorGeometry::Contribution(const AnnualClassConstants& c,
                                          const SectorFrequencies& f, size_t k) const {
    const double xb = xb_[k * kStabilityClasses + static_cast<size_t>(c.stabilityClass - 1)];
    return c.line ? LineValue(c, f, x_[k], xb) : PointValue(c, f, x_[k], xb, r_[k], arc_[k]);
}

size_t AnnualSectorGeometry::FirstAtOrAfter(const Range& r, int64_t j) const {
    const auto first = index_.begin() + static_cast<std::ptrdiff_t>(r.begin);
    const auto last = index_.begin() + static_cast<std::ptrdiff_t>(r.end);
    return static_cast<size_t>(std::lower_bound(first, last, j) - index_.begin());
}
