// Per-source constants of the short-term formulas, the line-source
// geometry, and the literal reference evaluation.
#include "shortterm_kernel.h"

#include <limits>
#include <numbers>

#include "runstate.h"

namespace {

constexpr double kPi = std::numbers::pi;

double Square(double v) { return v * v; }

// σx of the minute factor: coefficient and exponent of x by stability.
void MinuteSpread(double p, double& coef, double& exponent) {
    // The bands are half-open: p = 0.225 already takes the middle coefficients and p = 0.405 the
    // last pair.
    if (p < 0.225) {
        coef = 0.14;
        exponent = 0.92;
    } else if (p < 0.405) {
        coef = 0.06;
        exponent = 0.92;
    } else {
        coef = 0.02;
        exponent = 0.89;
    }
}

// A value computed only for the floating-point fault it may raise.
void Touch(double v) {
    // The volatile store keeps the computation from being dropped, so a flag such as division by
    // zero from He / 0 is still raised where the reference would raise it.
    volatile double sink = v;
    (void)sink;
}

}  // namespace

ShortTermSettings ShortTermSettings::FromGlobals(bool single, const BuildingEdgeIndex* buildings) {
    ShortTermSettings set;
    // WindDirection is in degrees; cosT and sinT rotate receptor offsets into the transport frame
    // used by both evaluators.
    set.cosT = std::cos(WindDirection * kPi / 180);
    set.sinT = std::sin(WindDirection * kPi / 180);
    set.p = StabilityP;
    set.T = TerrainSigmaCorr;
    set.roughness = Roughness;
    set.level = CurrentLevel;
    // Only the exact text "perc" switches the minute cut-off on.
    set.minuteMode = AveragingMode == "perc";
    set.minutes = Minutes;
    // The 24-hour factor is never applied on a grid call, even with DailyAveraging set.
    set.daily = single && DailyAveraging;
    set.milligrams = MassUnit == "mg";
    // An empty building index counts as none, so the kernel can use its fixed coefficients.
    set.buildings = buildings != nullptr && !buildings->Empty() ? buildings : nullptr;
    return set;
}

Contribution ReferenceContribution(const forras& s, const receptor& rec,
                                   const ShortTermSettings& set) {
    // x runs along the transport and y across it; with WindDirection 0, x = rec.x − EOVx and y =
    // rec.y − EOVy.
    const double x = (rec.x - s.EOVx) * set.cosT + (rec.y - s.EOVy) * set.sinT;
    const double y = (rec.y - s.EOVy) * set.cosT - (rec.x - s.EOVx) * set.sinT;
    const double z0 =
        set.roughness +
        (set.buildings != nullptr ? set.buildings->Roughness(s.EOVx, s.EOVy, rec.x, rec.y) : 0.0);
    // The ratio is formed before clamping so that a zero z0 raises its fault first.
    double r = s.H_eff / z0;
    Touch(r);
    // Capping r at 2000 bounds ln r, so 8.7 − ln r is at least about 1.1.
    if (r > 2000) r = 2000;
    const double p = set.p, T = set.T, u = s.atl_szelseb, He = s.H_eff, E = s.emisszio;

    Contribution out;
    double distance;
    if (s.tipus == "vonal") {
        double xp;
        // Outside the line's wind shadow the contribution stays zero.
        if (!LineTransportDistance(s, x, y, xp)) return out;
        distance = xp;
        out.sz = std::sqrt(
            Square(T * std::pow(p, 1.3) * 0.38 * (8.7 - std::log(r)) *
                   std::pow(xp, 1.55 * std::exp(-2.35 * p))) +
            Square(s.szigz0));
        const double CL = set.level;
        out.c = std::sqrt(2 / kPi) * E / (std::fabs(std::sin(s.alfa * kPi / 180)) * 2 * u * out.sz) *
                (std::exp(-0.5 * Square((CL - He) / out.sz)) +
                 std::exp(-0.5 * Square((CL + He) / out.sz)));
    } else {
        // Receptors at or upwind of the source get nothing.
        if (x <= 0) return out;
        distance = x;
        out.sz = std::sqrt(
            Square(T * std::pow(p, 1.3) * 0.38 * (8.7 - std::log(r)) *
                   std::pow(x, 1.55 * std::exp(-2.35 * p))) +
            Square(s.szigz0));
        out.sy = std::sqrt(Square(T * (6 * std::pow(p, -0.3) - std::log(r) + 1) * 0.08 *
                                  std::pow(x, 0.367 * (2.5 - p))) +
                           Square(s.szigy0));
        // Light winds widen the plume: u = 2.5 multiplies σy by 1 + 3·0.5 = 2.5, u below 2 by 4,
        // and u of 3 or more leaves it unchanged.
        if (u >= 2 && u < 3)
            out.sy = out.sy * (1 + 3 * (3 - u));
        else if (u < 2)
            out.sy = 4 * out.sy;
        const double z = rec.z;
        // The second exponential is the ground reflection, an image source at −He.
        out.c = E / (u * 2 * kPi * out.sz * out.sy) *
                (std::exp(-0.5 * Square((z - He) / out.sz)) +
                 std::exp(-0.5 * Square((z + He) / out.sz))) *
                std::exp(-0.5 * Square(y / out.sy));
    }
    if (set.minuteMode) {
        double coef, exponent;
        MinuteSpread(p, coef, exponent);
        const double sx = coef * std::pow(distance, exponent);
        // L is the distance the plume travels in the averaging time, e.g. 10 minutes at 2 m/s
        // gives 1200 m; beyond L a Gaussian in distance damps the result.
        const double L = (static_cast<double>(set.minutes) * 60) * u;
        if (distance > L) out.c = out.c * std::exp(-0.5 * Square((distance - L) / sx));
    }
    if (set.daily) out.c = out.c * std::pow(24.0, -s.m);
    // Decay applies only when both half-times are non-zero, each giving its own exponential
    // factor.
    if (s.tsz12 != 0 && s.ta12 != 0)
        out.c = out.c * std::exp(-0.693 * distance / u / s.tsz12) *
                std::exp(-0.693 * distance / u / s.ta12);
    if (set.milligrams) out.c = out.c * 1000;
    return out;
}

// Everything independent of the receptor is formed here once, in the same formulas as
// ReferenceContribution, so At needs only receptor-dependent work.
SourceKernel::SourceKernel(const forras& s, const ShortTermSettings& set)
    : line_(s.tipus == "vonal"),
      ex_(s.EOVx),
      ey_(s.EOVy),
      cosT_(set.cosT),
      sinT_(set.sinT),
      he_(s.H_eff),
      roughness_(set.roughness),
      buildings_(set.buildings),
      t_(set.T),
      level_(set.level) {
    const double p = set.p;
    const double u = s.atl_szelseb;
    zBase_ = t_ * std::pow(p, 1.3) * 0.38;
    bz_ = 1.55 * std::exp(-2.35 * p);
    sz0sq_ = s.szigz0 * s.szigz0;
    double factor;
    if (line_) {
        lineSource_ = &s;
        factor = std::sqrt(2 / kPi) * s.emisszio / (std::fabs(std::sin(s.alfa * kPi / 180)) * 2 * u);
    } else {
        sixP_ = 6 * std::pow(p, -0.3);
        by_ = 0.367 * (2.5 - p);
        sy0sq_ = s.szigy0 * s.szigy0;
        // These are the reference's light-wind branches folded into one factor.
        widen_ = u < 2 ? 4 : (u < 3 ? 1 + 3 * (3 - u) : 1);
        factor = s.emisszio / (u * 2 * kPi);
    }
    // Without buildings z0 is the same for every receptor, so the coefficients are fixed now;
    // otherwise CoefficientsAt forms them per receptor.
    if (buildings_ == nullptr) fixed_ = CoefficientsFor(roughness_);
    if (set.daily) factor *= std::pow(24.0, -s.m);
    if (set.milligrams) factor *= 1000;
    factor_ = factor;
    minuteMode_ = set.minuteMode;
    if (minuteMode_) {
        travel_ = (static_cast<double>(set.minutes) * 60) * u;
        MinuteSpread(p, sxCoef_, sxExp_);
    }
    decay_ = s.tsz12 != 0 && s.ta12 != 0;
    // The product of the two decay exponentials equals one exponential of the summed rate, applied
    // later as exp(−rate·x).
    if (decay_) decayRate_ = 0.693 / u / s.tsz12 + 0.693 / u / s.ta12;
}

Contribution SourceKernel::PointAt(double xr, double yr, double zr) const {
    const double dx = xr - ex_;
    const double dy = yr - ey_;
    const double x = dx * cosT_ + dy * sinT_;
    if (!(x > 0)) {
        // The roughness ratio is formed for every receptor; with a positive
        // Roughness it cannot fault, so only a zero one is worth forming.
        if (buildings_ != nullptr && !(roughness_ > 0))
            Touch(he_ / (roughness_ + buildings_->Roughness(ex_, ey_, xr, yr)));
        return {};
    }
    const double y = dy * cosT_ - dx * sinT_;
    const SpreadCoefficients k = buildings_ != nullptr ? CoefficientsAt(xr, yr) : fixed_;
    // One logarithm serves both spreads, as x^b = exp(b ln x), and the minute spread in
    // DistanceFactors.
    const double lx = std::log(x);
    const double tz = k.z * std::exp(bz_ * lx);
    const double sz = std::sqrt(tz * tz + sz0sq_);
    const double ty = k.y * std::exp(by_ * lx);
    // widen_ multiplies the whole σy, initial spread included, as the reference does.
    const double sy = std::sqrt(ty * ty + sy0sq_) * widen_;
    const double a = (zr - he_) / sz;
    const double q = y / sy;
    const double lateral = -0.5 * q * q;
    const double zh = zr * he_;
    double terms;
    if (zh >= 0) {
        // exp(-a²/2) + exp(-b²/2) with b² - a² = 4 z He, in one exponential
        // of the larger term.
        terms = ExpOrZero(lateral - 0.5 * a * a) * (1 + std::exp(-2 * zh / (sz * sz)));
    } else {
        // With z·He negative, exp(−2zHe/σz²) exceeds 1 and could overflow, so both terms are taken
        // separately.
        const double b = (zr + he_) / sz;
        terms = ExpOrZero(lateral - 0.5 * a * a) + ExpOrZero(lateral - 0.5 * b * b);
    }
    const double c = factor_ / (sz * sy) * terms;
    return {DistanceFactors(c, x, lx), sy, sz};
}

Contribution SourceKernel::LineAt(double xr, double yr) const {
    const double dx = xr - ex_;
    const double dy = yr - ey_;
    const double x = dx * cosT_ + dy * sinT_;
    // y is needed by the wind-shadow test even though it enters no formula here.
    const double y = dy * cosT_ - dx * sinT_;
    double xp;
    if (!LineTransportDistance(*lineSource_, x, y, xp)) {
        // This mirrors the point case, so a zero roughness faults at the same receptors as the
        // reference.
        if (buildings_ != nullptr && !(roughness_ > 0))
            Touch(he_ / (roughness_ + buildings_->Roughness(ex_, ey_, xr, yr)));
        return {};
    }
    const SpreadCoefficients k = buildings_ != nullptr ? CoefficientsAt(xr, yr) : fixed_;
    // On the line itself x' = 0 and σz is the initial spread alone.
    const double lx = xp > 0 ? std::log(xp) : -std::numeric_limits<double>::infinity();
    const double tz = xp > 0 ? k.z * std::exp(bz_ * lx) : 0.0;
    const double sz = std::sqrt(tz * tz + sz0sq_);
    // Line terms are evaluated at CurrentLevel, not at the receptor's own height.
    const double a = (level_ - he_) / sz;
    const double b = (level_ + he_) / sz;
    const double c = factor_ / sz * (ExpOrZero(-0.5 * a * a) + ExpOrZero(-0.5 * b * b));
    // A line source has no lateral spread, so sy is reported as 0.
    return {DistanceFactors(c, xp, lx), 0.0, sz};
}
