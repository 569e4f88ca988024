// Short-term transmission: hand-checked contributions, the building
// roughness, line sources, the console progress, resume, autosave, the
// timing stop and the fault text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "transmission/buildingroughness.h"
#include "base/clock.h"
#include "results/console.h"
#include "base/errors.h"
#include "base/fpcheck.h"
#include "base/numtext.h"
#include "prepare/preparation.h"
#include "results/progress.h"
#include "run/runstate.h"
#include "transmission/shortterm.h"
#include "transmission/shortterm_kernel.h"
#include "testutil.h"

namespace {

// The 17-digit expected values below were computed outside the engine, by
// a plain transcription of the short-term formulas into Python (17
// significant digits, printed with repr). They came with this file when the
// short-term tests were first written; the script itself was never kept in
// the repository. The engine must meet them to one part in 10^10.
void ExpectRelative(double actual, double expected, const std::string& what = "") {
    // Tolerance is one part in 10^10 of the expected value. For example, 0.0597 may be off by
    // about 6e-12. The 1e-300 keeps the bound positive, so an expected 0 demands an exact 0 in
    // practice.
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-10 + 1e-300) << what;
}

// Each test edits the global TheRun, then calls the transmission. SetUp rebuilds one fixed weather
// situation so that no test sees state left behind by the previous one.
class ShortTermTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset has to come first: every assignment below overrides a default it restores.
        ResetRunState();
        // The decimal comma is what the expected error text relies on ("-600,31" below) and what
        // the console maximum lines rely on (" 1,487").
        RunDecimalSeparator = ',';
        // The sulphur test below renames Pollutants[1] and then sees decay, so the pollutant
        // selected here is the one the engine reads at index 1.
        SelectOnlyPollutant("NO2", 0, 0);
        TheRun.AveragingMode = Averaging::Hourly;
        TheRun.StabilityP = 0.27;
        TheRun.Terrain = "sik";
        TheRun.TerrainSigmaCorr = 1;
        TheRun.Roughness = 0.3;
        TheRun.WindDirection = 0;  // carried towards the east
        TheRun.WindSpeed = 5;
        TheRun.WindHeight = 10;
        TheRun.AmbientTemp = 15;
        TheRun.CurrentLevel = 0;
        // Starts with no floating-point flags raised, so that CheckFloatingPoint and the
        // division-by-zero test only see what this test's own calls raise.
        ClearFloatingPointFlags();
    }

    // An area element: its height and spreads stay as given, ū = WindSpeed.
    static forras Element(const std::string& id = "T1@e1", double E = 5) {
        // Only the fields the formulas read are set. Id, kind, heights, emission, initial spreads
        // and exponent are all given here rather than derived.
        forras s;
        s.id = id;
        s.tipus = SourceKind::Area;
        s.H = 10;
        s.H_eff = 10;
        // The default of 5 is the 5 mg/s that the hand-checked cases were computed with.
        s.emisszio = E;
        s.szigz0 = 10 / 2.15;
        s.szigy0 = 2 / 4.3;
        s.m = 0.3;
        return s;
    }

    // One source, one receptor, single-source mode.
    static receptor One(const forras& s, const receptor& r) {
        // The third argument true selects single-source mode. The returned receptor is a copy
        // taken from the local array after the call.
        TForrasArray table{s};
        TReceptorArray receptors{r};
        TransmissionShortTerm(table, receptors, true);
        return receptors[0];
    }

    // Builds an axis-aligned rectangle. Its corners run (x0,y0), (x1,y0), (x1,y1), (x0,y1), and
    // the fifth slot repeats the first to close the outline, so edge k runs from corner k to
    // corner k+1.
    static void AddBuilding(double x0, double y0, double x1, double y1, double height) {
        akadaly b;
        b.id = "E" + std::to_string(TheRun.Buildings.size() + 1);
        b.sarokszam = 4;
        b.sarokpont[0] = {x0, y0};
        b.sarokpont[1] = {x1, y0};
        b.sarokpont[2] = {x1, y1};
        b.sarokpont[3] = {x0, y1};
        b.sarokpont[4] = b.sarokpont[0];
        b.magassag = height;
        TheRun.Buildings.push_back(b);
        // LastBuildingIndex must name the new building before PrepareBuilding is called with it.
        TheRun.LastBuildingIndex = static_cast<int>(TheRun.Buildings.size()) - 1;
        PrepareBuilding(TheRun.LastBuildingIndex);
    }
};

// Between u = 3 and u = 5, only ū changes and the concentration scales as 1/u: 0.059671 × 5/3 =
// 0.099452. Below 3 m/s, σy is widened (82.56 × 4 = 330.26 at 1.5 m/s), while σz stays the same.
TEST_F(ShortTermTest, PointFormulaWithLightWindWidening) {
    // Element 10 m high, 5 mg/s; receptor 500 m downwind, 30 m aside, 1.5 m up.
    struct Case {
        double u, c, sy, sz;
    } cases[] = {
        {1.5, 0.052900582179781622, 330.25811181454083, 59.618383842969308},  // σy x 4
        {2.5, 0.050458748484239646, 206.41131988408802, 59.618383842969308},  // σy x 2.5
        {3.0, 0.099451978701860691, 82.564527953635206, 59.618383842969308},  // unchanged
        {5.0, 0.059671187221116417, 82.564527953635206, 59.618383842969308},
    };
    for (const Case& c : cases) {
        TheRun.WindSpeed = c.u;
        const receptor r = One(Element(), ReceptorAt(500, 30, 1.5));
        ExpectRelative(r.konc, c.c, "konc at u=" + std::to_string(c.u));
        ExpectRelative(r.szgmy, c.sy, "sigma-y");
        ExpectRelative(r.szgmz, c.sz, "sigma-z");
        // With a single receptor, the run's maximum must be that receptor's concentration.
        EXPECT_EQ(TheRun.RunningMax, r.konc);
    }
}

TEST_F(ShortTermTest, RoughnessRatioIsCappedAt2000) {
    // H_eff 100 m: over z0 = 0.01 m the ratio would be 10000; it counts as
    // 2000, exactly what z0 = 0.05 m gives.
    forras s = Element();
    // The initial vertical spread is scaled with the new height, the same way Element derives it
    // from 10 m.
    s.H_eff = 100;
    s.szigz0 = 100 / 2.15;
    // Both roughness values must give identical results: 100/0.01 = 10000 is cut to 2000, which
    // equals 100/0.05.
    for (double z0 : {0.01, 0.05}) {
        TheRun.Roughness = z0;
        const receptor r = One(s, ReceptorAt(2000, 0, 1.5));
        ExpectRelative(r.konc, 0.014762097596963062);
        ExpectRelative(r.szgmy, 91.988912716413239);
        ExpectRelative(r.szgmz, 60.8931869230857);
    }
}

TEST_F(ShortTermTest, BuildingAcrossTheSegmentRaisesTheRoughness) {
    // The segment (0,0)-(500,30) passes through both west and east walls of
    // a 12 m building: 10 * 24 / |segment| is added to z0.
    AddBuilding(200, -20, 240, 40, 12);
    // The segment is sqrt(250900) ≈ 500.9 m long, so the building adds about 0.479 m to the 0.3 m
    // roughness.
    const double length = std::sqrt(500.0 * 500 + 30 * 30);
    EXPECT_DOUBLE_EQ(BuildingRoughness({0, 0}, {500, 30}), 240 / length);
    const receptor r = One(Element(), ReceptorAt(500, 30, 1.5));
    ExpectRelative(r.konc, 0.044780541603166774);
    ExpectRelative(r.szgmy, 94.91493442104759);
    ExpectRelative(r.szgmz, 70.513003064482618);
}

// The cases fit 10 × height × crossed edges / segment length. Two walls of the 10 m building over
// 100 m give 2. The diagonal crosses all four edges at the corners: 400 / 141.4 ≈ 2.83.
TEST_F(ShortTermTest, BuildingRoughnessCases) {
    AddBuilding(40, 40, 60, 60, 10);
    struct Case {
        CornerPoint a, b;
        double expected;
        const char* what;
    } cases[] = {
        {{0, 50}, {100, 50}, 10 * 20 / 100.0, "through two walls"},
        {{0, 0}, {100, 100}, 10 * 40 / std::sqrt(20000.0), "through two corners: four edges"},
        {{50, 0}, {50, 100}, 10 * 20 / 100.0, "vertical segment crosses the horizontal edges"},
        {{0, 50}, {30, 50}, 0, "ends before the building"},
        {{50, 50}, {50, 50}, 0, "no length"},
        {{45, 60}, {45, 60}, 0, "no length on an edge"},
        {{0, 60.00005}, {100, 60.00005}, 10 * 20 / 100.0, "within the tolerance of the corners"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(BuildingRoughness(c.a, c.b), c.expected, 1e-12) << c.what;
    // Both the list and LastBuildingIndex are cleared, so that with no buildings the same segment
    // adds nothing.
    TheRun.Buildings.clear();
    TheRun.LastBuildingIndex = -1;
    EXPECT_EQ(BuildingRoughness({0, 50}, {100, 50}), 0);
}

TEST_F(ShortTermTest, AlongAnEdgeCountsTheWallsMetAtItsEnds) {
    // The horizontal segment on the line of the bottom edge is parallel to
    // it (no crossing) and meets the two vertical edges at the corners.
    AddBuilding(40, 40, 60, 60, 10);
    // The bottom edge itself adds nothing; the two vertical edges met at (40,40) and (60,40) give
    // 10 × 10 × 2 / 100 = 2.
    EXPECT_NEAR(BuildingRoughness({0, 40}, {100, 40}), 10 * 20 / 100.0, 1e-12);
}

// SO2 decay lowers the plain 0.059671 by about 0.27 %.
TEST_F(ShortTermTest, SulphurDecayAndOdourUnits) {
    TheRun.Pollutants[1].nev = "SO2";  // area elements: half-lives 43200 and 61200 s
    receptor r = One(Element(), ReceptorAt(500, 30, 1.5));
    ExpectRelative(r.konc, 0.059508119068622752, "decayed");
    TheRun.Pollutants[1].nev = "BŰZ";
    // Both units are switched to odour units. The result is then the plain 0.059671 divided by
    // 1000, so the mass case carries a factor of 1000 that odour units drop.
    TheRun.MassUnit = TheRun.ConcUnit = "SZE";
    r = One(Element(), ReceptorAt(500, 30, 1.5));
    ExpectRelative(r.konc, 5.9671187221116416e-05, "odour units: no factor 1000");
}

TEST_F(ShortTermTest, DailyFactorOnlyInSingleSourceCallsWithDailyAveraging) {
    TheRun.DailyAveraging = true;
    const receptor r = One(Element(), ReceptorAt(500, 30, 1.5));
    // 24^-0.3 ≈ 0.3854, and 0.059671 × 0.3854 ≈ 0.022999.
    ExpectRelative(r.konc, 0.022998595036199977);  // x 24^-0.3
}

TEST_F(ShortTermTest, MinuteFactorBeyondTheWindsTravel) {
    // 30 minutes at ū = 2 m/s: L = 3600 m.
    TheRun.AveragingMode = Averaging::Minutes;
    TheRun.Minutes = 30;
    TheRun.StabilityP = 0.3;
    TheRun.WindSpeed = 2;
    // L = 30 min × 60 s × 2 m/s = 3600 m. The receptor at 3000 m lies inside L and at 3700 m lies
    // beyond it.
    receptor r = One(Element(), ReceptorAt(3000, 0, 1.5));
    ExpectRelative(r.konc, 0.0033370416243937765, "inside L: unchanged");
    r = One(Element(), ReceptorAt(3700, 0, 1.5));
    ExpectRelative(r.konc, 0.0016452366986526548, "100 m beyond L");
}

TEST_F(ShortTermTest, UpwindAndCrosswindReceptorsGetNothing) {
    receptor upwind = ReceptorAt(-100, 0);
    // Spreads are preset to 7 so that the zeros asserted below show the engine writes zeros for a
    // receptor it gives nothing to, rather than leaving old values.
    upwind.szgmy = upwind.szgmz = 7;
    receptor r = One(Element(), upwind);
    EXPECT_EQ(r.konc, 0);
    EXPECT_EQ(r.szgmy, 0);
    EXPECT_EQ(r.szgmz, 0);
    // A receptor at x = 0, straight across the wind from the element, also gets nothing.
    r = One(Element(), ReceptorAt(0, 50));
    EXPECT_EQ(r.konc, 0);
}

TEST_F(ShortTermTest, ReceptorInsideABuildingKeepsItsValues) {
    receptor in = ReceptorAt(500, 30, 1.5);
    // Unlike the upwind case, a receptor flagged as inside a building keeps its preset
    // concentration and both spreads untouched.
    in.aban = true;
    in.konc = 1.25;
    in.szgmy = 3;
    in.szgmz = 4;
    const receptor r = One(Element(), in);
    EXPECT_EQ(r.konc, 1.25);
    EXPECT_EQ(r.szgmy, 3);
    EXPECT_EQ(r.szgmz, 4);
}

TEST_F(ShortTermTest, LineAcrossTheWind) {
    // North-south road, wind to the east: the old foot point divided by
    // zero here. Every receptor between its ends is x metres from it.
    TheRun.WindSpeed = 4;
    TheRun.CurrentLevel = 2;
    forras road = LineSource(0, -50, 0, 50);
    receptor r = One(road, ReceptorAt(100, 20, 17));  // the height of line terms is CurrentLevel
    // The receptor at z = 17 and the one at default height give the same concentration, so for
    // line sources the receptor's own z plays no part.
    ExpectRelative(r.konc, 0.20543803152807616);
    ExpectRelative(r.szgmz, 18.63247046580236);
    EXPECT_EQ(r.szgmy, 0);
    r = One(road, ReceptorAt(100, 50));  // the shadow's bounds belong to it
    ExpectRelative(r.konc, 0.20543803152807616);
    // Just 1 mm outside the road's shadow, the contribution drops to exactly zero.
    r = One(road, ReceptorAt(100, 50.001));
    EXPECT_EQ(r.konc, 0);
    r = One(road, ReceptorAt(-1, 0));
    EXPECT_EQ(r.konc, 0);
}

// For the 45° line, the line point at y = 20 lies at x = 20. So (100,20) is 80 m downwind of it
// and (10,20) lies 10 m upwind.
TEST_F(ShortTermTest, ObliqueLineMeasuresAlongTheWindFromTheLine) {
    TheRun.WindSpeed = 4;
    TheRun.CurrentLevel = 2;
    TForrasArray table{LineSource(-50, -50, 50, 50)};
    TReceptorArray receptors{ReceptorAt(100, 20), ReceptorAt(10, 20)};
    TransmissionShortTerm(table, receptors, true);
    EXPECT_DOUBLE_EQ(table[0].alfa, 45);
    ExpectRelative(receptors[0].konc, 0.33803566639101401);  // x' = 100 - 20 = 80
    ExpectRelative(receptors[0].szgmz, 15.756095288330496);
    EXPECT_EQ(receptors[1].konc, 0);  // x' = -10: upwind of the line
}

// Decay needs both tsz12 and ta12. With only one set, the result equals the undecayed road value
// of the previous test.
TEST_F(ShortTermTest, LineDecaysOnlyWithBothHalfLives) {
    TheRun.WindSpeed = 4;
    TheRun.CurrentLevel = 2;
    forras road = LineSource(0, -50, 0, 50);
    road.tsz12 = 3600;  // one half-life alone: no decay
    receptor r = One(road, ReceptorAt(100, 20));
    ExpectRelative(r.konc, 0.20543803152807616);
    road.ta12 = 7200;
    r = One(road, ReceptorAt(100, 20));
    ExpectRelative(r.konc, 0.20396036560522515);
}

// Both point orders and the directions 0, -180 and 360 all count as along the wind. Each must get
// alfa 10 and a finite concentration.
TEST_F(ShortTermTest, LineAlongTheWindGetsTheReplacementAngleWhateverItsTurn) {
    struct Case {
        double x1, x2, direction;
    } cases[] = {{-50, 50, 0}, {50, -50, 0}, {50, -50, -180}, {-50, 50, -180}, {-50, 50, 360}};
    for (const Case& c : cases) {
        TheRun.WindDirection = c.direction;
        TForrasArray table{LineSource(c.x1, 0, c.x2, 0)};
        TReceptorArray receptors{ReceptorAt(200, 0)};
        TransmissionShortTerm(table, receptors, true);
        EXPECT_EQ(table[0].alfa, 10) << c.x1 << " " << c.direction;
        EXPECT_TRUE(std::isfinite(receptors[0].konc));
    }
}

// Compares 2 settings × 2 averaging modes × 2 sources × 400 receptors = 3200 kernel results with
// the reference. The receptors form a 40 × 10 lattice from (-200,-150), with z cycling 0, 1, 2.
TEST_F(ShortTermTest, KernelAgreesWithTheFormulasTermByTerm) {
    AddBuilding(150, -40, 190, 10, 15);
    // A typed null pointer, so the conditional below has one pointer type in both branches.
    const BuildingEdgeIndex* none = nullptr;
    BuildingEdgeIndex index;
    // Build runs after AddBuilding, so the index holds the 15 m building.
    index.Build();
    forras point = Element();
    point.atl_szelseb = 2.4;
    forras line = LineSource(-30, -80, 20, 90);
    line.atl_szelseb = 3.1;
    line.tsz12 = 18000;
    line.ta12 = 43200;
    point.tsz12 = 43200;
    point.ta12 = 61200;
    // The line's wind frame is set for direction 17, the same WindDirection each loop pass uses.
    SetLineWindFrame(line, 17, 10);
    int compared = 0;
    for (bool buildings : {false, true}) {
        for (bool minute : {false, true}) {
            TheRun.WindDirection = 17;
            TheRun.AveragingMode = minute ? Averaging::Minutes : Averaging::Hourly;
            // Minutes is set on every pass but matters only in the minute passes.
            TheRun.Minutes = 2;
            TheRun.CurrentLevel = 3;
            const ShortTermSettings set =
                ShortTermSettings::FromGlobals(true, buildings ? &index : none);
            for (const forras* s : {&point, &line}) {
                const SourceKernel kernel(*s, set);
                for (int k = 0; k < 400; ++k) {
                    const receptor r =
                        ReceptorAt(-200 + 13.7 * (k % 40), -150 + 31.3 * (k / 40), k % 3);
                    const Contribution fast = kernel.At(r.x, r.y, r.z);
                    const Contribution ref = ReferenceContribution(*s, r, set);
                    // The kernel must match to 1e-12, a hundred times tighter than ExpectRelative.
                    EXPECT_NEAR(fast.c, ref.c, std::fabs(ref.c) * 1e-12 + 1e-300);
                    EXPECT_NEAR(fast.sy, ref.sy, std::fabs(ref.sy) * 1e-12);
                    EXPECT_NEAR(fast.sz, ref.sz, std::fabs(ref.sz) * 1e-12);
                    if (ref.c > 0) ++compared;
                }
            }
        }
    }
    // Requires that more than 400 of the comparisons had a positive reference, so the test does
    // not pass on zeros alone.
    EXPECT_GT(compared, 400);
    CheckFloatingPoint();
}

TEST_F(ShortTermTest, ZeroRoughnessEndsInTheTaggedErrorWithTheReceptor) {
    TheRun.Roughness = 0;
    TForrasArray table{Element()};
    // The second receptor's coordinates appear in the message as whole numbers: -600.7 as -600 and
    // 31.9 as 31.
    TReceptorArray receptors{ReceptorAt(500, 30, 1.5), ReceptorAt(-600.7, 31.9, 1.5)};
    receptors[0].aban = true;  // skipped: the first receptor computed is named
    try {
        TransmissionShortTerm(table, receptors, true);
        FAIL() << "no error";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "HIBA: sor-##11: Floating point division by zero  EOV: -600,31");
    }
    // Clears the flags raised by the division so they do not reach the next test.
    ClearFloatingPointFlags();
}

// ---- grid calls: console text, resume, autosave, timing ----

class ShortTermGridTest : public ShortTermTest {
protected:
    // A grid call loads MetCases[0] itself, so WindSpeed is zeroed to make that load visible.
    // CurrentLevel 2 is the "RECz=2" in the title.
    void SetUp() override {
        ShortTermTest::SetUp();
        TheRun.MetCases[0] = {0, 5, 10, 0.27, 15, 0.3, "sik"};
        TheRun.WindSpeed = 0;  // a grid call loads the input file's situation itself
        TheRun.LevelCount = 1;
        TheRun.CurrentLevel = 2;
        TheRun.LastSaveTime = Now();  // as the main program sets it: no autosave is due
    }

    // Receptor k of a row lies at centre - extent/2 + k × step. With 10 columns at 50 m around
    // 1225, that is x = 1000 to 1450. Any point receptors follow the grid records in the vector.
    static void Grid(int cols, int rows, int step, double cx, double cy, int points = 0) {
        TheRun.GridExtentX = (cols - 1) * step;
        TheRun.GridExtentY = (rows - 1) * step;
        TheRun.GridStepX = TheRun.GridStepY = step;
        TheRun.GridCols = cols;
        TheRun.GridRows = rows;
        TheRun.GridCentreX = cx;
        TheRun.GridCentreY = cy;
        TheRun.GridReceptorCount = static_cast<int64_t>(cols) * rows;
        TheRun.Receptors.assign(static_cast<size_t>(TheRun.GridReceptorCount + points), receptor{});
        TheRun.PointCount = points;
    }

    static void Add(const forras& s) {
        TheRun.Sources.push_back(s);
        TheRun.LastSourceIndex = static_cast<int>(TheRun.Sources.size()) - 1;
        // Only sources with positive emission that are points, lines or "@e" elements are counted,
        // so a split parent such as "T1" is not.
        if (s.emisszio > 0 && (s.tipus == SourceKind::Point || s.tipus == SourceKind::Line ||
                               s.id.find("@e") != std::string::npos))
            ++TheRun.ComputingSourceCount;
    }

    // On an exception the capture is ended before rethrowing, so no later console output is
    // swallowed.
    static std::string Run() {
        ConsoleCaptureBegin();
        try {
            TransmissionShortTerm(TheRun.Sources, TheRun.Receptors, false);
        } catch (...) {
            ConsoleCaptureEnd();
            throw;
        }
        return ConsoleCaptureEnd();
    }

    static std::string Title(const std::string& span) {
        return "\r\n" + span + "ÁTLAGOLÁSI IDEJŰ TRANSZMISSZIÓ SZÁMÍTÁS (RECz=2)\r\n" +
               std::string(62, '-') + "\r\n\r\n";
    }

    static std::string LineEnd() {
        // The maximum is printed with three decimals, a decimal comma and width 6, as in " 1,487".
        return "|\tmax. konc. = " + FormatFixed(TheRun.RunningMax, 3, ',', 6) + " µg/m3\r\n";
    }
};

// Ten receptors still fill the full 39-mark bar. Ten is also the number of source-receptor pairs
// counted.
TEST_F(ShortTermGridTest, TenReceptorsStillMakeALineOf39Marks) {
    Grid(10, 1, 50, 1225, 0);
    Add(LineSource(990, -50, 990, 50));
    const std::string out = Run();
    EXPECT_EQ(TheRun.WindSpeed, 5);  // MetCases[0] was loaded
    EXPECT_EQ(out, Title("1 ÓRÁS ") + "\t\t |         '         '         '         |\r\n" +
                       "\tU1\t |" + std::string(39, '>') + LineEnd() + "\r\n");
    EXPECT_GT(TheRun.RunningMax, 0);
    EXPECT_EQ(TheRun.PairCounter, 10);
}

// Zero emission, an empty id, a split parent and a wall facing away from the wind each draw no
// line. The output is the title and ruler only, and no pair is counted.
TEST_F(ShortTermGridTest, MinuteTitleAndSkippedSourcesDrawNoLine) {
    TheRun.AveragingMode = Averaging::Minutes;
    TheRun.Minutes = 30;
    Grid(3, 2, 50, 100, 0);
    forras zero = Element("Z1@e1", 0);
    forras noId = Element("", 5);
    forras parent = Element("T1", 5);  // a split parent: its elements emit
    forras wall = Element("F1@e1", 5);
    wall.tipus = SourceKind::Wall;
    wall.EOVx1 = 0;
    wall.EOVy1 = 0.5;  // w2 <= w1: the face looks away from the wind
    wall.EOVx2 = 0;
    wall.EOVy2 = -0.5;
    for (const forras& s : {zero, noId, parent, wall}) Add(s);
    const std::string out = Run();
    EXPECT_EQ(out, Title("30 PERCES ") + "\t\t |         '         '         '         |\r\n\r\n");
    for (const receptor& r : TheRun.Receptors) EXPECT_EQ(r.konc, 0);
    EXPECT_EQ(TheRun.PairCounter, 0);
}

TEST_F(ShortTermGridTest, SplitSourceDrawsOneLineAndTheNextSourceStartsAfresh) {
    Grid(4, 1, 50, 1075, 0);
    // Two tab stops give both the ruler line and the short source names one extra tab.
    TheRun.TabStops = 2;
    forras parent = Element("T1", 5);
    parent.elemszam = 3;
    parent.elsoesorsz = 1;
    Add(parent);
    for (int n = 1; n <= 3; ++n) {
        forras e = Element("T1@e" + std::to_string(n), 5.0 / 3);
        e.szulo_sorsz = 0;
        e.utolsoe = n == 3;
        e.EOVx = 990;
        Add(e);
    }
    forras road = LineSource(990, -50, 990, 50);
    road.id = "Kéményház-1";  // 11 characters in 14 bytes: one tab to the ruler
    Add(road);
    const std::string out = Run();
    // Elements 1, 2, 3 reach columns 13, 26 and 40: 12 + 13 + 14 marks.
    const std::string head = Title("1 ÓRÁS ") +
                             "\t\t\t |         '         '         '         |\r\n" + "\tT1\t\t |" +
                             std::string(39, '>') + "|\tmax. konc. = ";
    EXPECT_EQ(out.substr(0, head.size()), head);
    const auto first = out.find("\tT1\t\t |");
    ASSERT_NE(first, std::string::npos) << out;
    // The 7 characters of the label precede the bar; the three elements together fill exactly 39
    // marks.
    EXPECT_EQ(out.substr(first + 7, 40), std::string(39, '>') + "|");
    const auto second = out.find("\tKéményház-1\t |");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.substr(second + std::string("\tKéményház-1\t |").size(), 40),
              std::string(39, '>') + "|");
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

// First the whole level is computed. Then source A alone is computed and saved. On resume from
// source 0, A's grid values come from the save ('#' marks) and B is computed; the sum must equal
// the uninterrupted run.
TEST_F(ShortTermGridTest, ResumedLevelSkipsSavedSourcesOnTheGridOnly) {
    const std::string dir = ScratchDir("ShortTermResume");
    TheRun.OutputBase = dir + "/telep_NO2_oras";
    Grid(3, 1, 100, 600, 0, 1);
    TheRun.Receptors[3].x = 700;
    TheRun.Receptors[3].y = 5;
    TheRun.Receptors[3].z = 2;
    forras a = LineSource(300, -50, 300, 50);
    forras b = LineSource(290, -80, 290, 80);
    a.id = "A";
    b.id = "B";
    b.emisszio = 7;
    Add(a);
    Add(b);
    // The uninterrupted level, for comparison.
    Run();
    std::vector<double> whole;
    for (const receptor& r : TheRun.Receptors) whole.push_back(r.konc);
    // The grid after source 0 alone, saved as an autosave would.
    TheRun.Sources[1].emisszio = 0;
    Run();
    std::vector<double> first;
    for (const receptor& r : TheRun.Receptors) first.push_back(r.konc);
    SaveBackupData(BackupDataPath());
    TheRun.Sources[1].emisszio = 7;

    TheRun.ResumeRun = true;
    TheRun.BackupIndex.level = TheRun.CurrentLevel;
    TheRun.BackupIndex.source = 0;
    TheRun.PairCounter = 0;
    const std::string out = Run();
    EXPECT_NE(out.find("\tA\t |" + std::string(39, '#') + "|"), std::string::npos) << out;
    EXPECT_NE(out.find("\tB\t |" + std::string(39, '>') + "|"), std::string::npos) << out;
    for (size_t k = 0; k < TheRun.Receptors.size(); ++k)
        EXPECT_NEAR(TheRun.Receptors[k].konc, whole[k], whole[k] * 1e-12) << k;
    EXPECT_GT(first[0], 0);
    // 2 sources × (3 grid + 1 point receptors) = 8.
    EXPECT_EQ(TheRun.PairCounter, 8);  // the skipped source's receptors count as well
}

TEST_F(ShortTermGridTest, AutosaveAfterASourceWhenItIsDue) {
    const std::string dir = ScratchDir("ShortTermAutosave");
    TheRun.OutputBase = dir + "/telep_NO2_oras";
    Grid(3, 2, 100, 600, 0);
    forras a = Element("A@e1", 5);
    a.EOVx = 300;
    a.utolsoe = true;
    Add(a);
    TheRun.AutosaveMinutes = 1;
    // Sixty-one seconds since the last save is more than the 1-minute period, so an autosave falls
    // due after the source.
    TheRun.LastSaveTime = Now() - 61;
    Run();
    // The data file holds 8 bytes for each of the 6 grid receptors.
    EXPECT_EQ(ReadFileBytes(BackupDataPath()).size(), 6u * 8);
    EXPECT_EQ(ReadFileBytes(BackupIndexPath()).size(), 64u);
    EXPECT_EQ(TheRun.BackupIndex.source, 0);
    EXPECT_EQ(TheRun.BackupIndex.level, 2);

    const std::string timing = ScratchDir("ShortTermNoAutosave");
    TheRun.OutputBase = timing + "/telep_NO2_orasteszt";
    // A timing run writes no backup even when one is due.
    TheRun.TimingRun = true;
    TheRun.LastSaveTime = Now() - 61;
    Run();
    EXPECT_FALSE(FileExists(BackupDataPath()));
}

TEST_F(ShortTermGridTest, RowRangePerCentLines) {
    TheRun.RowRangeRun = true;
    Grid(100, 1, 10, 1495, 0);
    forras a = Element("A@e1", 5);
    a.EOVx = 1000;
    a.utolsoe = true;
    Add(a);
    // Five steps make a 20 % step, so lines print at 20, 40, 60, 80 and 100.
    TheRun.ProgressSteps = 5;
    EXPECT_EQ(Run(), "20\r\n40\r\n60\r\n80\r\n100\r\n");
    EXPECT_EQ(TheRun.ProgressDone, 5);

    // A range of 2020 rows or more: one line per per-cent step of 1.
    TheRun.ProgressSteps = 150;
    TheRun.ProgressDone = 0;
    TheRun.PairCounter = 0;
    std::string all;
    for (int t = 1; t <= 100; ++t) all += std::to_string(t) + "\r\n";
    EXPECT_EQ(Run(), all);

    // The line falls due after a pair inside a building: it follows the
    // next computed pair.
    TheRun.ProgressSteps = 5;
    TheRun.ProgressDone = 0;
    TheRun.PairCounter = 0;
    AddBuilding(1185, -5, 1195, 5, 3);  // around receptor 19 at (1190, 0)
    // At pair 20 the line falls due, but pair 20 is receptor 19 inside the building. The line
    // follows pair 21 instead and prints 21.
    EXPECT_EQ(Run(), "21\r\n40\r\n60\r\n80\r\n100\r\n");
    EXPECT_TRUE(TheRun.Receptors[19].aban);
}

TEST_F(ShortTermGridTest, PerCentCountdownWritesWhatACheckAfterEveryPairWould) {
    // The transmission looks only when NextDue is reached; the lines must be
    // those of the rule applied after every pair.
    for (int64_t denominator : {1, 7, 99, 100, 101, 333, 1000, 2021, 4999}) {
        for (int steps : {5, 7, 33, 100, 150}) {
            TheRun.ProgressSteps = steps;
            // The step is 100 / steps, but never below 1. For 150 steps that makes it 1, hence a
            // line every per cent.
            const int step = std::max(1, 100 / steps);
            std::string literal;
            int done = 0;
            for (int64_t pairs = 1; pairs <= denominator; ++pairs) {
                // Same rule as the engine. For 7 pairs and 5 steps, lines print 28, 42, 71, 85 and
                // 100; pair 4 gives 57, still in step 2.
                const int64_t t = static_cast<int64_t>(static_cast<double>(pairs * 100) /
                                                       static_cast<double>(denominator));
                if (t / step > done) {
                    literal += std::to_string(t) + "\r\n";
                    done = static_cast<int>(t / step);
                }
            }
            TheRun.ProgressDone = 0;
            TheRun.PairCounter = 0;
            ConsoleCaptureBegin();
            PercentLines percent(true, denominator);
            for (int64_t pairs = 1; pairs <= denominator; ++pairs) {
                TheRun.PairCounter = pairs;
                // Check is called only when NextDue is reached, as the transmission does, rather
                // than after every pair.
                if (TheRun.PairCounter >= percent.NextDue()) percent.Check();
            }
            EXPECT_EQ(ConsoleCaptureEnd(), literal) << denominator << " " << steps;
            EXPECT_EQ(TheRun.ProgressDone, done);
        }
    }
}

TEST_F(ShortTermGridTest, MultiLevelTimingRunReportsAllLevels) {
    TheRun.TimingRun = true;
    TheRun.MultiLevel = true;
    TheRun.LevelCount = 3;
    TheRun.ComputingSourceCount = 2;
    TheRun.StartTicks = 1234;
    TheRun.CalcStartTime = Now() - 4.5;
    ConsoleCaptureBegin();
    // In a multi-level timing run, this call prints the timing line itself and ends the run by
    // throwing RunFinished. The line's first field repeats StartTicks.
    EXPECT_THROW(EndTimingTransmission(), RunFinished);
    EXPECT_EQ(ConsoleCaptureEnd(), "1234:13:2\r\n");
    TheRun.MultiLevel = false;
    EndTimingTransmission();  // one level: the main program prints the line
}

}  // namespace
