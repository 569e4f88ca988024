// Plume rise of point sources, the half-lives of sulphur pollutants, and
// the two small factor rules (stability factor, terrain factor).
#include "prepare/plumerise.h"

#include <cmath>
#include <numbers>

#include "results/console.h"
#include "base/numtext.h"
#include "run/runstate.h"
#include "base/textcodec.h"

namespace {

// Working values of the plume-rise iteration that the printout shows.
struct RiseWorking {
    double layerWind = 0;     // ū of the last pass
    double stackTopWind = 0;  // u_H
    bool downwash = false;
    double correctedHeight = 0;  // h_c
    double rise = 0;             // Δh
};

// Multiplier of the heat flow by the fuel word: "nem" leaves it as it is, "gaz" adds 5 %, any
// other word adds 6 %.
double FuelFactor(const std::string& fuel) {
    if (fuel == "nem") return 1;
    if (fuel == "gaz") return 1.05;
    return 1.06;
}

// Mean of u(z) = WindSpeed (z / WindHeight)^p over [low, high].
double LayerMeanWind(const PlumeMet& met, double low, double high, double p) {
    // The power law integrated over the layer and divided by its depth; a zero reference height or
    // a layer of no depth gives 0. Example: p 0 and speed 3 give 3 for any layer.
    if (met.windHeight == 0 || high == low) return 0;
    return met.windSpeed / ((p + 1) * std::pow(met.windHeight, p)) *
           (std::pow(high, p + 1) - std::pow(low, p + 1)) / (high - low);
}

// Fixed-point iteration: each pass averages the wind between the last corrected and effective
// heights, then redoes downwash and rise. It stops once H_eff moves by at most 1 mm, or after
// 100001 passes.
RiseWorking IteratePlumeRise(forras& s, const PlumeMet& met) {
    const double p = met.stabilityP;
    const double k = RiseStabilityFactor(p);
    const bool noCombustion = s.tuzelo == "nem";
    RiseWorking w;
    s.H_eff = s.H;
    // The first layer is the metre below the stack top; a stack of 1 m or less starts it on the
    // ground.
    double hc = s.H > 1 ? s.H - 1 : 0;
    double previous = 0;
    // With H within 1 mm of 0 the test fails at once: no pass runs, H_eff stays H and w stays all
    // zeros.
    for (int n = 0; n <= 100000 && std::fabs(previous - s.H_eff) > 0.001; ++n) {
        previous = s.H_eff;
        // The layer wind never falls below 1 m/s, so neither rise formula divides by zero.
        const double u = std::max(LayerMeanWind(met, hc, s.H_eff, p), 1.0);
        const double uH =
            met.windHeight == 0 ? 0 : met.windSpeed * std::pow(s.H / met.windHeight, p);
        // Downwash lowers the corrected height by 2d(1.5 - v/uH). Example: H 20, d 2, v 3, uH 4
        // gives 20 + 4(0.75 - 1.5) = 17.
        w.downwash = 1.5 * uH > s.v;
        if (w.downwash)
            hc = uH == 0 ? 0 : s.H + 2 * s.d * (s.v / uH - 1.5);
        else
            hc = s.H;
        if (hc < 0) hc = 0;
        // A source without combustion uses the stability factor k with both the outlet term and
        // the heat flow; any other fuel uses the heat flow alone.
        double rise = noCombustion ? k / u * (1.5 * s.v * s.d + 0.0096 * s.Qh)
                                   : 2.7 * std::sqrt(s.Qh) / std::pow(u, 0.75);
        s.H_eff = hc + rise;
        w.layerWind = u;
        w.stackTopWind = uH;
        // A height of 0 is no height: the plume would start on the ground,
        // where the spreads take the logarithm of H_eff.
        if (s.H_eff <= 0) {
            // Falls back to the stack height with no rise; the printout then shows a corrected
            // height and rise of 0.
            s.H_eff = s.H;
            hc = 0;
            rise = 0;
            w.correctedHeight = hc;
            w.rise = rise;
            break;
        }
        w.correctedHeight = hc;
        w.rise = rise;
    }
    return w;
}

// Shows the working of the last pass only.
void PrintWorking(const forras& s, const RiseWorking& w) {
    OutLn("\tÁtlagos szélsebesség: " + FormatFixed(w.layerWind, 2, RunDecimalSeparator, 3) +
          " m/s");
    OutLn("\tSzélsebesség a kilépésnél: " + FormatFixed(w.stackTopWind, 2, RunDecimalSeparator, 3) +
          " m/s");
    OutLn(w.downwash ? "\t leáramlás van" : "\t leáramlás nincs");
    OutLn("\tGázáramlási sebesség a kilépésnél: " + FormatFixed(s.v, 1, RunDecimalSeparator, 3) +
          "m/s");
    OutLn("\tEredeti magasság: " + FormatFixed(s.H, 1) + " m");
    OutLn("\tKorrigált magasság: " + FormatFixed(w.correctedHeight, 1, RunDecimalSeparator, 3) +
          " m");
    OutLn("\tJárulékos magasság: " + FormatFixed(w.rise, 1, RunDecimalSeparator, 3) + " m");
    OutLn("\tEffektív magasság: " + FormatFixed(s.H_eff, 1, RunDecimalSeparator, 3) + " m");
    OutLn();
}

void PointSourceRise(forras& s, bool print, const PlumeMet& met) {
    s.A = s.d * s.d / 4 * std::numbers::pi;
    s.v = s.Q / s.A / 3600;
    s.Qh = (s.Ts - met.ambientTemp) * 271 / (s.Ts + 273) * s.d * s.d * s.v;
    // The negated test also zeroes a NaN, as when d 0 makes the outlet speed Q/0.
    if (!(s.Qh > 0)) s.Qh = 0;
    s.Qh *= FuelFactor(s.tuzelo);
    if (print) {
        OutLn("\tHőáram: " + FormatFixed(s.Qh, 1) + " kW");
        OutFlush();
    }
    const RiseWorking w = IteratePlumeRise(s, met);
    if (print) {
        PrintWorking(s, w);
        OutFlush();
    }
    // Half-lives here differ from those of the other source kinds (43200 and 61200); any pollutant
    // that is not sulphur gets 0.
    const bool sulphur = IsSulphurPollutant(TheRun.Pollutants[TheRun.SelectedPollutant].nev);
    s.tsz12 = sulphur ? 18000 : 0;
    s.ta12 = sulphur ? 43200 : 0;
    s.atl_szelseb = w.layerWind;
}

}  // namespace

void RaiseCalmWind() {
    if (TheRun.WindSpeed == 0) TheRun.WindSpeed = 0.1;
}

bool IsSulphurPollutant(const std::string& name) {
    // The two names must match exactly; only SO2 is compared after UpperCase.
    return name == "KÉN-DIOXID" || name == "KÉN-OXIDOK" || UpperCase(name) == "SO2";
}

PlumeMet PlumeMet::FromGlobals() {
    return {TheRun.WindSpeed, TheRun.WindHeight, TheRun.StabilityP, TheRun.AmbientTemp};
}

// The calm wind is raised in TheRun before the snapshot, so met never carries a zero wind through
// this overload.
void ComputePlumeRise(forras& source, bool print) {
    RaiseCalmWind();
    ComputePlumeRise(source, print, PlumeMet::FromGlobals());
}

void ComputePlumeRise(forras& source, bool print, const PlumeMet& met) {
    if (source.tipus == SourceKind::Point) {
        PointSourceRise(source, print, met);
        return;
    }
    // Every source that is not a point source takes the situation's wind speed as its layer wind
    // and keeps its H_eff.
    source.atl_szelseb = met.windSpeed;
    if (source.tipus == SourceKind::Line) return;  // line sources never decay
    const bool sulphur = IsSulphurPollutant(TheRun.Pollutants[TheRun.SelectedPollutant].nev);
    source.tsz12 = sulphur ? 43200 : 0;
    source.ta12 = sulphur ? 61200 : 0;
}

// Piecewise linear in p: 1.08 up to 0.17, 0.88 above 0.468, and linear between the breakpoints.
// Example: p 0.2 gives 1.08 + (0.03 / 0.112)(-0.03), about 1.072.
double RiseStabilityFactor(double p) {
    struct Piece {
        double lower, width, kLower, step;
    };
    // Pieces (lower, upper]: through (0.17, 1.08), (0.282, 1.05), (0.343, 1.02),
    // (0.384, 0.99), (0.427, 0.96), (0.446, 0.92), (0.468, 0.88).
    static constexpr Piece pieces[] = {
        {0.17, 0.112, 1.08, -0.03},  {0.282, 0.061, 1.05, -0.03}, {0.343, 0.041, 1.02, -0.03},
        {0.384, 0.043, 0.99, -0.03}, {0.427, 0.019, 0.96, -0.04}, {0.446, 0.022, 0.92, -0.04},
    };
    static constexpr double uppers[] = {0.282, 0.343, 0.384, 0.427, 0.446, 0.468};
    if (p <= 0.17) return 1.08;
    // pieces[i] ends at uppers[i], which is the lower bound of pieces[i + 1].
    for (int i = 0; i < 6; ++i) {
        if (p <= uppers[i]) {
            const Piece& c = pieces[i];
            return c.kLower + (p - c.lower) / c.width * c.step;
        }
    }
    return 0.88;
}

// Piecewise linear and continuous in p: 1.2, 2.5 and 8 at 0.143, 0.27 and 0.44 for "domb"; 1.4, 4
// and 15 for "hegy". The exact-breakpoint branches repeat the ends of the neighbouring pieces.
double TerrainSigmaRule(double p, const std::string& terrain) {
    double t;
    if (terrain == "domb") {
        if (p < 0.143)
            t = p * 8.391608391608392;
        else if (p == 0.143)
            t = 1.2;
        else if (p < 0.27)
            t = 1.2 + (p - 0.143) * 10.236220472440944;
        else if (p == 0.27)
            t = 2.5;
        else if (p < 0.44)
            t = 2.5 + (p - 0.27) * 32.35294117647059;
        else
            t = 8;
    } else if (terrain == "hegy") {
        if (p < 0.143)
            t = p * 9.79020979020979;
        else if (p == 0.143)
            t = 1.4;
        else if (p < 0.27)
            t = 1.4 + (p - 0.143) * 20.47244094488189;
        else if (p == 0.27)
            t = 4;
        else if (p < 0.44)
            t = 4 + (p - 0.27) * 64.70588235294117;
        else
            t = 15;
    } else {
        t = 1;
    }
    // Clamped to at least 1: for "domb" any p below about 0.119 gives 1, and for "hegy" any p
    // below about 0.102.
    return t < 1 ? 1 : t;
}
