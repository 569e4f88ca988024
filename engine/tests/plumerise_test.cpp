// Plume rise of point sources, the factor rules and the half-lives.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "results/console.h"
#include "base/numtext.h"
#include "prepare/plumerise.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

// Fixture for the plume-rise cases: each case starts from a reset run with NO2 as pollutant 1 and
// selected, a 3 m/s wind measured at 10 m, profile exponent 0.27 and 15 °C ambient air; cases
// overwrite these globals before ComputePlumeRise reads them.
class PlumeRiseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        // The comma separator is what prints values as "8,5 m" and "1,00 m/s" in the printout
        // check below.
        RunDecimalSeparator = ',';
        TheRun.Pollutants[1].nev = "NO2";
        TheRun.SelectedPollutant = 1;
        TheRun.WindSpeed = 3;
        TheRun.WindHeight = 10;
        TheRun.StabilityP = 0.27;
        TheRun.AmbientTemp = 15;
    }

    // Builds a point source "K1" from height H, diameter d, gas flow Q, exit temperature Ts and a
    // fuel word; the cases derive the exit speed as Q / A / 3600, so Q is per hour.
    static forras Stack(double H, double d, double Q, double Ts, const std::string& fuel) {
        forras s;
        s.id = "K1";
        s.tipus = SourceKind::Point;
        s.H = H;
        s.d = d;
        s.Q = Q;
        s.Ts = Ts;
        s.tuzelo = fuel;
        return s;
    }

    // Mean of WindSpeed (z / WindHeight)^p over [low, high].
    static double LayerMean(double low, double high) {
        // Integrating u (z / z_ref)^p from low to high gives u / ((p + 1) z_ref^p) (high^(p+1) −
        // low^(p+1)); dividing by the depth gives the mean, so low must differ from high.
        const double p = TheRun.StabilityP;
        return TheRun.WindSpeed / ((p + 1) * std::pow(TheRun.WindHeight, p)) *
               (std::pow(high, p + 1) - std::pow(low, p + 1)) / (high - low);
    }
};

TEST(RiseStabilityFactorTest, PiecewiseLinearThroughItsPoints) {
    struct Case {
        double p, k;
    } cases[] = {{0.0, 1.08},   {0.17, 1.08},  {0.226, 1.065}, {0.282, 1.05},
                 {0.343, 1.02}, {0.384, 0.99}, {0.427, 0.96},  {0.4365, 0.94},
                 {0.446, 0.92}, {0.468, 0.88}, {0.5, 0.88},    {1.0, 0.88}};
    for (const Case& c : cases) EXPECT_NEAR(RiseStabilityFactor(c.p), c.k, 1e-12) << c.p;
}

// Slopes of the linear pieces: for "domb" (2.5 − 1.2) / 0.127 ≈ 10.236 between 0.143 and 0.27,
// then 5.5 / 0.17 ≈ 32.35 up to 0.44; "hegy" starts on a line through the origin, 1.4 / 0.143 ≈
// 9.79, and values under 1 are raised to 1.
TEST(TerrainSigmaRuleTest, HillsWidenTheSpreadsFlatGroundDoesNot) {
    struct Case {
        const char* terrain;
        double p, factor;
    } cases[] = {
        {"domb", 0.1, 1.0},  // 0.839 is raised to 1
        {"domb", 0.143, 1.2},
        {"domb", 0.2, 1.2 + 0.057 * 10.236220472440944},
        {"domb", 0.27, 2.5},
        {"domb", 0.3, 2.5 + 0.03 * 32.35294117647059},
        {"domb", 0.44, 8},
        {"domb", 0.5, 8},
        {"hegy", 0.05, 1.0},
        {"hegy", 0.12, 0.12 * 9.79020979020979},
        {"hegy", 0.143, 1.4},
        {"hegy", 0.27, 4},
        {"hegy", 0.35, 4 + 0.08 * 64.70588235294117},
        {"hegy", 0.9, 15},
        {"sik", 0.3, 1},
        {"Domb", 0.3, 1},  // the words are compared exactly
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TerrainSigmaRule(c.p, c.terrain), c.factor, 1e-12) << c.terrain << " " << c.p;
}

// Worked inputs: A = 0.8² π / 4 ≈ 0.503 m², v = 18000 / A / 3600 ≈ 9.95 m/s, and the heat flow (Ts
// − Ta) 271 / (Ts + 273) d² v carries the factor 1.05 for "gaz".
TEST_F(PlumeRiseTest, HotStackRisesToTheFixedPointOfItsFormulas) {
    forras s = Stack(32, 0.8, 18000, 140, "gaz");
    ComputePlumeRise(s, false);
    const double A = 0.8 * 0.8 / 4 * std::numbers::pi;
    const double v = 18000 / A / 3600;
    const double Qh = (140.0 - 15) * 271 / (140 + 273) * 0.8 * 0.8 * v * 1.05;
    EXPECT_DOUBLE_EQ(s.A, A);
    EXPECT_DOUBLE_EQ(s.v, v);
    EXPECT_NEAR(s.Qh, Qh, 1e-9);
    // No downwash (v is well above 1.5 u_H): the corrected height is H and
    // the last pass added 2.7 sqrt(Qh) / ū^0.75 with the ū it left behind.
    const double u = s.atl_szelseb;
    EXPECT_NEAR(s.H_eff, 32 + 2.7 * std::sqrt(Qh) / std::pow(u, 0.75), 1e-9);
    // The mean wind from the stack top to the final height matching the stored ū within 2e-4 shows
    // the passes stopped at a fixed point.
    EXPECT_NEAR(u, LayerMean(32, s.H_eff), 2e-4);
    EXPECT_GT(s.H_eff, 40);
    // NO2 is no sulphur pollutant, so both half-lives stay 0.
    EXPECT_EQ(s.tsz12, 0);
    EXPECT_EQ(s.ta12, 0);
}

TEST_F(PlumeRiseTest, StackWithoutCombustionUsesTheStabilityFactor) {
    forras s = Stack(24, 0.5, 6500, 95, "nem");
    ComputePlumeRise(s, false);
    // With fuel "nem" the rise is k / ū (1.5 v d + 0.0096 Qh), with k taken from the fixture's
    // exponent 0.27.
    const double k = RiseStabilityFactor(0.27);
    const double u = s.atl_szelseb;
    const double rise = k / u * (1.5 * s.v * 0.5 + 0.0096 * s.Qh);
    EXPECT_NEAR(s.Qh, (95.0 - 15) * 271 / (95 + 273) * 0.25 * s.v, 1e-9);  // fuel factor 1
    EXPECT_NEAR(s.H_eff, 24 + rise, 1e-9);
    EXPECT_NEAR(u, LayerMean(24, s.H_eff), 2e-4);
}

TEST_F(PlumeRiseTest, DownwashLowersAColdStackAndThePrintoutShowsTheWorking) {
    // Ts equal to the ambient temperature: no heat, so "gaz" adds no rise.
    // v = 3 m/s below 1.5 u_H = 6 m/s: h_c = 10 + 2 (3/4 - 1.5) = 8.5 m.
    TheRun.WindSpeed = 4;
    TheRun.StabilityP = 0.2;
    // 3 m/s over the 1 m stack's π / 4 m² area, times 3600 for an hourly flow, so v comes out as
    // exactly 3 m/s.
    const double Q = 3 * 3600 * std::numbers::pi / 4;
    forras s = Stack(10, 1, Q, 15, "gaz");
    ConsoleCaptureBegin();
    ComputePlumeRise(s, true);
    const std::string out = ConsoleCaptureEnd();
    EXPECT_EQ(s.Qh, 0);
    EXPECT_NEAR(s.H_eff, 8.5, 1e-12);
    EXPECT_EQ(s.atl_szelseb, 1);  // the layer of the last pass has no depth
    // The printout uses CRLF line ends and the comma separator; the corrected 8,5 m plus a 0,0 m
    // rise gives the effective 8,5 m.
    EXPECT_EQ(out,
              "\tHőáram: 0,0 kW\r\n"
              "\tÁtlagos szélsebesség: 1,00 m/s\r\n"
              "\tSzélsebesség a kilépésnél: 4,00 m/s\r\n"
              "\t leáramlás van\r\n"
              "\tGázáramlási sebesség a kilépésnél: 3,0m/s\r\n"
              "\tEredeti magasság: 10,0 m\r\n"
              "\tKorrigált magasság: 8,5 m\r\n"
              "\tJárulékos magasság: 0,0 m\r\n"
              "\tEffektív magasság: 8,5 m\r\n"
              "\r\n");
}

TEST_F(PlumeRiseTest, StrongDownwashCutsTheCorrectedHeightAtZero) {
    // v = 0.5 m/s and u_H = 10 m/s: 2 + 2 * 1 * (0.05 - 1.5) < 0. Without
    // heat there is no rise either: a plume on the ground is taken from the
    // stack top instead.
    TheRun.WindSpeed = 10;
    TheRun.StabilityP = 0;
    forras s = Stack(2, 1, 0.5 * 3600 * std::numbers::pi / 4, 15, "gaz");
    const std::string out = Captured([&] { ComputePlumeRise(s, true); });
    // The printout keeps the clipped corrected height 0,0 m while H_eff falls back to the 2 m
    // stack top.
    EXPECT_EQ(s.H_eff, 2);
    EXPECT_TRUE(Contains(out,
                         "\tKorrigált magasság: 0,0 m\r\n\tJárulékos magasság: 0,0 m\r\n"
                         "\tEffektív magasság: 2,0 m\r\n"))
        << out;
}

// Line, area and wall come before the point kind so each is checked as the first source of a calm
// run; WindSpeed is set back to 0 on every pass.
TEST_F(PlumeRiseTest, CalmSituationIsRaisedWhateverSourceComesFirst) {
    for (const SourceKind kind :
         {SourceKind::Line, SourceKind::Area, SourceKind::Wall, SourceKind::Point}) {
        TheRun.WindSpeed = 0;
        forras s = Stack(10, 1, 1000, 100, "gaz");
        s.tipus = kind;
        ComputePlumeRise(s, false);
        // The calm wind is raised to exactly 0.1 m/s, hence the exact comparison.
        EXPECT_EQ(TheRun.WindSpeed, 0.1) << SourceKindText(kind);
        if (kind != SourceKind::Point) {
            EXPECT_EQ(s.atl_szelseb, 0.1) << SourceKindText(kind);
        }
    }
}

// Points get 18000 s and 43200 s (5 h and 12 h), areas and walls 43200 s and 61200 s (12 h and 17
// h); "so2" matches in any letter case, the Hungarian names only in capitals, so "kén-dioxid" gets
// 0.
TEST_F(PlumeRiseTest, SulphurPollutantsGetHalfLivesByKind) {
    struct Case {
        const char* pollutant;
        SourceKind kind;
        int tsz12, ta12;
    } cases[] = {
        {"so2", SourceKind::Point, 18000, 43200},
        {"SO2", SourceKind::Area, 43200, 61200},
        {"So2", SourceKind::Wall, 43200, 61200},
        {"KÉN-DIOXID", SourceKind::Point, 18000, 43200},
        {"KÉN-OXIDOK", SourceKind::Area, 43200, 61200},
        {"kén-dioxid", SourceKind::Point, 0, 0},
        {"NO2", SourceKind::Point, 0, 0},
        {"SO2", SourceKind::Line, 7, 9},  // lines keep theirs
    };
    for (const Case& c : cases) {
        TheRun.Pollutants[1].nev = c.pollutant;
        forras s = Stack(10, 1, 1000, 100, "gaz");
        s.tipus = c.kind;
        // Nonzero starting values show which kinds are written: the NO2 point case expects 0, so
        // values are reset, while the line case keeps 7 and 9.
        s.tsz12 = 7;
        s.ta12 = 9;
        ComputePlumeRise(s, false);
        EXPECT_EQ(s.tsz12, c.tsz12) << c.pollutant << " " << SourceKindText(c.kind);
        EXPECT_EQ(s.ta12, c.ta12) << c.pollutant << " " << SourceKindText(c.kind);
    }
}

// A source with no stack data: the expected result keeps the given H_eff and copies the run wind
// speed into atl_szelseb.
TEST_F(PlumeRiseTest, AreaElementKeepsItsHeightAndTakesTheWindSpeed) {
    forras s;
    s.tipus = SourceKind::Area;
    s.id = "T1@e3";
    s.H_eff = 4.5;
    TheRun.WindSpeed = 2.2;
    ComputePlumeRise(s, false);
    EXPECT_EQ(s.H_eff, 4.5);
    EXPECT_EQ(s.atl_szelseb, 2.2);
}

}  // namespace
