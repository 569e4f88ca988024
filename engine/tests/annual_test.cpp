// The annual transmission: values worked out by hand from the formulas for
// tables of one or a few cells, the sector test at its edges, the
// neighbour shares, line sources, decay and units, the progress lines, a
// resumed level and the error text.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

#include "transmission/annual.h"
#include "transmission/annualsector.h"
#include "backup/backup.h"
#include "base/clock.h"
#include "results/console.h"
#include "base/errors.h"
#include "base/fpcheck.h"
#include "prepare/linewindframe.h"
#include "base/numtext.h"
#include "prepare/plumerise.h"
#include "results/progress.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kX0 = 650000, kY0 = 240000;

// ---- the formulas, written out independently of the engine ----

double Weight(double x, int m) {
    if (m >= 5 || x > 100000) return 1;
    const double xs[] = {0, 100, 1000, 10000, 100000};
    const double a[] = {0, 0.6, 0.66, 0.77, 0.92};
    const double b[] = {0, 0.75, 0.8, 0.9, 1.0};
    const double* w = m <= 3 ? a : b;
    for (int k = 0; k < 4; ++k)
        if (x <= xs[k + 1]) return w[k] + (w[k + 1] - w[k]) * (x - xs[k]) / (xs[k + 1] - xs[k]);
    return 1;
}

double TableFreq(int l, int m, int n) { return TheRun.AnnualMetTable[l][m][(n + 15) % 16 + 1]; }

// Compass bearing of sector n's transport, cut to whole degrees.
double SectorCompass(int n) { return std::trunc((n - 1) * 22.5 + 180); }

struct Frame {
    double x, y;
};
Frame WindFrameOf(double dx, double dy, double compass) {
    const double t = (90 - compass) * kPi / 180;
    return {dx * std::cos(t) + dy * std::sin(t), dy * std::cos(t) - dx * std::sin(t)};
}

// One class and sector of a point source or element after its plume rise.
double HandPoint(const forras& s, int l, int m, int n, double rx, double ry, double unit) {
    const double f = TableFreq(l, m, n);
    if (f == 0) return 0;
    if (s.tipus == SourceKind::Wall) {  // a wall gives off only while the wind leaves its face
        const Frame end1 = WindFrameOf(s.EOVx1 - s.EOVx, s.EOVy1 - s.EOVy, SectorCompass(n));
        const Frame end2 = WindFrameOf(s.EOVx2 - s.EOVx, s.EOVy2 - s.EOVy, SectorCompass(n));
        if (!(end2.y > end1.y)) return 0;
    }
    const Frame w = WindFrameOf(rx - s.EOVx, ry - s.EOVy, SectorCompass(n));
    if (w.x <= 0) return 0;
    const double phi = w.y == 0 ? 0 : std::atan2(w.y, w.x) * 180 / kPi;
    if (phi < -22.5 || phi >= 22.5) return 0;
    const double p = kStabilityClassP[m];
    const double r = std::min(s.H_eff / TheRun.Roughness, 2000.0);
    const double sz = std::sqrt(std::pow(1.0 * std::pow(p, 1.3) * 0.38 * (8.7 - std::log(r)) *
                                             std::pow(w.x, 1.55 * std::exp(-2.35 * p)),
                                         2) +
                                s.szigz0 * s.szigz0);
    const double R = std::sqrt(w.x * w.x + w.y * w.y);
    const double wt = Weight(w.x, m);
    double c = s.emisszio * wt / (std::sqrt(2 * kPi) * s.atl_szelseb * sz * 2 * kPi * R / 16) *
               (std::exp(-0.5 * std::pow((TheRun.CurrentLevel - s.H_eff) / sz, 2)) +
                std::exp(-0.5 * std::pow((TheRun.CurrentLevel + s.H_eff) / sz, 2)));
    if (s.tsz12 != 0 && s.ta12 != 0)
        c *= std::exp(-0.693 * w.x / s.atl_szelseb / s.tsz12) *
             std::exp(-0.693 * w.x / s.atl_szelseb / s.ta12);
    c *= unit;
    return (f / 100 * c + TableFreq(l, m, n - 1) / 100 * c * (1 - wt) / 2 +
            TableFreq(l, m, n + 1) / 100 * c * (1 - wt) / 2) *
           (22.5 - std::fabs(phi)) / 22.5;
}

// The source after the plume rise of wind class l and stability class m.
forras RisenFor(const forras& s, int l, int m) {
    forras copy = s;
    TheRun.WindSpeed = kWindClassSpeeds[l];
    TheRun.StabilityP = kStabilityClassP[m];
    ComputePlumeRise(copy, false);
    return copy;
}

// Sum over every class and sector of the table.
double HandPointAll(const forras& s, double rx, double ry, double unit) {
    double sum = 0;
    for (int l = 1; l <= 9; ++l)
        for (int m = 1; m <= 6; ++m) {
            bool any = false;
            for (int n = 1; n <= 16; ++n) any = any || TheRun.AnnualMetTable[l][m][n] > 0;
            if (!any) continue;
            const forras risen = RisenFor(s, l, m);
            for (int n = 1; n <= 16; ++n) sum += HandPoint(risen, l, m, n, rx, ry, unit);
        }
    return sum;
}

receptor At(double compass, double distance) {
    receptor r;
    r.x = kX0 + distance * std::sin(compass * kPi / 180);
    r.y = kY0 + distance * std::cos(compass * kPi / 180);
    return r;
}

forras Stack(const std::string& id = "K1") {
    return PointSource(id, kX0, kY0, 30, 1, 20000, 150, 500);
}

void ExpectClose(double actual, double expected) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * 1e-10 + 1e-300);
    EXPECT_EQ(FormatFixed(actual, 3, '.'), FormatFixed(expected, 3, '.'));
}

// A fresh annual run of NO2 with the given limit on flat terrain.
void StartAnnualRun(double limit) {
    ResetRunState();
    SelectOnlyPollutant("NO2", limit, 0);
    TheRun.Roughness = 0.3;
    TheRun.Terrain = "sik";
    TheRun.WindHeight = 10;
    TheRun.AmbientTemp = 10;
    TheRun.AveragingMode = Averaging::Annual;
    TheRun.LevelCount = 1;
    TheRun.AnnualMetLoaded = true;
    RunDecimalSeparator = ',';
}

class Annual : public ::testing::Test {
protected:
    void SetUp() override {
        StartAnnualRun(100);
        ClearFloatingPointFlags();
    }
    void TearDown() override { ResetRunState(); }

    void Cell(int l, int m, int n, double f) {
        TheRun.AnnualMetTable[l][m][n] = f;
        TheRun.NonzeroFreqCount = 0;
        for (int a = 1; a <= 9; ++a)
            for (int b = 1; b <= 6; ++b)
                for (int c = 1; c <= 16; ++c)
                    TheRun.NonzeroFreqCount += TheRun.AnnualMetTable[a][b][c] > 0;
    }
};

}  // namespace

TEST_F(Annual, SectorDirectionsAndWeights) {
    EXPECT_EQ(SectorDirection(1), -90);   // towards compass 180
    EXPECT_EQ(SectorDirection(2), -112);  // 202, not 202.5
    EXPECT_EQ(SectorDirection(3), -135);
    EXPECT_EQ(SectorDirection(16), 90 - 517);

    struct Case {
        double x;
        int m;
        double w;
    };
    const Case cases[] = {
        {50, 1, 0.3},     {50, 3, 0.3},      {50, 4, 0.375},   {50, 5, 1},      {50, 6, 1},
        {100, 2, 0.6},    {100, 4, 0.75},    {550, 2, 0.63},   {1000, 1, 0.66}, {5500, 4, 0.85},
        {10000, 3, 0.77}, {100000, 2, 0.92}, {100000, 4, 1.0}, {150000, 1, 1},  {150000, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " class " + std::to_string(c.m));
        EXPECT_NEAR(SectorWeight(c.x, c.m), c.w, 1e-12);
    }
}

// The line's angle to the wind is brought into (-180, 180] before the test
// for a line parallel to the wind, whatever turn the direction is given in;
// the transport distance of degenerate lines never divides by zero.
TEST_F(Annual, LineWindFrameOfAnyDirection) {
    struct Case {
        double x2, y2;     // second end; the first is the origin
        double direction;  // transport, mathematical angle
        double alfa;       // replaced by 1 when parallel
    };
    const Case cases[] = {
        {0, 100, -270, 1},                         // 90 - (-270) = 360
        {0, -100, 90, 1},                          // -90 - 90 = -180
        {100, 0, 0, 1},                            // 0
        {-100, 0, 0, 1},                           // 180
        {100, 0, -427, 67},                        // sector 16
        {100, 100, -90, 135}, {100, 0, 200, 160},  // -200
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.direction) + " " + std::to_string(c.x2));
        forras line;
        line.tipus = SourceKind::Line;
        line.EOVx2 = c.x2;
        line.EOVy2 = c.y2;
        line.EOVx = c.x2 / 2;
        line.EOVy = c.y2 / 2;
        SetLineWindFrame(line, c.direction, 1);
        EXPECT_NEAR(line.alfa, c.alfa, 1e-9);
    }

    ClearFloatingPointFlags();
    forras across;  // along-wind coordinate of its upper end 0: x' = x
    across.ter_ymin = -50;
    across.ter_ymax = 50;
    across.ter_x_ymax = 0;
    double xp = -1;
    EXPECT_TRUE(LineTransportDistance(across, 120, 30, xp));
    EXPECT_EQ(xp, 120);
    forras along;  // lies along the wind: only its own axis is downwind of it
    along.ter_x_ymax = 40;
    EXPECT_TRUE(LineTransportDistance(along, 120, 0, xp));
    EXPECT_EQ(xp, 120);
    EXPECT_FALSE(LineTransportDistance(along, 120, 1e-9, xp));
    EXPECT_FALSE(LineTransportDistance(across, -5, 0, xp));
    forras slanted;  // y = -2 x: x' = x + y / 2
    slanted.ter_ymin = -100;
    slanted.ter_ymax = 100;
    slanted.ter_x_ymax = -50;
    EXPECT_TRUE(LineTransportDistance(slanted, 300, 50, xp));
    EXPECT_EQ(xp, 325);
    EXPECT_FALSE(LineTransportDistance(slanted, 20, -60, xp));  // upwind of the line
    EXPECT_NO_THROW(CheckFloatingPoint());
}

// One wind class, one stability class, one sector: sector 2, which carries
// towards compass 202 (cut from 202.5). Receptors on its axis, just inside
// both edges of the 45-degree sector, and just outside the upper edge where
// an axis of 202.5 would still have taken it.
TEST_F(Annual, OneCellTableMatchesTheFormula) {
    Cell(3, 2, 2, 40);
    TheRun.CurrentLevel = 2;
    TForrasArray sources{Stack()};
    TReceptorArray receptors{At(202, 600),        At(202 - 22.4, 800), At(202 + 22.4, 800),
                             At(202 + 22.7, 800), At(22, 500),         At(202, 150000)};
    TransmissionAnnual(sources, receptors, true);
    // The class loops leave the last classes in the globals.
    EXPECT_EQ(TheRun.WindSpeed, 16.0);
    EXPECT_EQ(TheRun.StabilityP, 0.44);
    EXPECT_EQ(TheRun.WindDirection, -112);

    const forras risen = RisenFor(Stack(), 3, 2);
    for (size_t j = 0; j < receptors.size(); ++j) {
        SCOPED_TRACE("receptor " + std::to_string(j));
        ExpectClose(receptors[j].konc,
                    HandPoint(risen, 3, 2, 2, receptors[j].x, receptors[j].y, 1000));
    }
    EXPECT_GT(receptors[0].konc, 0);
    EXPECT_GT(receptors[1].konc, 0);
    EXPECT_GT(receptors[2].konc, 0);
    EXPECT_EQ(receptors[3].konc, 0);  // 22.7 degrees off the 202 axis
    EXPECT_EQ(receptors[4].konc, 0);  // upwind
    double largest = 0;
    for (const receptor& r : receptors) largest = std::max(largest, r.konc);
    EXPECT_EQ(TheRun.RunningMax, largest);
}

// The neighbours' frequencies share (1 - w) / 2 each while a sector is
// computed; a sector of frequency 0 adds nothing although its neighbours
// are not 0; classes 5 and 6 keep the whole frequency in the sector.
TEST_F(Annual, NeighbourSectorShares) {
    for (int m : {2, 4, 5}) {
        SCOPED_TRACE("stability class " + std::to_string(m));
        ResetRunState();
        SetUp();
        Cell(5, m, 1, 10);
        Cell(5, m, 2, 40);
        Cell(5, m, 3, 20);
        TForrasArray sources{Stack()};
        // On sector 2's axis (also inside sector 1, 22 degrees off its axis),
        // and inside sectors 4 and 5 only, whose frequencies are 0.
        TReceptorArray receptors{At(202, 600), At(202, 4000), At(257, 600)};
        TransmissionAnnual(sources, receptors, true);
        for (size_t j = 0; j < receptors.size(); ++j)
            ExpectClose(receptors[j].konc,
                        HandPointAll(Stack(), receptors[j].x, receptors[j].y, 1000));
        EXPECT_EQ(receptors[2].konc, 0);
    }
}

// A line source's contribution for one class and sector, by intersecting
// the wind's path back from the receptor with the line segment.
double HandLine(const forras& s, int l, int m, int n, double rx, double ry, double* distance) {
    const double f = TableFreq(l, m, n);
    if (f == 0) return 0;
    const double t = (90 - SectorCompass(n)) * kPi / 180;
    const double ux = std::cos(t), uy = std::sin(t);
    const double dx = s.EOVx2 - s.EOVx1, dy = s.EOVy2 - s.EOVy1;
    const double qx = rx - s.EOVx1, qy = ry - s.EOVy1;
    const double det = ux * dy - uy * dx;
    const double along = (qx * dy - qy * dx) / det;  // receptor = line point + along * u
    const double at = (ux * qy - uy * qx) / det;     // 0..1 along the segment
    if (at < 0 || at > 1 || along < 0) return 0;
    if (distance != nullptr) *distance = along;
    const double p = kStabilityClassP[m];
    const double u = kWindClassSpeeds[l];
    const double r = std::min(s.H_eff / TheRun.Roughness, 2000.0);
    const double sz = std::sqrt(std::pow(std::pow(p, 1.3) * 0.38 * (8.7 - std::log(r)) *
                                             std::pow(along, 1.55 * std::exp(-2.35 * p)),
                                         2) +
                                s.szigz0 * s.szigz0);
    const double alfa = std::atan2(dy, dx) - t;
    const double c = std::sqrt(2 / kPi) * s.emisszio / (std::fabs(std::sin(alfa)) * 2 * u * sz) *
                     (std::exp(-0.5 * std::pow((TheRun.CurrentLevel - s.H_eff) / sz, 2)) +
                      std::exp(-0.5 * std::pow((TheRun.CurrentLevel + s.H_eff) / sz, 2)));
    return f / 100 * c * 1000;
}

namespace {

// A source of each kind, alone.
TForrasArray SourceOfKind(const std::string& kind) {
    if (kind == "pont") return {Stack()};
    forras parent;
    parent.id = "S";
    parent.elemszam = 1;
    forras e;
    e.id = "S@e1";
    e.szulo_sorsz = 0;
    e.utolsoe = true;
    e.EOVx = kX0;
    e.EOVy = kY0;
    e.m = 0.3;
    if (kind == "terület") {
        parent.tipus = e.tipus = SourceKind::Area;
        e.H = e.H_eff = 2;
        e.emisszio = 3;
    } else if (kind == "felület") {
        parent.tipus = e.tipus = SourceKind::Wall;
        // Faces the wind that carries towards the south-east half.
        e.EOVx1 = kX0 - 0.4;
        e.EOVy1 = kY0 + 0.3;
        e.EOVx2 = kX0 + 0.4;
        e.EOVy2 = kY0 - 0.3;
        e.H_eff = 6.5;
        e.emisszio = 0.4;
    } else {
        forras line;
        line.id = "U1";
        line.tipus = SourceKind::Line;
        line.EOVx1 = kX0 - 100;
        line.EOVy1 = kY0 - 50;
        line.EOVx2 = kX0 + 100;
        line.EOVy2 = kY0 + 50;
        line.EOVx = kX0;
        line.EOVy = kY0;
        line.H = line.H_eff = line.szigz0 = 0.5;
        line.emisszio = 0.02;
        line.m = 0.3;
        return {line};
    }
    e.szigz0 = e.H_eff / 2.15;
    e.szigy0 = 1 / 4.3;
    return {parent, e};
}

}  // namespace

// A slanted line source: the transport distance runs from the line, not
// from its midpoint, only receptors in the line's wind shadow get a
// contribution, and it is weighted by the sector's own frequency alone.
TEST_F(Annual, LineSourceTransportDistanceFromTheLine) {
    Cell(4, 3, 1, 50);                             // transport to the south
    Cell(4, 3, 2, 30);                             // and to compass 202
    const forras line = SourceOfKind("vonal")[0];  // y = x / 2 through the source point
    TForrasArray sources{line};
    auto rec = [](double dx, double dy) {
        receptor r;
        r.x = kX0 + dx;
        r.y = kY0 + dy;
        return r;
    };
    // South of the line y = x / 2: 300, 325 and 260 m from it; beside it;
    // north of it; south of the midpoint but north of the line.
    TReceptorArray receptors{rec(0, -300),   rec(50, -300), rec(-80, -300),
                             rec(150, -300), rec(0, 300),   rec(-80, -30)};
    TransmissionAnnual(sources, receptors, true);

    const double south[] = {300, 325, 260};
    for (size_t j = 0; j < receptors.size(); ++j) {
        SCOPED_TRACE("receptor " + std::to_string(j));
        double distance = -1;
        const double own = HandLine(line, 4, 3, 1, receptors[j].x, receptors[j].y, &distance);
        if (j < 3) {
            EXPECT_NEAR(distance, south[j], 1e-9);
        }
        const double expected =
            own + HandLine(line, 4, 3, 2, receptors[j].x, receptors[j].y, nullptr);
        ExpectClose(receptors[j].konc, expected);
        if (j >= 3) {
            EXPECT_EQ(receptors[j].konc, 0);
        }
    }
    // alfa of the last sector computed (sector 2, transport -112 degrees).
    EXPECT_NEAR(sources[0].alfa, std::atan2(100.0, 200.0) * 180 / kPi + 112, 1e-9);
}

namespace {

// Whether the exact sector test takes a receptor (dx, dy) from the source
// in sector n.
bool InSector(double dx, double dy, int n) {
    const Frame w = WindFrameOf(dx, dy, SectorCompass(n));
    if (w.x <= 0) return false;
    const double phi = w.y == 0 ? 0 : std::atan2(w.y, w.x) * 180 / kPi;
    return phi >= -22.5 && phi < 22.5;
}

// Receptors that lie on the sector edges (a bearing of half a degree, where
// the axes cut to whole degrees put them) and a hair either side of them,
// at a few distances, as offsets from the source.
std::vector<Frame> EdgeOffsets(const std::vector<double>& distances) {
    std::vector<Frame> out;
    for (int n = 1; n <= 16; ++n)
        for (double side : {-22.5, 22.5})
            for (double hair : {0.0, 1e-9, -1e-7})
                for (double d : distances) {
                    const double b = (SectorCompass(n) + side + hair) * kPi / 180;
                    out.push_back({d * std::sin(b), d * std::cos(b)});
                }
    return out;
}

}  // namespace

// A receptor is tested only in the sectors around its approximate angle;
// they must hold every sector whose exact test takes it, also right at the
// edges, on the axes and very near the source, and no more than three.
TEST_F(Annual, CandidateSectorsHoldEverySectorThatTakesTheReceptor) {
    std::vector<Frame> offsets = EdgeOffsets({1e-6, 0.7, 35, 4200, 150000});
    for (int k = 0; k < 36000; ++k) {
        const double b = k * 0.01 * kPi / 180;
        offsets.push_back({(10 + k % 900) * std::sin(b), (10 + k % 900) * std::cos(b)});
    }
    for (double d : {1e-9, 3.0, 2000.0})
        for (const Frame axis : {Frame{d, 0}, Frame{-d, 0}, Frame{0, d}, Frame{0, -d}})
            offsets.push_back(axis);

    for (const Frame& o : offsets) {
        const unsigned mask = CandidateSectors(o.x, o.y);
        for (int n = 1; n <= 16; ++n) {
            if (!InSector(o.x, o.y, n)) continue;
            EXPECT_TRUE(mask >> n & 1u) << "sector " << n << " missing for " << o.x << ", " << o.y;
        }
        EXPECT_LE(std::popcount(mask), 3) << o.x << ", " << o.y;
        const double exact = std::atan2(o.y, o.x) * 180 / kPi;
        double off = std::fabs(ApproximateAngle(o.x, o.y) - exact);
        off = std::min(off, 360 - off);
        EXPECT_LE(off, kCandidateAngleError) << o.x << ", " << o.y;
    }
    EXPECT_EQ(CandidateSectors(0, 0), 0u);  // x = 0 in every sector
}

namespace {

// Every cell of the table through one source, cell by cell.
double HandAll(const forras& s, double rx, double ry) {
    if (s.tipus != SourceKind::Line) return HandPointAll(s, rx, ry, 1000);
    double sum = 0;
    for (int l = 1; l <= 9; ++l)
        for (int m = 1; m <= 6; ++m)
            for (int n = 1; n <= 16; ++n) sum += HandLine(s, l, m, n, rx, ry, nullptr);
    return sum;
}

}  // namespace

// A table with cells in every wind, stability class and sector (some 0),
// through each kind of source, with and without decay: the engine sums the
// wind classes of area, wall and line sources without decay and takes each
// receptor's sectors from its angle; the values must be those of the
// formulas taken cell by cell, on the sector edges too.
TEST_F(Annual, EveryKindOfSourceOverAFullTableMatchesTheFormulas) {
    std::vector<Frame> offsets = EdgeOffsets({45, 1600});
    for (const Frame o : {Frame{0, -300}, Frame{250, 0}, Frame{-80, -300}, Frame{3, 2}})
        offsets.push_back(o);
    for (const char* pollutant : {"NO2", "SO2"})
        for (const char* kind : {"pont", "terület", "felület", "vonal"}) {
            SCOPED_TRACE(std::string(pollutant) + " " + kind);
            ResetRunState();
            SetUp();
            TheRun.Pollutants[1].nev = pollutant;
            TheRun.CurrentLevel = 1.5;
            for (int l = 1; l <= 9; ++l)
                for (int m = 1; m <= 6; ++m)
                    for (int n = 1; n <= 16; ++n)
                        TheRun.AnnualMetTable[l][m][n] =
                            (l * 5 + m * 3 + n * 7) % 9 == 0
                                ? 0
                                : 0.05 + (l * 13 + m * 7 + n * 3) % 17 * 0.03;
            TForrasArray sources = SourceOfKind(kind);
            const forras source = sources.back();
            TReceptorArray receptors;
            for (const Frame& o : offsets) {
                receptor r;
                r.x = kX0 + o.x;
                r.y = kY0 + o.y;
                receptors.push_back(r);
            }
            TransmissionAnnual(sources, receptors, true);
            int reached = 0;
            for (size_t j = 0; j < receptors.size(); ++j) {
                SCOPED_TRACE("receptor " + std::to_string(j));
                ExpectClose(receptors[j].konc, HandAll(source, receptors[j].x, receptors[j].y));
                reached += receptors[j].konc > 0;
            }
            EXPECT_GT(reached, static_cast<int>(receptors.size()) / 4);
        }
}

// When the summed wind classes raise a floating-point fault, the error
// names the receptor that the classes taken one by one meet first: here
// wind class 8 carries north before class 9 carries south, although the
// summed steps would come to class 9's stability class first.
TEST_F(Annual, FaultOfSummedWindClassesNamesTheFirstReceptorInClassOrder) {
    Cell(8, 6, 9, 20);  // north
    Cell(9, 5, 1, 20);  // south
    TheRun.CurrentLevel = 2;
    TForrasArray sources = SourceOfKind("terület");
    sources[1].emisszio = 1e303;  // the factors stay finite, a receptor a hair away overflows
    TReceptorArray receptors{At(180, 500), At(180, 0.0002), At(0, 0.0002), At(0, 500)};
    try {
        TransmissionAnnual(sources, receptors, true);
        FAIL() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "HIBA: sor-##12:   EOV: 650000," +
                      std::to_string(static_cast<long long>(std::trunc(receptors[2].y))) +
                      "  Floating point overflow");
    }
}

// Decay with both half-lives (a sulphur pollutant) and odour units without
// the factor 1000.
TEST_F(Annual, DecayAndUnits) {
    struct Case {
        std::string name, mass;
        double unit;
    };
    const Case cases[] = {{"NO2", "mg", 1000}, {"SO2", "mg", 1000}, {"BŰZ", "SZE", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRunState();
        SetUp();
        TheRun.Pollutants[1].nev = c.name;
        TheRun.MassUnit = TheRun.ConcUnit = c.mass;
        if (c.mass == "mg") TheRun.ConcUnit = "µg";
        Cell(2, 6, 9, 25);  // sector 9 carries north
        TForrasArray sources{Stack()};
        TReceptorArray receptors{At(0, 3000), At(10, 20000)};
        TransmissionAnnual(sources, receptors, true);
        const forras risen = RisenFor(Stack(), 2, 6);
        EXPECT_EQ(risen.tsz12 != 0, c.name == "SO2");
        for (const receptor& r : receptors)
            ExpectClose(r.konc, HandPoint(risen, 2, 6, 9, r.x, r.y, c.unit));
    }
}

// A wall element gives off only while the wind leaves its face: with the
// ends the other way round it adds nothing in that sector.
TEST_F(Annual, WallElementFacingAwayAddsNothing) {
    for (bool facing : {true, false}) {
        SCOPED_TRACE(facing ? "facing" : "facing away");
        ResetRunState();
        SetUp();
        Cell(3, 4, 1, 60);  // transport to the south
        forras parent;
        parent.id = "W";
        parent.tipus = SourceKind::Wall;
        parent.elemszam = 1;
        forras e;
        e.id = "W@e1";
        e.tipus = SourceKind::Wall;
        e.szulo_sorsz = 0;
        e.utolsoe = true;
        e.EOVx = kX0;
        e.EOVy = kY0;
        e.EOVx1 = facing ? kX0 - 0.5 : kX0 + 0.5;
        e.EOVx2 = facing ? kX0 + 0.5 : kX0 - 0.5;
        e.EOVy1 = e.EOVy2 = kY0;
        e.H_eff = 3.5;
        e.szigz0 = 3.5 / 2.15;
        e.szigy0 = 1 / 4.3;
        e.emisszio = 0.4;
        e.m = 0.3;
        TForrasArray sources{parent, e};
        TReceptorArray receptors{At(180, 250)};
        TransmissionAnnual(sources, receptors, true);
        if (facing) {
            forras risen = sources[1];
            risen.atl_szelseb = kWindClassSpeeds[3];
            ExpectClose(receptors[0].konc,
                        HandPoint(risen, 3, 4, 1, receptors[0].x, receptors[0].y, 1000));
            EXPECT_GT(receptors[0].konc, 0);
        } else {
            EXPECT_EQ(receptors[0].konc, 0);
        }
    }
}

namespace {

// A 3 x 3 grid at 50 m around the stack and one observation point.
void GridOfNine() {
    TheRun.GridExtentX = TheRun.GridExtentY = 100;
    TheRun.GridStepX = TheRun.GridStepY = 50;
    TheRun.GridCols = TheRun.GridRows = 3;
    TheRun.GridReceptorCount = 9;
    TheRun.GridCentreX = kX0;
    TheRun.GridCentreY = kY0 - 200;
    TheRun.GridCentreGiven = true;
    TheRun.PointCount = 1;
    TheRun.Receptors.assign(10, receptor{});
    TheRun.Receptors[9].id = "P";
    TheRun.Receptors[9].x = kX0 + 30;
    TheRun.Receptors[9].y = kY0 - 400;
    TheRun.Receptors[9].z = 1.5;
    TheRun.LastSaveTime = Now();  // no autosave during the test
}

}  // namespace

TEST_F(Annual, ProgressLinesOfPointAndSplitSources) {
    GridOfNine();
    Cell(2, 3, 1, 30);
    TheRun.Sources.push_back(Stack("K1"));
    forras parent;
    parent.id = "TER";
    parent.tipus = SourceKind::Area;
    parent.elemszam = 3;
    parent.elsoesorsz = 2;
    parent.emisszio = 3;
    TheRun.Sources.push_back(parent);
    for (int k = 1; k <= 3; ++k) {
        forras e;
        e.id = "TER@e" + std::to_string(k);
        e.tipus = SourceKind::Area;
        e.szulo_sorsz = 1;
        e.utolsoe = k == 3;
        e.EOVx = kX0 - 20 + 10 * k;
        e.EOVy = kY0;
        e.H_eff = 2;
        e.szigz0 = 2 / 2.15;
        e.emisszio = 1;
        TheRun.Sources.push_back(e);
    }
    TheRun.LastSourceIndex = 4;
    TheRun.CurrentLevel = 2;

    ConsoleCaptureBegin();
    TransmissionAnnual(TheRun.Sources, TheRun.Receptors, false);
    const std::vector<std::string> lines = Lines(ConsoleCaptureEnd());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "ÉVES ÁTLAGOLÁSI IDEJŰ TRANSZMISSZIÓ SZÁMÍTÁS (RECz=2)");
    EXPECT_EQ(lines[2], std::string(60, '-'));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "\t\t" + RulerText());
    const std::string head1 = "\tK1\t |" + std::string(39, '>') + "|\tmax. konc. = ";
    EXPECT_EQ(lines[5].substr(0, head1.size()), head1);
    // Three elements reach column 30: 29 marks.
    const std::string head2 = "\tTER\t |" + std::string(29, '>') + "|\tmax. konc. = ";
    EXPECT_EQ(lines[6].substr(0, head2.size()), head2);
    EXPECT_EQ(lines[6].substr(head2.size()), FormatFixed(TheRun.RunningMax, 3, ',') + " µg/m3");
    EXPECT_EQ(lines[7], "");
    // Grid laid out at the level height; the point is computed too.
    EXPECT_EQ(TheRun.Receptors[0].z, 2);
    EXPECT_GT(TheRun.Receptors[7].konc, 0);
    EXPECT_GT(TheRun.Receptors[9].konc, 0);
}

// Sources computed together still end as they would one by one: the
// source before a fault gets its whole progress line, the faulting element
// its marks, the source after it nothing, and the error names the grid
// receptor where the fault arose.
TEST_F(Annual, FaultAmongSourcesComputedTogether) {
    GridOfNine();
    Cell(9, 5, 1, 20);  // transport to the south
    TheRun.Sources.push_back(Stack("K1"));
    for (const char* id : {"TER", "TES"}) {
        forras parent;
        parent.id = id;
        parent.tipus = SourceKind::Area;
        parent.elemszam = 1;
        parent.emisszio = 1;
        TheRun.Sources.push_back(parent);
    }
    for (int k = 1; k <= 2; ++k) {
        forras e = SourceOfKind("terület")[1];
        e.id = TheRun.Sources[static_cast<size_t>(k)].id + "@e1";
        e.szulo_sorsz = k;
        TheRun.Sources.push_back(e);
    }
    // A hair north of the grid receptor at the centre: overflows there.
    TheRun.Sources[3].EOVy = kY0 - 200 + 0.0002;
    TheRun.Sources[3].emisszio = 1e303;
    TheRun.LastSourceIndex = 4;
    TheRun.CurrentLevel = 2;

    ConsoleCaptureBegin();
    std::string error;
    try {
        TransmissionAnnual(TheRun.Sources, TheRun.Receptors, false);
    } catch (const EngineError& e) {
        error = e.what();
    }
    const std::vector<std::string> lines = Lines(ConsoleCaptureEnd() + "\r\n");
    EXPECT_EQ(error, "HIBA: sor-##12:   EOV: 650000,239800  Floating point overflow");
    ASSERT_EQ(lines.size(), 7u);
    const std::string head = "\tK1\t |" + std::string(39, '>') + "|\tmax. konc. = ";
    EXPECT_EQ(lines[5].substr(0, head.size()), head);
    EXPECT_EQ(lines[6], "\tTER\t |" + std::string(9, '>'));
}

// A level resumed after (wind class 4, stability class 6, sector 16) of its
// source continues with wind class 5, stability class 1, sector 1: the grid
// gets only the later classes on top of the saved values, while the
// observation point, which the backup does not hold, is completed. The
// same for an area element, whose wind classes are summed: the grid must
// not get the saved classes with the later ones.
TEST_F(Annual, ResumedLevelContinuesAfterTheSavedPosition) {
    for (const char* kind : {"pont", "terület"}) {
        SCOPED_TRACE(kind);
        ResetRunState();
        SetUp();
        const std::string dir = ScratchDir("annual_resume");
        TheRun.OutputBase = dir + "/proba_NO2_eves";
        for (int l = 1; l <= 9; ++l)
            for (int n = 1; n <= 16; n += 5) Cell(l, 6 - l % 3, n, 0.5 + l + n);

        // The uninterrupted level, and the classes after the saved position alone.
        GridOfNine();
        TheRun.Sources = SourceOfKind(kind);
        TheRun.LastSourceIndex = static_cast<int>(TheRun.Sources.size()) - 1;
        ConsoleCaptureBegin();
        TransmissionAnnual(TheRun.Sources, TheRun.Receptors, false);
        const TReceptorArray full = TheRun.Receptors;
        double saved[kWindClasses + 1][kStabilityClasses + 1][kSectors + 1];
        std::copy(&TheRun.AnnualMetTable[0][0][0],
                  &TheRun.AnnualMetTable[0][0][0] + sizeof saved / sizeof(double), &saved[0][0][0]);
        for (int l = 1; l <= 4; ++l)
            for (int m = 1; m <= 6; ++m)
                for (int n = 1; n <= 16; ++n) TheRun.AnnualMetTable[l][m][n] = 0;
        GridOfNine();
        TransmissionAnnual(TheRun.Sources, TheRun.Receptors, false);
        ConsoleCaptureEnd();
        const TReceptorArray later = TheRun.Receptors;
        std::copy(&saved[0][0][0], &saved[0][0][0] + sizeof saved / sizeof(double),
                  &TheRun.AnnualMetTable[0][0][0]);

        // The saved grid: all zero here, so the level adds only the later classes.
        WriteFileBytes(TheRun.OutputBase + ".bckd", std::string(9 * 8, '\0'));
        TheRun.ResumeRun = true;
        TheRun.BackupIndex.level = TheRun.CurrentLevel;
        TheRun.BackupIndex.source = TheRun.LastSourceIndex;
        TheRun.BackupIndex.windclass = 4;
        TheRun.BackupIndex.stability = 6;
        TheRun.BackupIndex.sector = 16;
        GridOfNine();
        ConsoleCaptureBegin();
        TransmissionAnnual(TheRun.Sources, TheRun.Receptors, false);
        const std::vector<std::string> lines = Lines(ConsoleCaptureEnd());

        for (int j = 0; j < 9; ++j) EXPECT_DOUBLE_EQ(TheRun.Receptors[j].konc, later[j].konc) << j;
        EXPECT_NEAR(TheRun.Receptors[9].konc, full[9].konc, full[9].konc * 1e-12);
        EXPECT_GT(full[9].konc, later[9].konc);
        if (std::string(kind) == "pont") {
            // Marks up to the saved position: Round(40 * 4 * 6 * 16 / 864) = 18.
            ASSERT_GE(lines.size(), 6u);
            const std::string marks =
                "\tK1\t |" + std::string(17, '#') + std::string(22, '>') + "|";
            EXPECT_EQ(lines[5].substr(0, marks.size()), marks);
        }
    }
}

TEST_F(Annual, ErrorNamesTheReceptorLastTaken) {
    Cell(1, 1, 1, 5);
    TheRun.Roughness = 0;  // H_eff / 0
    TForrasArray sources{Stack()};
    TReceptorArray receptors{At(180, 400), At(181, 500)};
    receptors[1].x = 650123.7;
    try {
        TransmissionAnnual(sources, receptors, true);
        FAIL() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "HIBA: sor-##12:   EOV: 650123," +
                      std::to_string(static_cast<long long>(std::trunc(receptors[1].y))) +
                      "  Floating point division by zero");
    }
}

// ---- whole runs ----

namespace {

std::string CopyAnnualFixture(const std::string& test, const std::vector<std::string>& files) {
    const std::string dir = ScratchDir("annual_" + test);
    for (const std::string& f : files)
        WriteFileBytes(dir + "/" + f, ReadFileBytes(DataPath("annual/" + f)));
    return dir;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The one-cell table through the built program: the observation points
// carry the hand-checked values to the printed digit.
TEST_F(Annual, OneCellRunMatchesTheHandValues) {
    const std::string dir = CopyAnnualFixture("onecell", {"egycella.inp", "egycella.met"});
    const RunResult run = RunPlumcore({"egycella.inp", "NO2", "eves"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::vector<std::string> vdat = Lines(ReadFileBytes(dir + "/egycella_NO2_eves.vdat"));
    ASSERT_EQ(vdat.size(), 3u);

    Cell(3, 2, 2, 40);
    TheRun.CurrentLevel = 2;
    TheRun.AmbientTemp = 15;
    const struct {
        const char* id;
        double x, y;
    } points[] = {
        {"P1", 649775.24, 239443.69}, {"P2", 650000, 239200}, {"P3", 650565.69, 239434.31}};
    for (int k = 0; k < 3; ++k) {
        const double hand = HandPointAll(Stack(), points[k].x, points[k].y, 1000);
        EXPECT_EQ(vdat[k], std::string(points[k].id) + "  " + FormatFixed(points[k].x, 2, '.') +
                               " " + FormatFixed(points[k].y, 2, '.') + " 1.5  " +
                               FormatFixed(hand, 3, '.'));
    }
    EXPECT_TRUE(run.out.find("\tK1\t |" + std::string(39, '>') + "|\tmax. konc. = ") !=
                std::string::npos);
}

// A whole annual run: the grid file and its maximum, which the last progress
// line also shows; autosaves on the way change nothing and leave no backup.
TEST(AnnualRun, GridRunWithAndWithoutAutosaves) {
    const std::string dir = CopyAnnualFixture("grid", {"annual.inp", "evi.met"});
    const RunResult run = RunPlumcore({"annual.inp", "NO2", "eves"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string dat = ReadFileBytes(dir + "/annual_NO2_eves.dat");
    const std::string mxc = ReadFileBytes(dir + "/annual_NO2_eves.mxc");
    EXPECT_EQ(std::count(dat.begin(), dat.end(), '\t'), 2 * 21 * 21);
    const size_t last = run.out.rfind("max. konc. = ");
    ASSERT_NE(last, std::string::npos);
    std::string shown = run.out.substr(last + 13, run.out.find(' ', last + 13) - last - 13);
    std::replace(shown.begin(), shown.end(), ',', '.');
    EXPECT_EQ(shown + "\r\n", mxc);

    // The same run saving every (scaled) minute.
    std::string inp = ReadFileBytes(dir + "/annual.inp");
    WriteFileBytes(dir + "/annual.inp", inp + "MIK 1\r\n");
    const RunResult saving =
        RunPlumcore({"annual.inp", "NO2", "eves"}, dir, {"PLUMCORE_TEST_TIME_SCALE=1000000"});
    ASSERT_EQ(saving.exitCode, 0) << saving.out;
    EXPECT_EQ(ReadFileBytes(dir + "/annual_NO2_eves.dat"), dat);
    EXPECT_FALSE(FileExists(dir + "/annual_NO2_eves.bckd"));
    EXPECT_FALSE(FileExists(dir + "/annual_NO2_eves.bdix"));
}

TEST(AnnualRun, RowRangeRunWritesPerCentLines) {
    const std::string dir = CopyAnnualFixture("rows", {"annual.inp", "evi.met"});
    const RunResult run = RunPlumcore({"annual.inp", "NO2", "eves", "3-5"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(run.out.find("20\r\n40\r\n60\r\n80\r\n100\r\n") != std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("ÉVES ÁTLAGOLÁSI"), std::string::npos);
    EXPECT_TRUE(FileExists(dir + "/annual_NO2_eves_3-5.dat"));
}

TEST(AnnualRun, TimingRuns) {
    const std::string dir = CopyAnnualFixture("timing", {"annual.inp", "evi.met"});
    // Finished before the sample: the measured seconds and the 4 sources.
    RunResult run = RunPlumcore({"annual.inp", "NO2", "evesteszt"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const size_t lineStart = run.out.rfind("\r\n", run.out.size() - 3) + 2;
    const std::string timing = run.out.substr(lineStart);
    EXPECT_TRUE(EndsWith(timing, ":0:4\r\n")) << timing;
    EXPECT_FALSE(FileExists(dir + "/annual_NO2_eves.dat"));

    // Stopped after its 15-second sample (the clock runs fast): the pairs so
    // far, the total, and the estimate of half the proportional time.
    run =
        RunPlumcore({"annual.inp", "NO2", "evesteszt"}, dir, {"PLUMCORE_TEST_TIME_SCALE=1000000"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 5u);
    const size_t n = lines.size();
    // The stop's empty line ends the progress line it interrupts.
    EXPECT_EQ(lines[n - 5].rfind("\tK1\t |", 0), 0u);
    EXPECT_EQ(lines[n - 4], "15");
    const long long pairs = std::stoll(lines[n - 3]);
    const long long total = std::stoll(lines[n - 2]);
    int nonzero = 0;
    for (const std::string& l : Lines(ReadFileBytes(dir + "/evi.met"))) {
        if (l.empty() || l[0] == '#') continue;
        std::istringstream s(l);
        for (std::string v; s >> v;) nonzero += v != "0,000";
    }
    EXPECT_EQ(total, 21LL * 21 * 4 * 1 * nonzero);
    const std::string tail =
        ":" + std::to_string(RoundHalfEven(double(total) / pairs * 15 / 2)) + ":4";
    EXPECT_TRUE(EndsWith(lines[n - 1], tail)) << lines[n - 1];
}

namespace {

// A stack at the origin of the annual element test.
forras AtEStack(const std::string& id) {
    forras s;
    s.id = id;
    s.tipus = SourceKind::Point;
    s.EOVx = 650000;
    s.EOVy = 240000;
    s.H = 30;
    s.d = 1;
    s.Q = 20000;
    s.Ts = 150;
    s.tuzelo = "gaz";
    s.emisszio = 500;
    s.m = 0.45;
    return s;
}

}  // namespace

// A point source whose id happens to contain "@e" is no element: it gets
// its own progress line in the annual transmission, as in the short-term.
TEST(AnnualElements, AnnualPointSourceWithAtEInItsIdDrawsItsOwnLine) {
    StartAnnualRun(0);
    TheRun.AnnualMetTable[2][3][1] = 30;
    TheRun.NonzeroFreqCount = 1;
    TheRun.GridExtentX = TheRun.GridExtentY = 100;
    TheRun.GridStepX = TheRun.GridStepY = 50;
    TheRun.GridCols = TheRun.GridRows = 3;
    TheRun.GridReceptorCount = 9;
    TheRun.GridCentreX = 650000;
    TheRun.GridCentreY = 240000 - 200;
    TheRun.GridCentreGiven = true;
    TheRun.Receptors.assign(9, receptor{});
    TheRun.LastSaveTime = Now();
    TheRun.Sources.push_back(AtEStack("K1"));
    TheRun.Sources.push_back(AtEStack("K@e1"));
    TheRun.LastSourceIndex = 1;
    TheRun.ComputingSourceCount = 2;
    TheRun.CurrentLevel = 2;
    ClearFloatingPointFlags();

    ConsoleCaptureBegin();
    TransmissionAnnual(TheRun.Sources, TheRun.Receptors, false);
    const std::string out = ConsoleCaptureEnd();
    EXPECT_NE(out.find("\tK@e1\t |" + std::string(39, '>') + "|\tmax. konc. = "), std::string::npos)
        << out;
    ResetRunState();
}
