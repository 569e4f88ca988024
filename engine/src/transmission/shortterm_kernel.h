// The short-term contribution of one source at a block of receptors.
//
// SourceKernel holds everything that is constant for a source in the
// current situation (positions, the spreads' coefficients, the emission
// with its factors), so that a receptor costs one logarithm and a few
// exponentials, evaluated on whole vectors of receptors with the engine's
// own exponential and logarithm (vecmath.h). A receptor's result does not
// depend on the block it sits in or on the vector width.
//
// ReferenceContribution evaluates the same formulas literally, term by term
// in their written order with the C library; the transmission uses it to
// find the receptor at which a floating-point fault arose, and the tests
// hold the kernel to it.
#pragma once

#include <cmath>

#include "transmission/buildingroughness.h"
#include "prepare/linewindframe.h"
#include "run/records.h"

// What every contribution of one transmission call shares.
struct ShortTermSettings {
    double cosT = 1, sinT = 0;  // transport direction WindDirection
    double p = 0;               // StabilityP
    double T = 1;               // TerrainSigmaCorr
    double roughness = 0;       // Roughness
    double level = 0;           // CurrentLevel: height of line-source terms
    bool minuteMode = false;    // minute averaging
    int minutes = 0;
    bool daily = false;                            // single-source call with DailyAveraging
    bool milligrams = true;                        // MassUnit "mg": mg/m3 -> µg/m3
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

// Receptors per block; a multiple of the widest vector.
constexpr int kKernelBlock = 256;
constexpr int kKernelPad = 8;

// One block of receptors and their contributions. Entries from count up to
// the next multiple of kKernelPad must hold padding (PadFrom).
struct KernelBlock {
    int count = 0;
    // Every receptor of the block at height 0, or some below the ground or
    // the source below it (z H_eff < 0): the height terms take a shorter or
    // a longer way. Set with Heights().
    bool ground = true;
    bool below = false;
    // Some receptor of the block has a building term other than 0; when
    // none has, the fixed coefficients of z0 = Roughness serve them all.
    bool buildingTerms = true;
    alignas(64) double x[kKernelBlock];
    alignas(64) double y[kKernelBlock];
    alignas(64) double z[kKernelBlock];
    // Building term of the roughness at each receptor (ignored without
    // buildings).
    alignas(64) double building[kKernelBlock];
    alignas(64) double c[kKernelBlock];
    alignas(64) double sy[kKernelBlock];
    alignas(64) double sz[kKernelBlock];
};

// Everything the vector code needs of a source; plain numbers.
struct KernelConstants {
    bool line = false;
    bool buildings = false;
    double ex = 0, ey = 0;  // reference point
    double cosT = 1, sinT = 0;
    double he = 0;  // H_eff
    double roughness = 0;
    double t = 1;                   // terrain factor
    double zBase = 0;               // T p^1.3 0.38
    double sixP = 0;                // 6 p^-0.3
    double fixedZ = 0, fixedY = 0;  // spread coefficients for z0 = Roughness
    double bz = 0, by = 0;          // exponents of x in σz and σy
    double sz0sq = 0, sy0sq = 0;
    double widen = 1;   // σy factor for light winds
    double factor = 0;  // emission and constant factors
    bool minuteMode = false;
    double travel = 0;  // L = minutes * 60 * ū
    double sxCoef = 0, sxExp = 0;
    bool decay = false;
    double decayRate = 0;       // 0.693/ū/tsz12 + 0.693/ū/ta12
    double level = 0;           // CurrentLevel (lines)
    double onLine = 0;          // OnLineTolerance of a line
    double ymin = 0, ymax = 0;  // wind shadow of a line: ter_ymin, ter_ymax, widened by onLine
    bool sloped = false;        // x' = x - y / slope
    double slope = 1;           // ter_ymax / ter_x_ymax
    // Vectors of receptors that all get nothing need not be computed: the
    // roughness ratio, the one step that may fault for such a receptor,
    // cannot fault with this roughness and height.
    bool skipUpwind = false;
    // Likewise vectors whose plume term underflows to 0: the factors after
    // it (no minute factor, a decay that only shrinks) keep it 0.
    bool skipUnderflow = false;
};

class SourceKernel {
public:
    // Per-source constants; may raise floating-point flags (the caller
    // looks at them).
    SourceKernel(const forras& s, const ShortTermSettings& set);

    bool IsLine() const { return k_.line; }
    // The source's reference point.
    double X() const { return k_.ex; }
    double Y() const { return k_.ey; }
    bool UsesBuildings() const { return k_.buildings; }
    // The receptor (xr, yr) would get a contribution (downwind of a point,
    // in the wind shadow of a line): only there is its building term needed,
    // unless the roughness alone may be zero.
    bool NeedsBuildingTerm(double xr, double yr) const;

    // Fills b.c, b.sy, b.sz for the receptors of b (x, y, z and, with
    // buildings, the building term), padding included. A receptor that gets
    // nothing has 0 in all three.
    void Evaluate(KernelBlock& b) const;

    // Contribution at the receptor (xr, yr) of height zr, through the same
    // arithmetic as Evaluate (building term from the settings' index).
    Contribution At(double xr, double yr, double zr) const;

    // The building terms of the block's receptors that are computed
    // (open[i]) and need one, from the fan of the source point; the others
    // keep theirs (a computed receptor's must be 0 before). The block must
    // be padded (PadFrom).
    void BuildingTerms(KernelBlock& b, const bool* open, const SourceEdgeFan& fan) const;

    // The same for the block's points [from, from + count) of a profile whose
    // edge runs seen from this source are given (every point computed).
    void BuildingTermsAlong(KernelBlock& b, const ProfileEdgeRuns& runs, int64_t from) const;

    // Sets b.ground and b.below from the heights of the block.
    void Heights(KernelBlock& b) const;

    // A receptor on the source point, which gets nothing and faults
    // nowhere: for entry i of a block (a receptor that is not computed), and
    // for the entries from count up to the next multiple of kKernelPad.
    void Pad(KernelBlock& b, int i) const;
    void PadFrom(KernelBlock& b, int count) const;

private:
    KernelConstants k_;
    const BuildingEdgeIndex* index_ = nullptr;
};
