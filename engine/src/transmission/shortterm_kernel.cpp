// Per-source constants of the short-term formulas, their evaluation on
// blocks of receptors, and the literal reference evaluation.
#include "transmission/shortterm_kernel.h"

#include <algorithm>
#include <cfenv>
#include <limits>
#include <numbers>

#include "run/runstate.h"
#include "transmission/vecmath.h"
#include "transmission/isatarget.h"

namespace {

using namespace vecmath;

// Converts WindDirection and a line's alfa from degrees to radians.
constexpr double kPi = std::numbers::pi;
// The floating-point exceptions treated as faults; underflow and inexact results are not among
// them.
constexpr int kFaultFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

double Square(double v) { return v * v; }

// σx of the minute factor: coefficient and exponent of x by stability.
void MinuteSpread(double p, double& coef, double& exponent) {
    // Three bands of p: for example, p = 0.3 falls in the middle band, giving coef 0.06 and
    // exponent 0.92, so at 1000 m σx = 0.06 · 1000^0.92.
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
    volatile double sink = v;
    (void)sink;
}

// ---- the vector code, once per instruction set ----

#define KERNEL_LANES "transmission/shortterm_lanes.inc"
#include "transmission/kernelwidths.inc"

// Which receptors of the padded block need a building term, and their bins.
void NeedAtWidth(const KernelConstants& K, const KernelBlock& b, int64_t* need, int64_t* bins) {
    // Rounds count up to a multiple of kKernelPad, so the vector code also covers the padding:
    // count 13 gives n = 16.
    const int n = (b.count + kKernelPad - 1) / kKernelPad * kKernelPad;
    AtKernelWidth<width8::Need, width4::Need, width2::Need>(K, b, n, need, bins);
}

}  // namespace

// Reads TheRun once; the settings returned do not follow later changes to the globals.
ShortTermSettings ShortTermSettings::FromGlobals(bool single, const BuildingEdgeIndex* buildings) {
    ShortTermSettings set;
    set.cosT = std::cos(TheRun.WindDirection * kPi / 180);
    set.sinT = std::sin(TheRun.WindDirection * kPi / 180);
    set.p = TheRun.StabilityP;
    set.T = TheRun.TerrainSigmaCorr;
    set.roughness = TheRun.Roughness;
    set.level = TheRun.CurrentLevel;
    set.minuteMode = TheRun.AveragingMode == Averaging::Minutes;
    set.minutes = TheRun.Minutes;
    set.daily = single && TheRun.DailyAveraging;
    set.milligrams = TheRun.MassUnit == "mg";
    // An index without edges counts as no buildings, so every kernel then takes the roughness-only
    // path.
    set.buildings = buildings != nullptr && !buildings->Empty() ? buildings : nullptr;
    return set;
}

Contribution ReferenceContribution(const forras& s, const receptor& rec,
                                   const ShortTermSettings& set) {
    // Rotates the source-to-receptor offset into the wind frame, with x along the transport and y
    // across it. With WindDirection 90, cosT is 0 and sinT is 1, so x = rec.y - EOVy.
    const double x = (rec.x - s.EOVx) * set.cosT + (rec.y - s.EOVy) * set.sinT;
    const double y = (rec.y - s.EOVy) * set.cosT - (rec.x - s.EOVx) * set.sinT;
    const double z0 =
        set.roughness +
        (set.buildings != nullptr ? set.buildings->Roughness(s.EOVx, s.EOVy, rec.x, rec.y) : 0.0);
    double r = s.H_eff / z0;
    Touch(r);
    if (r > 2000) r = 2000;
    const double p = set.p, T = set.T, u = s.atl_szelseb, He = s.H_eff, E = s.emisszio;

    Contribution out;
    double distance;
    if (s.tipus == SourceKind::Line) {
        double xp;
        // If LineTransportDistance rejects the receptor, all three fields stay 0; otherwise xp
        // replaces x as the transport distance.
        if (!LineTransportDistance(s, x, y, xp)) return out;
        distance = xp;
        out.sz = std::sqrt(Square(T * std::pow(p, 1.3) * 0.38 * (8.7 - std::log(r)) *
                                  std::pow(xp, 1.55 * std::exp(-2.35 * p))) +
                           Square(s.szigz0));
        const double CL = set.level;
        out.c = std::sqrt(2 / kPi) * E /
                (std::fabs(std::sin(s.alfa * kPi / 180)) * 2 * u * out.sz) *
                (std::exp(-0.5 * Square((CL - He) / out.sz)) +
                 std::exp(-0.5 * Square((CL + He) / out.sz)));
    } else {
        // A point source gives nothing to receptors upwind or exactly crosswind, where x ≤ 0.
        if (x <= 0) return out;
        distance = x;
        out.sz = std::sqrt(Square(T * std::pow(p, 1.3) * 0.38 * (8.7 - std::log(r)) *
                                  std::pow(x, 1.55 * std::exp(-2.35 * p))) +
                           Square(s.szigz0));
        out.sy = std::sqrt(Square(T * (6 * std::pow(p, -0.3) - std::log(r) + 1) * 0.08 *
                                  std::pow(x, 0.367 * (2.5 - p))) +
                           Square(s.szigy0));
        if (u >= 2 && u < 3)
            out.sy = out.sy * (1 + 3 * (3 - u));
        else if (u < 2)
            out.sy = 4 * out.sy;
        const double z = rec.z;
        out.c = E / (u * 2 * kPi * out.sz * out.sy) *
                (std::exp(-0.5 * Square((z - He) / out.sz)) +
                 std::exp(-0.5 * Square((z + He) / out.sz))) *
                std::exp(-0.5 * Square(y / out.sy));
    }
    // Beyond the distance L travelled in the averaging time, the value is damped by a Gaussian in
    // (distance − L). For example, 30 minutes at u = 2 gives L = 3600 m.
    if (set.minuteMode) {
        double coef, exponent;
        MinuteSpread(p, coef, exponent);
        const double sx = coef * std::pow(distance, exponent);
        const double L = (static_cast<double>(set.minutes) * 60) * u;
        if (distance > L) out.c = out.c * std::exp(-0.5 * Square((distance - L) / sx));
    }
    if (set.daily) out.c = out.c * std::pow(24.0, -s.m);
    if (s.tsz12 != 0 && s.ta12 != 0)
        out.c = out.c * std::exp(-0.693 * distance / u / s.tsz12) *
                std::exp(-0.693 * distance / u / s.ta12);
    if (set.milligrams) out.c = out.c * 1000;
    return out;
}

// Hoists every term that does not depend on the receptor, so Evaluate only adds the
// receptor-dependent logarithm and exponentials.
SourceKernel::SourceKernel(const forras& s, const ShortTermSettings& set) : index_(set.buildings) {
    KernelConstants& k = k_;
    k.line = s.tipus == SourceKind::Line;
    k.buildings = set.buildings != nullptr;
    k.ex = s.EOVx;
    k.ey = s.EOVy;
    k.cosT = set.cosT;
    k.sinT = set.sinT;
    k.he = s.H_eff;
    k.roughness = set.roughness;
    k.t = set.T;
    k.level = set.level;
    const double p = set.p;
    const double u = s.atl_szelseb;
    k.zBase = k.t * std::pow(p, 1.3) * 0.38;
    k.bz = 1.55 * std::exp(-2.35 * p);
    k.sz0sq = s.szigz0 * s.szigz0;
    double factor;
    if (k.line) {
        factor =
            std::sqrt(2 / kPi) * s.emisszio / (std::fabs(std::sin(s.alfa * kPi / 180)) * 2 * u);
        k.onLine = OnLineTolerance(s);
        k.ymin = s.ter_ymin - k.onLine;
        k.ymax = s.ter_ymax + k.onLine;
        k.sloped = s.ter_x_ymax != 0 && s.ter_ymax != 0;
        if (k.sloped) k.slope = s.ter_ymax / s.ter_x_ymax;
    } else {
        k.sixP = 6 * std::pow(p, -0.3);
        k.by = 0.367 * (2.5 - p);
        k.sy0sq = s.szigy0 * s.szigy0;
        k.widen = u < 2 ? 4 : (u < 3 ? 1 + 3 * (3 - u) : 1);
        factor = s.emisszio / (u * 2 * kPi);
    }
    {
        // The same arithmetic as a receptor's coefficients (its ratio and the
        // engine's own logarithm), so that a receptor without a building term
        // gets the same bits whichever way it goes.
        using D2 = Lanes<2>::D;
        double r = k.he / k.roughness;
        if (r > 2000) r = 2000;
        const double lnr = Log(Splat<D2>(r))[0];
        k.fixedZ = k.zBase * (8.7 - lnr);
        k.fixedY = k.t * (k.sixP - lnr + 1) * 0.08;
    }
    if (set.daily) factor *= std::pow(24.0, -s.m);
    if (set.milligrams) factor *= 1000;
    k.factor = factor;
    k.minuteMode = set.minuteMode;
    if (k.minuteMode) {
        k.travel = (static_cast<double>(set.minutes) * 60) * u;
        MinuteSpread(p, k.sxCoef, k.sxExp);
    }
    // With roughness ≥ 1e-3 and |H_eff| < 1e100, the ratio stays below 1e103, so it cannot
    // overflow or divide by zero.
    k.skipUpwind = k.roughness >= 1e-3 && std::fabs(k.he) < 1e100;
    k.decay = s.tsz12 != 0 && s.ta12 != 0;
    // The two decay factors of the reference are merged into one rate: exp(-a·d)·exp(-b·d) =
    // exp(-(a+b)·d).
    if (k.decay) k.decayRate = 0.693 / u / s.tsz12 + 0.693 / u / s.ta12;
    // A plume term of 0 stays 0 only if no minute factor follows and the decay rate cannot make it
    // grow.
    k.skipUnderflow = k.skipUpwind && !k.minuteMode && (!k.decay || k.decayRate >= 0);
}

bool SourceKernel::NeedsBuildingTerm(double xr, double yr) const {
    // The negated test also catches NaN. Then every receptor gets a building term, since z0 may be
    // non-positive without one.
    if (!(k_.roughness > 0)) return true;
    const double dx = xr - k_.ex;
    const double dy = yr - k_.ey;
    const double x = dx * k_.cosT + dy * k_.sinT;
    if (!k_.line) return x > 0;
    const double y = dy * k_.cosT - dx * k_.sinT;
    // For a line, receptors outside the widened band [ymin, ymax] get no contribution, so they
    // need no term.
    if (y < k_.ymin || y > k_.ymax) return false;
    // A sloped line measures x from the slanted edge x = y / slope, allowing onLine of tolerance
    // upwind.
    return (k_.sloped ? x - y / k_.slope : x) >= -k_.onLine;
}

void SourceKernel::BuildingTerms(KernelBlock& b, const bool* open, const SourceEdgeFan& fan) const {
    alignas(64) int64_t need[kKernelBlock];
    alignas(64) int64_t bins[kKernelBlock];
    NeedAtWidth(k_, b, need, bins);
    b.buildingTerms = false;
    // Only receptors that are open, need a term and fall in a non-empty bin are written; all
    // others keep their previous building value.
    for (int i = 0; i < b.count; ++i) {
        if (!open[i] || need[i] == 0) continue;
        const int bin = static_cast<int>(bins[i]);
        if (fan.BinEmpty(bin)) continue;
        // A receptor exactly on the source point gets 0 without consulting the fan.
        const bool atSource = b.x[i] == k_.ex && b.y[i] == k_.ey;
        b.building[i] = atSource ? 0 : fan.RoughnessIn(bin, b.x[i], b.y[i]);
        if (b.building[i] != 0) b.buildingTerms = true;
    }
}

void SourceKernel::BuildingTermsAlong(KernelBlock& b, const ProfileEdgeRuns& runs,
                                      int64_t from) const {
    alignas(64) double sums[kKernelBlock];
    b.buildingTerms = false;
    // If Sums yields nothing, the block is flagged as having no building terms and uses the fixed
    // coefficients.
    if (!runs.Sums(from, b.count, b.x, b.y, sums)) return;
    // The padding gets no term.
    const int n = (b.count + kKernelPad - 1) / kKernelPad * kKernelPad;
    std::fill(sums + b.count, sums + n, 0.0);
    b.buildingTerms = AtKernelWidth<width8::Along, width4::Along, width2::Along>(k_, b, n, sums);
    // Restores the padding entries past count to the source point with building 1, as Evaluate
    // expects.
    PadFrom(b, b.count);
}

void SourceKernel::Heights(KernelBlock& b) const {
    b.ground = true;
    b.below = false;
    for (int i = 0; i < b.count; ++i) {
        // The product is 0 when the receptor or the source height is 0. It is negative when
        // exactly one of them is below ground: for example, z = -2 with H_eff = 10 sets below.
        const double zh = b.z[i] * k_.he;
        if (zh != 0) b.ground = false;
        if (zh < 0) b.below = true;
    }
}

void SourceKernel::Pad(KernelBlock& b, int i) const {
    b.x[i] = k_.ex;
    b.y[i] = k_.ey;
    b.z[i] = 0;
    b.building[i] = 1;  // keeps the roughness ratio finite
}

void SourceKernel::PadFrom(KernelBlock& b, int count) const {
    const int end = (count + kKernelPad - 1) / kKernelPad * kKernelPad;
    for (int i = count; i < end; ++i) Pad(b, i);
}

void SourceKernel::Evaluate(KernelBlock& b) const {
    const int n = (b.count + kKernelPad - 1) / kKernelPad * kKernelPad;
    AtKernelWidth<width8::Block, width4::Block, width2::Block>(k_, b, n);
}

Contribution SourceKernel::At(double xr, double yr, double zr) const {
    KernelBlock b;
    b.count = 1;
    b.x[0] = xr;
    b.y[0] = yr;
    b.z[0] = zr;
    // Takes the building term straight from the index. The one-receptor block is then padded to
    // kKernelPad entries and goes through the same vector path as any block.
    b.building[0] = index_ != nullptr ? index_->Roughness(k_.ex, k_.ey, xr, yr) : 0;
    PadFrom(b, 1);
    Heights(b);
    Evaluate(b);
    return {b.c[0], b.sy[0], b.sz[0]};
}
