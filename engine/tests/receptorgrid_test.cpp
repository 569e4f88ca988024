// Grid centre and the layout of the receptor grid.
#include <gtest/gtest.h>

#include "results/console.h"
#include "base/errors.h"
#include "base/numtext.h"
#include "prepare/preparation.h"
#include "prepare/receptorgrid.h"
#include "run/runstate.h"

namespace {

// Each test starts from a freshly reset shared run state with a decimal comma and hourly
// averaging, then writes the TheRun fields it needs directly.
class ReceptorGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        RunDecimalSeparator = ',';
        TheRun.AveragingMode = Averaging::Hourly;
    }

    // The sizing the input file's REC line does.
    static void Grid(int extentX, int extentY, int step, double cx, double cy, int points = 0) {
        TheRun.GridExtentX = extentX;
        TheRun.GridExtentY = extentY;
        TheRun.GridStepX = TheRun.GridStepY = step;
        TheRun.GridCols = extentX / step + 1;
        // In a row-range run only the rows RowFrom..RowTo are laid out, so rows 2 to 4 give 3 rows
        // whatever the Y extent.
        TheRun.GridRows =
            TheRun.RowRangeRun ? TheRun.RowTo - TheRun.RowFrom + 1 : extentY / step + 1;
        TheRun.GridCentreX = cx;
        TheRun.GridCentreY = cy;
        // The product is taken in 64 bits so that a large rows-by-columns count cannot overflow
        // int.
        TheRun.GridReceptorCount = static_cast<int64_t>(TheRun.GridRows) * TheRun.GridCols;
        TheRun.Receptors.assign(static_cast<size_t>(TheRun.GridReceptorCount + points), receptor{});
        TheRun.PointCount = points;
    }

    static void AddSource(SourceKind kind, const char* id, double x, double y) {
        forras s;
        s.tipus = kind;
        s.id = id;
        s.EOVx = x;
        s.EOVy = y;
        TheRun.Sources.push_back(s);
        // Keeps LastSourceIndex on the newest source, matching the vector's size after each push.
        TheRun.LastSourceIndex = static_cast<int>(TheRun.Sources.size()) - 1;
    }
};

// Centre (5000, 3000) with extents 1000 by 600 puts the north-west node at (4500, 3300). Index 21
// is the first node of the second row, and the last row lies at 3300 - 12 * 50 = 2700.
TEST_F(ReceptorGridTest, NodesRunFromTheNorthWestCornerRowByRow) {
    Grid(1000, 600, 50, 5000, 3000);
    TheRun.CurrentLevel = 7;
    SetupReceptorGrid();
    ASSERT_EQ(TheRun.GridCols, 21);
    ASSERT_EQ(TheRun.GridRows, 13);
    EXPECT_EQ(TheRun.Receptors[0].x, 4500);
    EXPECT_EQ(TheRun.Receptors[0].y, 3300);
    EXPECT_EQ(TheRun.Receptors[20].x, 5500);
    EXPECT_EQ(TheRun.Receptors[20].y, 3300);
    EXPECT_EQ(TheRun.Receptors[21].x, 4500);
    EXPECT_EQ(TheRun.Receptors[21].y, 3250);
    EXPECT_EQ(TheRun.Receptors.back().x, 5500);
    EXPECT_EQ(TheRun.Receptors.back().y, 2700);
    for (const receptor& r : TheRun.Receptors) EXPECT_EQ(r.z, 7);
}

// The west edge is 5000 - 1001 / 2 = 4499.5. Twenty steps of 50 end at 5499.5, half a metre short
// of the east edge at 5500.5.
TEST_F(ReceptorGridTest, OddExtentStartsHalfAMetreOffAndMissesTheEastEdge) {
    Grid(1001, 600, 50, 5000, 3000);
    SetupReceptorGrid();
    EXPECT_EQ(TheRun.Receptors[0].x, 5000 - 500.5);
    EXPECT_EQ(TheRun.Receptors[20].x, 5000 - 500.5 + 1000);
    EXPECT_EQ(TheRun.Receptors[21].x, 5000 - 500.5);  // every row starts again at the west edge
}

// Row 2 lies two steps below the north edge, 3300 - 2 * 50 = 3200, and row 4 at 3100. This gives 3
// * 21 = 63 receptors.
TEST_F(ReceptorGridTest, RowRangeLaysOutOnlyItsRows) {
    TheRun.RowRangeRun = true;
    TheRun.RowFrom = 2;
    TheRun.RowTo = 4;
    Grid(1000, 600, 50, 5000, 3000);
    SetupReceptorGrid();
    ASSERT_EQ(TheRun.Receptors.size(), 3u * 21);
    EXPECT_EQ(TheRun.Receptors[0].y, 3200);
    EXPECT_EQ(TheRun.Receptors.back().y, 3100);
}

// A 100 by 100 grid with step 50 has 3 x 3 nodes around (1000, 1000), plus one observation point.
// The 20 m square building covers only node 0 at (950, 1050).
TEST_F(ReceptorGridTest, ClearsConcentrationsAndMarksNodesInsideBuildings) {
    Grid(100, 100, 50, 1000, 1000, 1);
    akadaly b;
    b.id = "E1";
    b.sarokszam = 4;
    b.sarokpont[0] = {940, 1040};
    b.sarokpont[1] = {960, 1040};
    b.sarokpont[2] = {960, 1060};
    b.sarokpont[3] = {940, 1060};
    // The corner list is closed by repeating the first corner after the last one.
    b.sarokpont[4] = b.sarokpont[0];
    b.magassag = 10;
    TheRun.Buildings.push_back(b);
    TheRun.LastBuildingIndex = 0;
    // The building is prepared before SetupReceptorGrid runs, which then marks the grid nodes
    // inside it.
    PrepareBuilding(0);
    for (receptor& r : TheRun.Receptors) r.konc = 5;
    receptor& point = TheRun.Receptors.back();
    point.id = "P1";
    point.x = 950;
    point.y = 1050;  // inside the building: observation points are computed all the same
    point.z = 1.5;
    SetupReceptorGrid();
    EXPECT_TRUE(TheRun.Receptors[0].aban);  // (950, 1050)
    for (size_t k = 1; k < 9; ++k) EXPECT_FALSE(TheRun.Receptors[k].aban) << k;
    for (const receptor& r : TheRun.Receptors) EXPECT_EQ(r.konc, 0);
    EXPECT_FALSE(point.aban);
    EXPECT_EQ(point.x, 950);
    EXPECT_EQ(point.z, 1.5);
}

// In an impact distance run the existing receptors keep their positions, and only their
// concentrations are zeroed.
TEST_F(ReceptorGridTest, ImpactDistanceRunOnlyClearsConcentrations) {
    TheRun.AveragingMode = Averaging::ImpactDistance;
    TheRun.Receptors.resize(2);
    TheRun.Receptors[0].x = 17;
    TheRun.Receptors[0].konc = 3;
    TheRun.Receptors[1].konc = 4;
    SetupReceptorGrid();
    EXPECT_EQ(TheRun.Receptors[0].x, 17);
    EXPECT_EQ(TheRun.Receptors[0].konc, 0);
    EXPECT_EQ(TheRun.Receptors[1].konc, 0);
}

// Only the four sources that compute count here: 100, 101, 102 and 103 give a mean x of 101.5. The
// unsplit parent area T1 is left out, while its part T1@e1 counts.
TEST_F(ReceptorGridTest, CentreIsTheRoundedMeanOfTheComputingSources) {
    AddSource(SourceKind::Point, "K1", 100, 10);
    AddSource(SourceKind::Line, "U1", 101, 10);
    AddSource(SourceKind::Area, "T1", 5000, 5000);  // a split parent does not count
    AddSource(SourceKind::Area, "T1@e1", 102, 11);
    AddSource(SourceKind::Wall, "F1@e1", 103, 11);
    ConsoleCaptureBegin();
    ComputeGridCentre();
    const std::string out = ConsoleCaptureEnd();
    EXPECT_EQ(TheRun.GridCentreX, 102);  // 101.5: halves go to the even neighbour
    EXPECT_EQ(TheRun.GridCentreY, 10);   // 10.5
    EXPECT_EQ(out, "\r\nRECEPTORHÁLÓ KÖZÉPPONT SZÁMÍTÁS\r\n" + std::string(31, '-') +
                       "\r\n\r\nReceptorhálózat és egyben a források középpontja: 102 10\r\n\r\n");
}

// A given centre is printed unchanged, and in a row-range run nothing is printed at all.
TEST_F(ReceptorGridTest, GivenCentreIsOnlyReported) {
    TheRun.GridCentreGiven = true;
    TheRun.GridCentreX = 650050;
    TheRun.GridCentreY = 240100;
    ConsoleCaptureBegin();
    ComputeGridCentre();
    EXPECT_EQ(ConsoleCaptureEnd(),
              "\r\nRECEPTORHÁLÓ KÖZÉPPONT\r\n" + std::string(22, '-') +
                  "\r\n\r\nReceptorhálózat középpontja: 650050 240100\r\n\r\n");
    TheRun.RowRangeRun = true;
    ConsoleCaptureBegin();
    ComputeGridCentre();
    EXPECT_EQ(ConsoleCaptureEnd(), "");
}

// An unsplit area source is not a computing source, so the centre cannot be found and the run is
// rejected with only the message printed.
TEST_F(ReceptorGridTest, NoComputingSourceEndsTheRun) {
    AddSource(SourceKind::Area, "T1", 100, 100);  // unsplit area source
    TheRun.RowRangeRun = true;
    ConsoleCaptureBegin();
    EXPECT_THROW(ComputeGridCentre(), RunRejected);
    EXPECT_EQ(ConsoleCaptureEnd(), "Nincs kibocsátó forrás\r\n");
}

}  // namespace
