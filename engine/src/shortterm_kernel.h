// The short-term contribution of one source at one receptor.
//
// SourceKernel holds everything that is constant for a source in the
// current situation (positions, spreads' coefficients, the emission with
// its factors), so that a receptor costs one logarithm and a few
// exponentials. ReferenceContribution evaluates the same formulas
// literally, term by term in their written order; the transmission uses it
// to find the receptor at which a floating-point fault arose, and the tests
// hold the kernel to it.
#pragma once

#include <cmath>

#include "buildingroughness.h"
#include "linewindframe.h"
#include "records.h"

// What every contribution of one transmission call shares.
struct ShortTermSettings {
    double cosT = 1, sinT = 0;  // transport direction WindDirection
    double p = 0;               // StabilityP
    double T = 1;               // TerrainSigmaCorr
    double roughness = 0;       // Roughness
    double level = 0;           // CurrentLevel: height of line-source terms
    bool minuteMode = false;    // AveragingMode "perc"
    int minutes = 0;
    bool daily = false;         // single-source call with DailyAveraging
    bool milligrams = true;     // MassUnit "mg": mg/m3 -> µg/m3
    const BuildingEdgeIndex* buildings = nullptr;  // nullptr: no buildings

    // From the globals of the current situation.
    static ShortTermSettings FromGlobals(bool single, const BuildingEdgeIndex* buildings);
};

struct Contribution {
    double c = 0;   // concentration added
    double sy = 0;  // lateral spread
    double sz = 0;  // vertical spread
};

// The formulas term by term (no hoisting): the contribution of source s at
// receptor rec, with every factor (minute, daily, decay, unit).
Contribution ReferenceContribution(const forras& s, const receptor& rec,
                                   const ShortTermSettings& set);

// exp(v), skipping the library's slow underflow path where the result is
// 0 anyway (below about -745.13 no double is left).
inline double ExpOrZero(double v) { return v < -745.2 ? 0.0 : std::exp(v); }

class SourceKernel {
public:
    // Per-source constants; may raise floating-point flags (the caller
    // looks at them). A line source is kept by reference for its wind
    // shadow: it must outlive the kernel.
    SourceKernel(const forras& s, const ShortTermSettings& set);

    bool IsLine() const { return line_; }

    // Contribution at the receptor (xr, yr) of height zr.
    Contribution At(double xr, double yr, double zr) const {
        return line_ ? LineAt(xr, yr) : PointAt(xr, yr, zr);
    }

private:
    // ln r and the two spread coefficients for the roughness z0.
    struct SpreadCoefficients {
        double z, y;
    };
    SpreadCoefficients CoefficientsFor(double z0) const {
        double r = he_ / z0;
        if (r > 2000) r = 2000;
        const double lnr = std::log(r);
        return {zBase_ * (8.7 - lnr), t_ * (sixP_ - lnr + 1) * 0.08};
    }
    SpreadCoefficients CoefficientsAt(double xr, double yr) const {
        return CoefficientsFor(roughness_ + buildings_->Roughness(ex_, ey_, xr, yr));
    }
    // Applies the minute factor and the decay for the distance x (ln x = lx).
    double DistanceFactors(double c, double x, double lx) const {
        if (minuteMode_ && x > travel_) {
            const double sx = sxCoef_ * std::exp(sxExp_ * lx);
            const double q = (x - travel_) / sx;
            c *= ExpOrZero(-0.5 * q * q);
        }
        if (decay_) c *= std::exp(-decayRate_ * x);
        return c;
    }

    Contribution PointAt(double xr, double yr, double zr) const;
    Contribution LineAt(double xr, double yr) const;

    bool line_ = false;
    double ex_ = 0, ey_ = 0;      // reference point
    double cosT_ = 1, sinT_ = 0;
    double he_ = 0;               // H_eff
    double roughness_ = 0;
    const BuildingEdgeIndex* buildings_ = nullptr;
    double t_ = 1;                // terrain factor
    double zBase_ = 0;            // T p^1.3 0.38
    double sixP_ = 0;             // 6 p^-0.3
    SpreadCoefficients fixed_{0, 0};  // without buildings: for z0 = Roughness
    double bz_ = 0, by_ = 0;      // exponents of x in σz and σy
    double sz0sq_ = 0, sy0sq_ = 0;
    double widen_ = 1;            // σy factor for light winds
    double factor_ = 0;           // emission and constant factors
    bool minuteMode_ = false;
    double travel_ = 0;           // L = minutes * 60 * ū
    double sxCoef_ = 0, sxExp_ = 0;
    bool decay_ = false;
    double decayRate_ = 0;        // 0.693/ū/tsz12 + 0.693/ū/ta12
    double level_ = 0;            // CurrentLevel (lines)
    const forras* lineSource_ = nullptr;  // its wind shadow (lines)
};
