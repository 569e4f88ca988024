// Source and building preparation: emission rates, split area and wall
// sources, the notices of sources that would lose their emission, the
// wind frame, building edges and the point-in-building test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "results/console.h"
#include "base/errors.h"
#include "base/fpcheck.h"
#include "prepare/preparation.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

// Resets the run and sets what preparation reads: averaging mode, pollutant 1 selected, the grid
// steps that size area cells, the wind direction as a mathematical angle in degrees and a 3 m/s
// wind.
void Fresh(Averaging mode = Averaging::Hourly, int stepX = 1, int stepY = 1, double windDir = 0) {
    ResetRunState();
    TheRun.AveragingMode = mode;
    TheRun.SelectedPollutant = 1;
    TheRun.GridStepX = stepX;
    TheRun.GridStepY = stepY;
    TheRun.WindDirection = windDir;
    TheRun.WindSpeed = 3;
}

// Appends a source and points LastSourceIndex at it; the returned reference stays valid only until
// the next source is added. e[2] = 1000 lets a case that selects pollutant 2 see which value was
// used.
forras& Add(const std::string& id, SourceKind tipus, double e1, int hours = 8760) {
    TheRun.Sources.emplace_back();
    TheRun.LastSourceIndex = static_cast<int>(TheRun.Sources.size()) - 1;
    forras& s = TheRun.Sources.back();
    s.id = id;
    s.tipus = tipus;
    s.e[1] = e1;
    s.e[2] = 1000;  // another pollutant, never selected here unless a test says so
    s.uzemora = hours;
    return s;
}

// The corner array is 1-based: sarok[0] stays default, sarok[1..n] hold the corners and sarok[n +
// 1] repeats the first to close the ring, so its size is n + 2. Every area gets a 4 m height.
forras& AddArea(const std::string& id, const std::vector<CornerPoint>& corners, double e1,
                int hours = 8760) {
    forras& s = Add(id, SourceKind::Area, e1, hours);
    s.H = 4;
    s.sarokszam = static_cast<int>(corners.size());
    s.sarok.assign(corners.size() + 2, CornerPoint{});
    for (size_t k = 0; k < corners.size(); ++k) s.sarok[k + 1] = corners[k];
    s.sarok[corners.size() + 1] = corners[0];
    return s;
}

// H is the base height and HH, stored in H_eff, the vertical size of the face, as the wall with a
// 5 m base and 2.6 m height below shows.
forras& AddWall(const std::string& id, CornerPoint a, CornerPoint b, double H, double HH,
                double e1) {
    forras& s = Add(id, SourceKind::Wall, e1);
    s.EOVx1 = a.x;
    s.EOVy1 = a.y;
    s.EOVx2 = b.x;
    s.EOVy2 = b.y;
    s.H = H;
    s.H_eff = HH;
    return s;
}

// Prepares every source that is there now, as the run flow does.
Outcome PrepareAll() {
    // n is read once before the loop, so elements appended while splitting are not prepared as new
    // inputs; floating-point flags are cleared before and checked after, and CapturedOutcome
    // returns the code, output and error.
    return CapturedOutcome([] {
        ClearFloatingPointFlags();
        const int n = TheRun.LastSourceIndex + 1;
        for (int i = 0; i < n; ++i) PrepareSource(i);
        CheckFloatingPoint();
    });
}

std::vector<CornerPoint> Shifted(std::vector<CornerPoint> c, double dx, double dy) {
    for (auto& p : c) p = {p.x + dx, p.y + dy};
    return c;
}

// Reversing the corner order turns a counter-clockwise outline clockwise.
std::vector<CornerPoint> Reversed(std::vector<CornerPoint> c) { return {c.rbegin(), c.rend()}; }

// An L: 4 x 4 with the north-east 2 x 2 quarter cut out (counter-clockwise).
const std::vector<CornerPoint> kL = {{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}};

}  // namespace

// Worked rates: a point at 5 mg/m³ and 2 m³/s gives 10; annual mode scales by hours / 8760, so
// 4380 h gives 5 and 0 h gives 0, while the hourly and impact-distance cases ignore hours. A line
// of 5 gives 1.25 for 2190 h annually. Area emission is divided over its 4 cells (5 / 4 = 1.25),
// wall elements each keep the whole rate, and m is 0.45 for points, 0.3 otherwise.
TEST(Preparation, EmissionRatesPerKind) {
    struct Case {
        std::string name;
        SourceKind tipus;
        Averaging mode;
        int hours;
        int pollutant;
        double parent;   // emisszio of the source
        double element;  // emisszio of each element (split kinds)
        double m;
    };
    const Case cases[] = {
        {"point oras", SourceKind::Point, Averaging::Hourly, 4380, 1, 10, 0, 0.45},
        {"point eves full year", SourceKind::Point, Averaging::Annual, 8760, 1, 10, 0, 0.45},
        {"point eves half year", SourceKind::Point, Averaging::Annual, 4380, 1, 5, 0, 0.45},
        {"point eves no hours", SourceKind::Point, Averaging::Annual, 0, 1, 0, 0, 0.45},
        {"point other pollutant", SourceKind::Point, Averaging::Minutes, 8760, 2, 2000, 0, 0.45},
        {"line oras", SourceKind::Line, Averaging::Hourly, 2190, 1, 5, 0, 0.3},
        {"line eves", SourceKind::Line, Averaging::Annual, 2190, 1, 1.25, 0, 0.3},
        {"area oras", SourceKind::Area, Averaging::ImpactDistance, 4380, 1, 5, 1.25, 0.3},
        {"area eves", SourceKind::Area, Averaging::Annual, 4380, 1, 2.5, 0.625, 0.3},
        {"wall oras", SourceKind::Wall, Averaging::Hourly, 4380, 1, 5, 5, 0.3},
        {"wall eves", SourceKind::Wall, Averaging::Annual, 4380, 1, 2.5, 2.5, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.mode);
        TheRun.SelectedPollutant = c.pollutant;
        if (c.tipus == SourceKind::Area) {
            AddArea("A", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 5, c.hours);  // 4 cells
        } else if (c.tipus == SourceKind::Wall) {
            // A 2 m wall with a 1 m vertical size splits into 2 elements; hours are set afterwards
            // because AddWall keeps the default 8760.
            AddWall("F", {0, 0}, {2, 0}, 0, 1, 5);  // 2 elements
            TheRun.Sources[0].uzemora = c.hours;
        } else {
            forras& s = Add("P", c.tipus, 5, c.hours);
            s.Q = 7200;  // m3/h: 2 m3/s of flue gas at 5 mg/m3
            s.H = 7;
            s.EOVx2 = 10;
        }
        ASSERT_EQ(PrepareAll().code, 0);
        const forras& s = TheRun.Sources[0];
        EXPECT_DOUBLE_EQ(s.emisszio, c.parent);
        EXPECT_EQ(s.m, c.m);
        // Split elements follow the parent from index 1 to LastSourceIndex; point and line sources
        // add none.
        for (int k = 1; k <= TheRun.LastSourceIndex; ++k) {
            EXPECT_DOUBLE_EQ(TheRun.Sources[k].emisszio, c.element);
            EXPECT_EQ(TheRun.Sources[k].m, 0.3);
        }
        if (c.tipus == SourceKind::Point) {
            EXPECT_EQ(s.szigz0, 0);
            EXPECT_EQ(s.szigy0, 0);
        }
    }
}

// The expected alfa is 90 for lines across the wind and 10 for lines along or against it, whatever
// the sign of the difference; a difference of −270 degrees also gives 90.
TEST(Preparation, LineSourceFrameAndAngle) {
    struct Case {
        CornerPoint a, b;
        double windDir;  // mathematical angle
        double alfa;
    };
    const Case cases[] = {
        {{0, 0}, {0, 10}, 0, 90},    {{0, 0}, {10, 10}, 45, 10},  // along the wind
        {{10, 10}, {0, 0}, 45, 10},                               // against the wind: -180 is 180
        {{0, 0}, {-10, 0}, 0, 10},                                // exactly 180
        {{0, 0}, {0, -10}, 180, 90},                              // -270 brought into one half turn
        {{0, 0}, {10, 0}, -90, 90},
    };
    for (const Case& c : cases) {
        Fresh(Averaging::Hourly, 1, 1, c.windDir);
        forras& s = Add("V", SourceKind::Line, 2);
        s.EOVx1 = c.a.x;
        s.EOVy1 = c.a.y;
        s.EOVx2 = c.b.x;
        s.EOVy2 = c.b.y;
        s.H = 3;
        ASSERT_EQ(PrepareAll().code, 0);
        EXPECT_DOUBLE_EQ(TheRun.Sources[0].alfa, c.alfa) << c.b.x << " " << c.windDir;
        // H_eff and szigz0 equal the line's 3 m height, and atl_szelseb the 3 m/s run wind.
        EXPECT_EQ(TheRun.Sources[0].H_eff, 3);
        EXPECT_EQ(TheRun.Sources[0].szigz0, 3);
        EXPECT_EQ(TheRun.Sources[0].atl_szelseb, 3);
    }
    // Wind towards east, a line from south to north: ends 5 m either side.
    Fresh(Averaging::Hourly, 1, 1, 0);
    forras& s = Add("V", SourceKind::Line, 2);
    s.EOVx1 = 100;
    s.EOVy1 = 200;
    s.EOVx2 = 100;
    s.EOVy2 = 210;
    ASSERT_EQ(PrepareAll().code, 0);
    const forras& v = TheRun.Sources[0];
    // The reference point is the midpoint (100, 205); in the wind frame the ends lie 5 m either
    // side across the wind and at 0 along it.
    EXPECT_EQ(v.EOVx, 100);
    EXPECT_EQ(v.EOVy, 205);
    EXPECT_EQ(v.ter_ymin, -5);
    EXPECT_EQ(v.ter_ymax, 5);
    EXPECT_EQ(v.ter_x_ymin, 0);
    EXPECT_EQ(v.ter_x_ymax, 0);
    EXPECT_EQ(v.ter_xmin, 0);
}

// The L covers 16 − 4 = 12 unit cells at step 1, created row by row from south to north and west
// to east within a row; at step 2 the north-east cell is the cut-out, leaving 3. Every orientation
// and starting corner must give the same cells. P0 goes first, so the parent sits at index 1 and
// its elements start at 2.
TEST(Preparation, AreaSplitLShapeEitherOrientation) {
    struct Case {
        std::string name;
        std::vector<CornerPoint> corners;
        int step;
        std::vector<CornerPoint> lowerLeft;  // expected cells in creation order
    };
    const std::vector<CornerPoint> step1 = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1},
                                            {2, 1}, {3, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}};
    const std::vector<CornerPoint> step2 = {{0, 0}, {2, 0}, {0, 2}};  // (2,2) is the notch
    const Case cases[] = {
        {"ccw step 1", kL, 1, step1},
        {"cw step 1", Reversed(kL), 1, step1},
        {"ccw step 2", kL, 2, step2},
        {"cw step 2", Reversed(kL), 2, step2},
        {"cw rotated start", {{2, 2}, {4, 2}, {4, 0}, {0, 0}, {0, 4}, {2, 4}}, 1, step1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(Averaging::Hourly, c.step, c.step, 90);
        Add("P0", SourceKind::Point, 1).Q = 3600;
        AddArea("K1", Shifted(c.corners, 650000, 240000), 24);
        ASSERT_EQ(PrepareAll().code, 0);
        const int n = static_cast<int>(c.lowerLeft.size());
        // Index 0 is the point, 1 the parent, then the n elements.
        ASSERT_EQ(TheRun.LastSourceIndex, 1 + n);
        ASSERT_EQ(TheRun.Sources.size(), static_cast<size_t>(2 + n));
        const forras& parent = TheRun.Sources[1];
        EXPECT_EQ(parent.elemszam, n);
        EXPECT_EQ(parent.elsoesorsz, 2);
        EXPECT_DOUBLE_EQ(parent.emisszio, 24);
        EXPECT_EQ(parent.H_eff, 4);
        // The initial vertical spread is the 4 m height divided by 2.15.
        EXPECT_DOUBLE_EQ(parent.szigz0, 4 / 2.15);
        double sx = 0, sy = 0;
        for (int k = 0; k < n; ++k) {
            const forras& el = TheRun.Sources[2 + k];
            const double x0 = 650000 + c.lowerLeft[k].x, y0 = 240000 + c.lowerLeft[k].y;
            EXPECT_EQ(el.id, "K1@e" + std::to_string(k + 1));
            EXPECT_EQ(el.tipus, SourceKind::Area);
            EXPECT_EQ(el.szulo_sorsz, 1);
            EXPECT_EQ(el.sarokszam, 4);
            EXPECT_EQ(el.sarok[1].x, x0);
            EXPECT_EQ(el.sarok[1].y, y0);
            EXPECT_EQ(el.sarok[3].x, x0 + c.step);
            EXPECT_EQ(el.sarok[3].y, y0 + c.step);
            EXPECT_EQ(el.EOVx, x0 + c.step / 2.0);
            EXPECT_EQ(el.EOVy, y0 + c.step / 2.0);
            EXPECT_DOUBLE_EQ(el.emisszio, 24.0 / n);
            EXPECT_EQ(el.H, 4);
            EXPECT_EQ(el.H_eff, 4);
            EXPECT_EQ(el.atl_szelseb, 3);
            // Wind towards north: the crosswind width of a cell is its x size.
            EXPECT_NEAR(el.crosswind_szelesseg, c.step, 1e-9);
            // The initial crosswind spread is the crosswind width divided by 4.3.
            EXPECT_NEAR(el.szigy0, c.step / 4.3, 1e-9);
            EXPECT_EQ(el.utolsoe, k == n - 1);
            EXPECT_EQ(el.e[1], 0);  // elements carry no emission values of their own
            EXPECT_EQ(el.uzemora, 0);
            sx += el.EOVx;
            sy += el.EOVy;
        }
        // The parent's reference point becomes the mean of its element centres.
        EXPECT_DOUBLE_EQ(parent.EOVx, sx / n);
        EXPECT_DOUBLE_EQ(parent.EOVy, sy / n);
        EXPECT_NEAR(parent.crosswind_szelesseg, 4, 1e-9);
        EXPECT_EQ(TheRun.TabStops, 1);
    }
}

TEST(Preparation, AreaCellsStartAtTheSouthWestCorner) {
    // 10.7 m x 2.5 m: 10 columns (the 0.7 m strip has none) and 2 rows.
    Fresh(Averaging::Hourly);
    AddArea("S", {{100.2, 50.1}, {110.9, 50.1}, {110.9, 52.6}, {100.2, 52.6}}, 1);
    ASSERT_EQ(PrepareAll().code, 0);
    ASSERT_EQ(TheRun.Sources[0].elemszam, 20);
    // Cells start at the outline's south-west corner, not at whole coordinates.
    EXPECT_DOUBLE_EQ(TheRun.Sources[1].sarok[1].x, 100.2);
    EXPECT_DOUBLE_EQ(TheRun.Sources[1].sarok[1].y, 50.1);
    // Cell 10 closes the first row, so its east edge is 100.2 + 10 = 110.2; cell 20 closes the
    // second, its north edge at 50.1 + 2 = 52.1.
    EXPECT_DOUBLE_EQ(TheRun.Sources[10].sarok[2].x, 110.2);  // last cell of the first row
    EXPECT_DOUBLE_EQ(TheRun.Sources[20].sarok[3].y, 52.1);
    // Step 4 x 3: cells reach beyond the box (columns at 0, 4, 8; one row at 0 < 2).
    Fresh(Averaging::Hourly, 4, 3);
    AddArea("S", {{0, 0}, {10.7, 0}, {10.7, 2.5}, {0, 2.5}}, 1);
    ASSERT_EQ(PrepareAll().code, 0);
    // With step 4 × 3 the 3 cells span x 0..12 and y 0..3, past the 10.7 × 2.5 box.
    ASSERT_EQ(TheRun.Sources[0].elemszam, 3);
    EXPECT_EQ(TheRun.Sources[3].sarok[2].x, 12);
    EXPECT_EQ(TheRun.Sources[3].sarok[3].y, 3);
}

// Without emission of the selected pollutant the area stays one source with elemszam 0; its
// reference point is the mean of its four corners, ((0 + 10 + 10 + 0) / 4, (0 + 0 + 10 + 20) / 4)
// = (5, 7.5), not the centroid of its area.
TEST(Preparation, AreaWithoutEmissionIsNotSplit) {
    Fresh(Averaging::Hourly);
    AddArea("Z", {{0, 0}, {10, 0}, {10, 10}, {0, 20}}, 0);
    TheRun.Sources[0].e[2] = 5;  // only the selected pollutant counts
    ASSERT_EQ(PrepareAll().code, 0);
    EXPECT_EQ(TheRun.LastSourceIndex, 0);
    EXPECT_EQ(TheRun.Sources.size(), 1u);
    EXPECT_EQ(TheRun.Sources[0].elemszam, 0);
    EXPECT_EQ(TheRun.Sources[0].emisszio, 0);
    EXPECT_EQ(TheRun.Sources[0].EOVx, 5);
    EXPECT_EQ(TheRun.Sources[0].EOVy, 7.5);
}

// Neither outline holds a cell centre: a 6 × 4 m yard on a 50 m grid and a 0.6 m strip on a 1 m
// grid. The whole emission goes into one element at the corner mean, with the spreads of the whole
// area rather than of a cell.
TEST(Preparation, AreaWithoutCellInsideKeepsItsEmission) {
    struct Case {
        std::string name;
        std::vector<CornerPoint> corners;
        int step;
    };
    const Case cases[] = {
        {"yard on a coarse grid", {{10, 10}, {16, 10}, {16, 14}, {10, 14}}, 50},
        {"strip narrower than a metre", {{0, 0}, {0.6, 0}, {0.6, 30}, {0, 30}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(Averaging::Hourly, c.step, c.step, 90);
        AddArea("Udvar", c.corners, 8);
        const Outcome o = PrepareAll();
        ASSERT_EQ(o.code, 0) << o.error;
        EXPECT_EQ(o.out,
                  "INFO: A(z) Udvar területi forrás területére egyetlen rácscella középpontja "
                  "sem esik, ezért a teljes emissziója egy elemként, a súlypontjában "
                  "számolódik.\r\n");
        ASSERT_EQ(TheRun.LastSourceIndex, 1);
        const forras& parent = TheRun.Sources[0];
        const forras& el = TheRun.Sources[1];
        EXPECT_EQ(parent.elemszam, 1);
        EXPECT_EQ(parent.elsoesorsz, 1);
        EXPECT_EQ(parent.emisszio, 8);
        EXPECT_EQ(el.id, "Udvar@e1");
        EXPECT_EQ(el.emisszio, 8);
        EXPECT_TRUE(el.utolsoe);
        double cx = 0, cy = 0;
        // The corner mean, e.g. (10 + 16 + 16 + 10) / 4 = 13 for the yard's x.
        for (const auto& p : c.corners) cx += p.x / 4, cy += p.y / 4;
        EXPECT_DOUBLE_EQ(el.EOVx, cx);
        EXPECT_DOUBLE_EQ(el.EOVy, cy);
        EXPECT_DOUBLE_EQ(parent.EOVx, cx);
        // The element spreads like the whole area, not like a grid cell.
        EXPECT_NEAR(el.crosswind_szelesseg, c.corners[1].x - c.corners[0].x, 1e-9);
        EXPECT_DOUBLE_EQ(el.crosswind_szelesseg, parent.crosswind_szelesseg);
        EXPECT_EQ(el.H_eff, 4);
        // Initial spreads: vertical from the 4 m height, crosswind from the
        // whole width across the wind (wind from the south).
        const double width = c.corners[1].x - c.corners[0].x;
        EXPECT_NEAR(el.szigz0, 1.8604651162790697, 1e-12);  // 4 / 2.15
        // With wind towards north the crosswind width is the x size, 6 m or 0.6 m, divided by 4.3.
        EXPECT_NEAR(el.szigy0, width / 4.3, 1e-9);
        EXPECT_EQ(parent.szigz0, el.szigz0);
        EXPECT_EQ(parent.szigy0, el.szigy0);
    }
}

// A corner count of 0 ends preparation with code 1 and names the source in the message.
TEST(Preparation, AreaWithoutCornersIsRejected) {
    Fresh(Averaging::Hourly);
    AddArea("K9", {{0, 0}, {1, 0}, {1, 1}}, 1);
    TheRun.Sources[0].sarokszam = 0;
    const Outcome o = PrepareAll();
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "K9\t területi forrás sarokszám adata nem lehet 0!\r\n");
}

// The 10.4 m length gives 10 columns of 1.04 m and the 2.6 m vertical size 3 rows, 30 elements.
// Element n lies in column (n − 1) / 3 and row (n − 1) % 3, so all rows of a column come before
// the next column. Each keeps the whole 0.5 rate, has H 0 and sits at 5 + 0.5 + row, the middle of
// its 1 m row.
TEST(Preparation, WallSplitIntoSquareMetres) {
    // 10.4 m long, 2.6 m high at base 5 m: 10 x 3 elements of 1.04 m.
    Fresh(Averaging::Hourly, 1, 1, 90);
    AddWall("F1", {1000, 2000}, {1010.4, 2000}, 5, 2.6, 0.5);
    ASSERT_EQ(PrepareAll().code, 0);
    const forras& wall = TheRun.Sources[0];
    ASSERT_EQ(wall.elemszam, 30);
    ASSERT_EQ(TheRun.LastSourceIndex, 30);
    EXPECT_EQ(wall.elsoesorsz, 1);
    EXPECT_DOUBLE_EQ(wall.EOVx, 1005.2);
    EXPECT_EQ(wall.EOVy, 2000);
    EXPECT_EQ(wall.H_eff, 2.6);  // the parent keeps the wall's height
    EXPECT_EQ(wall.emisszio, 0.5);
    EXPECT_EQ(wall.m, 0.3);
    for (int n = 1; n <= 30; ++n) {
        SCOPED_TRACE(n);
        const forras& el = TheRun.Sources[n];
        const int j = (n - 1) / 3, k = (n - 1) % 3;  // along outer, up inner
        EXPECT_EQ(el.id, "F1@e" + std::to_string(n));
        EXPECT_EQ(el.tipus, SourceKind::Wall);
        EXPECT_EQ(el.szulo_sorsz, 0);
        EXPECT_EQ(el.sarokszam, 2);
        EXPECT_NEAR(el.EOVx1, 1000 + 1.04 * j, 1e-9);
        EXPECT_NEAR(el.EOVx2, 1000 + 1.04 * (j + 1), 1e-9);
        EXPECT_EQ(el.sarok[1].x, el.EOVx1);
        EXPECT_EQ(el.sarok[2].x, el.EOVx2);
        EXPECT_NEAR(el.EOVx, 1000.52 + 1.04 * j, 1e-9);
        EXPECT_EQ(el.H, 0);
        EXPECT_EQ(el.H_eff, 5.5 + k);
        EXPECT_DOUBLE_EQ(el.szigz0, (5.5 + k) / 2.15);
        EXPECT_NEAR(el.crosswind_szelesseg, 1.04, 1e-9);
        EXPECT_EQ(el.emisszio, 0.5);
        EXPECT_EQ(el.utolsoe, n == 30);
    }
    // A wall along the transport direction has the least crosswind width.
    Fresh(Averaging::Hourly, 1, 1, 0);
    AddWall("F2", {0, 0}, {3, 0}, 0, 1, 0);
    ASSERT_EQ(PrepareAll().code, 0);
    EXPECT_EQ(TheRun.Sources[0].elemszam, 3);  // split even without emission
    for (int n = 1; n <= 3; ++n) {
        // Along an eastward wind this wall has no crosswind width; the expected width is raised to
        // 0.1, and szigy0 follows as 0.1 / 4.3.
        EXPECT_EQ(TheRun.Sources[n].crosswind_szelesseg, 0.1);
        EXPECT_DOUBLE_EQ(TheRun.Sources[n].szigy0, 0.1 / 4.3);
        EXPECT_EQ(TheRun.Sources[n].emisszio, 0);
    }
}

// A length or height under 0.5 m rounds to no column or row; the expected results keep one and
// print a notice, while exactly 0.5 m gets one without notice. "short" is √(0.3² + 0.2²) ≈ 0.36 m
// long and 2.4 m high, so 1 × 2; "low" is 6.6 m → 7 columns and 0.4 m → 1 row.
TEST(Preparation, WallRoundingToNoElementsKeepsOneRowOrColumn) {
    const std::string shortText =
        "INFO: A(z) F felületi forrás hossza 0,5 m-nél kisebb, ezért egy elemoszlopként "
        "számolódik.\r\n";
    const std::string lowText =
        "INFO: A(z) F felületi forrás függőleges mérete 0,5 m-nél kisebb, ezért egy elemsorként "
        "számolódik.\r\n";
    struct Case {
        std::string name;
        CornerPoint b;
        double HH;
        int along, up;
        std::string out;
    };
    const Case cases[] = {
        {"short", {0.3, 0.2}, 2.4, 1, 2, shortText},
        {"low", {6.6, 0}, 0.4, 7, 1, lowText},
        {"both", {0.2, 0}, 0.2, 1, 1, shortText + lowText},
        {"no length at all", {0, 0}, 1, 1, 1, shortText},
        {"half a metre", {0.5, 0}, 0.5, 1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(Averaging::Hourly, 1, 1, 90);
        AddWall("F", {0, 0}, c.b, 2, c.HH, 7);
        const Outcome o = PrepareAll();
        ASSERT_EQ(o.code, 0) << o.error;
        EXPECT_EQ(o.out, c.out);
        ASSERT_EQ(TheRun.Sources[0].elemszam, c.along * c.up);
        const forras& last = TheRun.Sources[TheRun.LastSourceIndex];
        // The last element ends exactly at the wall's far end, and its H_eff is the middle of the
        // top row: 2 + (up − 1) + 0.5.
        EXPECT_NEAR(last.EOVx2, c.b.x, 1e-12);
        EXPECT_NEAR(last.EOVy2, c.b.y, 1e-12);
        EXPECT_EQ(last.H_eff, 2 + (c.up - 1) + 0.5);
        EXPECT_EQ(last.emisszio, 7);
        EXPECT_TRUE(last.utolsoe);
    }
}

// One tab stop per started 8 characters: 8 gives 1, 9 gives 2, 17 gives 3. "Kéményőű" has 8
// characters but more UTF-8 bytes and gives 1, so characters are counted, not bytes.
TEST(Preparation, TabStopsFollowInputIds) {
    struct Case {
        std::string id;
        int stops;
    };
    const Case cases[] = {{"K1", 1},       {"ABCDEFGH", 1},        {"ABCDEFGHI", 2},
                          {"Kéményőű", 1}, {"Kéményőű1234567", 2}, {std::string(17, 'x'), 3}};
    for (const Case& c : cases) {
        Fresh(Averaging::Hourly);
        Add(c.id, SourceKind::Point, 1);
        ASSERT_EQ(PrepareAll().code, 0);
        EXPECT_EQ(TheRun.TabStops, c.stops) << c.id;
    }
    // Element ids ("ABCDEFGH@e12") do not widen the columns; the widest id wins.
    Fresh(Averaging::Hourly);
    AddArea("ABCDEFGH", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 1);
    Add("Hosszú-név-0123456789", SourceKind::Point, 1);
    Add("P", SourceKind::Point, 1);
    ASSERT_EQ(PrepareAll().code, 0);
    // Elements are appended after every input source, so the last one is the area's 16th; the
    // 21-character point id sets 3 stops while "ABCDEFGH@e16" is not counted.
    EXPECT_EQ(TheRun.Sources.back().id, "ABCDEFGH@e16");
    EXPECT_EQ(TheRun.TabStops, 3);
}

// CrosswindExtent(0, d) gives the width across a wind towards d, the spread of the corners
// projected across it: for the 10 × 4 rectangle, 4 for east or west, 10 for north or south and (10
// + 4) / √2 ≈ 9.90 at 45 degrees.
TEST(Preparation, CrosswindExtentInTheWindFrame) {
    Fresh(Averaging::Hourly);
    // A 10 x 4 rectangle around its centre.
    forras& s = AddArea("R", {{-5, -2}, {5, -2}, {5, 2}, {-5, 2}}, 1);
    s.EOVx = 0;
    s.EOVy = 0;
    struct Case {
        double direction;
        double width;
    };
    for (const Case& c :
         {Case{0, 4}, Case{90, 10}, Case{180, 4}, Case{-90, 10}, Case{45, 14 / std::sqrt(2.0)}}) {
        EXPECT_NEAR(CrosswindExtent(0, c.direction), c.width, 1e-9) << c.direction;
    }
    // Wind towards east: extremes at the northern and southern corners.
    EXPECT_EQ(CrosswindExtent(0, 0), 4);
    EXPECT_EQ(TheRun.Sources[0].ter_ymax, 2);
    EXPECT_EQ(TheRun.Sources[0].ter_ymin, -2);
    EXPECT_EQ(TheRun.Sources[0].ter_x_ymin, -5);  // the first corner reaching the extreme
    EXPECT_EQ(TheRun.Sources[0].ter_x_ymax, 5);
    EXPECT_EQ(TheRun.Sources[0].ter_xmin, 0);
    // The reference point counts: both extremes start at 0.
    TheRun.Sources[0].EOVy = 10;
    EXPECT_EQ(CrosswindExtent(0, 0), 12);
}

// EdgeCross is the cross product (b − a) × (p − a): for a = (0,0), b = (10,0), p = (5,3) it is
// 10·3 − 0·5 = 30, positive left of the edge.
TEST(Geometry, EdgeCrossSign) {
    struct Case {
        CornerPoint a, b, p;
        double value;
    };
    const Case cases[] = {
        {{0, 0}, {10, 0}, {5, 3}, 30},    // left of an edge towards east
        {{0, 0}, {10, 0}, {5, -3}, -30},  // right of it
        {{0, 0}, {10, 0}, {20, 0}, 0},    // on its line
        {{0, 0}, {0, 10}, {-1, 5}, 10},   // left of an edge towards north is west
        {{0, 10}, {0, 0}, {-1, 5}, -10},
    };
    for (const Case& c : cases) EXPECT_EQ(EdgeCross(c.a, c.b, c.p), c.value);
}

TEST(Geometry, PrepareBuildingEdges) {
    Fresh();
    TheRun.Buildings.resize(1);
    TheRun.LastBuildingIndex = 0;
    akadaly& b = TheRun.Buildings[0];
    b.sarokszam = 4;
    b.sarokpont[0] = {0, 0};
    b.sarokpont[1] = {10, 0};
    b.sarokpont[2] = {10, 10};
    b.sarokpont[3] = {2, 14};
    b.sarokpont[4] = b.sarokpont[0];
    PrepareBuilding(0);
    EXPECT_FALSE(b.oldal[1].vertical);  // horizontal edge: slope 0
    EXPECT_EQ(b.oldal[1].slope, 0);
    EXPECT_EQ(b.oldal[1].intercept, 0);
    EXPECT_TRUE(b.oldal[2].vertical);
    EXPECT_EQ(b.oldal[2].x, 10);
    EXPECT_EQ(b.oldal[2].slope, 0);
    EXPECT_EQ(b.oldal[3].slope, -0.5);
    EXPECT_EQ(b.oldal[3].intercept, 15);
    EXPECT_EQ(b.oldal[4].slope, 7);
    EXPECT_EQ(b.oldal[4].intercept, 0);
    EXPECT_EQ(b.xmin, 0);
    EXPECT_EQ(b.xmax, 10);
    EXPECT_EQ(b.ymin, 0);
    EXPECT_EQ(b.ymax, 14);
}

namespace {

// Building corners are 0-based with a closing copy at index n; with no corners nothing is closed,
// and prepare = false skips PrepareBuilding.
void AddBuilding(const std::vector<CornerPoint>& corners, bool prepare = true) {
    TheRun.Buildings.emplace_back();
    TheRun.LastBuildingIndex = static_cast<int>(TheRun.Buildings.size()) - 1;
    akadaly& b = TheRun.Buildings.back();
    b.sarokszam = static_cast<int>(corners.size());
    for (size_t k = 0; k < corners.size(); ++k) b.sarokpont[k] = corners[k];
    if (!corners.empty()) b.sarokpont[corners.size()] = corners[0];
    if (prepare) PrepareBuilding(TheRun.LastBuildingIndex);
}

// A U open to the north: 30 x 20 with a 10 m wide yard from y 5 up.
const std::vector<CornerPoint> kU = {{0, 0},  {30, 0}, {30, 20}, {20, 20},
                                     {20, 5}, {10, 5}, {10, 20}, {0, 20}};

}  // namespace

// On the counter-clockwise U, points on west and south edges count as inside and on east and north
// edges as outside; the clockwise pass checks only points off every edge line.
TEST(Geometry, InsideBuildingConcaveOutlines) {
    struct Case {
        CornerPoint p;
        bool inside;
    };
    const Case cases[] = {
        {{5, 10}, true},
        {{25, 10}, true},
        {{15, 2}, true},
        {{15, 10}, false},  // the yard
        {{15, 25}, false},
        {{-1, 10}, false},
        {{31, 10}, false},
        {{15, -1}, false},
        // On the outline: west and south edges count as inside, east and north ones not.
        {{0, 10}, true},
        {{30, 10}, false},
        {{15, 0}, true},
        {{5, 20}, false},
        {{10, 12}, false},
        {{20, 12}, true},
        {{15, 5}, false},
        {{0, 0}, true},
    };
    for (bool clockwise : {false, true}) {
        Fresh();
        AddBuilding(Shifted(clockwise ? Reversed(kU) : kU, 1000, 2000));
        for (const Case& c : cases) {
            // The half-open edge rule mirrors with the orientation on edges only.
            if (clockwise && (c.p.x == 0 || c.p.x == 30 || c.p.y == 0 || c.p.y == 20 ||
                              c.p.x == 10 || c.p.x == 20 || c.p.y == 5))
                continue;
            EXPECT_EQ(InsideBuilding({c.p.x + 1000, c.p.y + 2000}), c.inside)
                << clockwise << " " << c.p.x << "," << c.p.y;
        }
    }
}

// Every half-metre point from (−2, −2) to (95, 22) is compared with the winding rule over
// buildings of at least 3 corners; outlines with fewer corners never contain a point.
TEST(Geometry, InsideBuildingAgreesWithTheWindingRuleEverywhere) {
    // Several buildings, one of them never prepared (no box): the box test
    // must never change an answer of the plain winding rule.
    Fresh();
    AddBuilding(Shifted(kU, 0, 0));
    AddBuilding(Reversed(Shifted(kL, 40, 3)));
    AddBuilding({{60, 0}, {70, 10}, {60, 20}, {65, 10}}, false);  // arrow head, unprepared
    AddBuilding({{80, 0}, {90, 0}});                              // no area
    AddBuilding({}, true);
    for (double x = -2; x <= 95; x += 0.5) {
        for (double y = -2; y <= 22; y += 0.5) {
            bool expected = false;
            for (const akadaly& b : TheRun.Buildings)
                if (b.sarokszam >= 3 && WindingNumber(b.sarokpont.data(), b.sarokszam, {x, y}) != 0)
                    expected = true;
            ASSERT_EQ(InsideBuilding({x, y}), expected) << x << "," << y;
        }
    }
    EXPECT_TRUE(InsideBuilding({67, 10.5}));
    // (64, 10.5) lies west of the inner edge from (60, 20) to (65, 10), which crosses y = 10.5 at
    // x = 64.75, so it is in the notch and outside.
    EXPECT_FALSE(InsideBuilding({64, 10.5}));  // in the arrow's notch
    Fresh();
    EXPECT_FALSE(InsideBuilding({0, 0}));  // no buildings at all
}

// Counter-clockwise gives +1, clockwise −1, the cut-out point (3,3) 0, and a square traced twice
// 2.
TEST(Geometry, WindingNumberSign) {
    EXPECT_EQ(WindingNumber(kL.data(), 6, {1, 1}), 1);
    const auto cw = Reversed(kL);
    EXPECT_EQ(WindingNumber(cw.data(), 6, {1, 1}), -1);
    EXPECT_EQ(WindingNumber(kL.data(), 6, {3, 3}), 0);
    // A figure eight around the same point twice.
    const std::vector<CornerPoint> twice = {{0, 0}, {4, 0}, {4, 4}, {0, 4},
                                            {0, 0}, {4, 0}, {4, 4}, {0, 4}};
    EXPECT_EQ(WindingNumber(twice.data(), 8, {2, 2}), 2);
}

// Udvar gets the no-cell notice, the 0.3 m long, 0.4 m high Fal face gets both wall notices and
// the 100 × 100 m Nagy gets none; rfind(expected, 0) == 0 checks the output starts with the echo
// followed at once by the notices.
TEST(PreparationRun, NoticesOfSourcesThatWouldLoseTheirEmission) {
    // A minute run has no completeness check: the notices follow the echo.
    const std::string dir = ScratchDir("preparation_run_notices");
    WriteLines(dir + "/proj.inp",
               {"PRN Teszt", "LSZ NO2", "REC 1000 1000 50 50 2",
                "VFF Udvar 4 650010 240010 650016 240010 650016 240014 650010 240014 3 8760 2",
                "FFF Fal 650100 240100 650100,3 240100 2 0,4 8760 1",
                "VFF Nagy 4 650000 240000 650100 240000 650100 240100 650000 240100 3 8760 1",
                "SZS 3 10", "ELI 0", "STE 0,3"});
    const RunResult r = RunPlumcore({dir + "/proj.inp", "NO2", "perc", "60"});
    const std::string expected =
        "proj.inp fájl feldolgozása\r\nPRN -> OK\r\nLSZ -> OK\r\nREC -> OK\r\n"
        "VFF#0 Udvar -> OK\r\nFFF#1 Fal -> OK\r\nVFF#2 Nagy -> OK\r\nSZS -> OK\r\nELI -> OK\r\n"
        "STE -> OK\r\n"
        "INFO: A(z) Udvar területi forrás területére egyetlen rácscella középpontja sem esik, "
        "ezért a teljes emissziója egy elemként, a súlypontjában számolódik.\r\n"
        "INFO: A(z) Fal felületi forrás hossza 0,5 m-nél kisebb, ezért egy elemoszlopként "
        "számolódik.\r\n"
        "INFO: A(z) Fal felületi forrás függőleges mérete 0,5 m-nél kisebb, ezért egy elemsorként "
        "számolódik.\r\n";
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("INFO: A(z) Nagy"), std::string::npos);
}

// An area source of 60 m x 100 m on a 1 m grid: 6000 elements, each with
// its impact-distance profile. The elements share what they share and the
// run holds a few kB per element (the whole run well under 150 MB, where
// one building-edge fan per element took 35 kB each). A typo in one corner
// makes the area some hundred million elements: the run ends at once with
// "Out of memory", exit code 3, before it takes the memory.
TEST(PreparationRun, LargeAreaStaysSmallAndAnImpossibleOneEndsInOutOfMemory) {
    const auto project = [](const std::string& name, const std::string& corners) {
        const std::string dir = ScratchDir("preparation_run_" + name);
        WriteLines(
            dir + "/terulet.inp",
            {"PRN Teszt", "LSZ NO2", "KHE 100", "HSZ 25", "VFF T1 4 " + corners + " 3 8760 5",
             "EPT E1 12 4 650100 240050 650120 240050 650120 240080 650100 240080", "SZS 3 10",
             "ELI 90", "KHM 15", "STE 0,27", "DOM sik", "FER 0,3",
             "REC 200 200 1 1 2 650000 240000", "VIP P1 650100 240100 2"});
        return dir;
    };
    const std::string large =
        project("large_area", "650000 240000 650060 240000 650060 240100 650000 240100");
    const RunResult ok = RunPlumcore({"terulet.inp", "NO2", "hatastav"}, large);
    ASSERT_EQ(ok.exitCode, 0) << ok.out;
    EXPECT_NE(ok.out.find("elemszám=6000db"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("T1 forrás hatástávolsága NO2 esetén: "), std::string::npos) << ok.out;
    // A positive peak shows the run's memory was measured at all.
    EXPECT_GT(ok.maxRssKb, 0);
#ifndef ENGINE_TESTS_SANITIZED  // the sanitizers' own shadow memory is not the run's
    EXPECT_LT(ok.maxRssKb, 150 * 1024);
#endif

    const std::string typo =
        project("typo_area", "650000 240000 6500600 240000 650060 240100 650000 240100");
    const RunResult refused = RunPlumcore({"terulet.inp", "NO2", "hatastav"}, typo);
    EXPECT_EQ(refused.exitCode, 3) << refused.out;
    const std::string block =
        "\r\n Out of memory\r\n\r\n A program futása NEM folytatható. \r\n\r\n";
    // The output's last bytes must be the out-of-memory block; an output shorter than the block
    // compares as "" and fails.
    EXPECT_EQ(refused.out.size() >= block.size()
                  ? refused.out.substr(refused.out.size() - block.size())
                  : "",
              block)
        << refused.out;
#ifndef ENGINE_TESTS_SANITIZED
    // A peak under 100 MB shows the run stopped before allocating the elements.
    EXPECT_LT(refused.maxRssKb, 100 * 1024);
#endif
}
