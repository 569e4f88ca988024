// Result files: exact layouts (CR LF, decimal point), names, console lines
// and the tagged errors of a failed write.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "results/console.h"
#include "run/enginemain.h"
#include "base/errors.h"
#include "results/resultfiles.h"
#include "run/runstate.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// Builds one receptor. Grid receptors keep the default empty id and zero height, while AddPoint
// passes both for observation points.
receptor Rec(double x, double y, double konc, const std::string& id = "", double z = 0) {
    receptor r;
    r.id = id;
    r.x = x;
    r.y = y;
    r.z = z;
    r.konc = konc;
    return r;
}

// A 1-hour run of telep.inp for NO2 in a scratch folder: a 2 x 3 grid, no
// observation points, no impact meteorology.
class ResultFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // TheRun is global state, so each test resets it first. The scratch folder is named after
        // the test, so tests never read each other's files.
        ResetRunState();
        dir = ScratchDir(std::string("ResultFiles_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Set before SetMode, because MakeOutputBase derives every result name (e.g.
        // telep_NO2_oras) from this path.
        TheRun.InputPath = dir + "/telep.inp";
        TheRun.PollutantCount = 1;
        TheRun.SelectedPollutant = 1;
        TheRun.Pollutants[1].nev = "NO2";
        TheRun.Pollutants[1].korny_hatert = 100;
        TheRun.Pollutants[1].hattersz = 25;
        SetMode(Averaging::Hourly);
        TheRun.GridRows = 2;
        TheRun.GridCols = 3;
        // Rows times columns, 2 x 3 = 6. The grid receptors fill the front of Receptors, and
        // points added later follow them.
        TheRun.GridReceptorCount = 6;
        // The last x, 650100.126, checks rounding of coordinates to two decimals: it appears as
        // 650100.13 in kGrid.
        TheRun.Receptors = {Rec(650000, 240050, 0),         Rec(650050, 240050, 1.5),
                            Rec(650100, 240050, 12345.678), Rec(650000, 240000, 123456.789),
                            Rec(650050, 240000, 0.25),      Rec(650100.126, 240000, 7)};
        // Becomes the whole content of the .mxc file, as "123456.789" plus CR LF.
        TheRun.RunningMax = 123456.789;
        TheRun.MetCaseCount = 1;
        // Selects Sources[0] as the source whose diagram is written.
        // NoEmittingSourceLeavesNoDiagram shows that -1 means no diagram.
        TheRun.MaxSourceIndex = 0;
        forras s;
        s.id = "K1";
        s.tipus = SourceKind::Point;
        s.emisszio = 5;
        s.hatastav = 900;
        s.hatasirany = 1;
        // A direction of -45 is printed as 135.0 degrees in the diagram, and 90 as 0.0 (see the
        // diagram tests).
        s.hataster[1].irany = -45;
        s.hataster[1].tav = 900;
        s.hataster[1].cdist = 300;
        TheRun.Sources = {s};
        TheRun.LastSourceIndex = 0;
        // kProfileLength zeros, so the diagram's profile has a value for each distance unless a
        // test clears it.
        TheRun.MaxImpactProfile.assign(kProfileLength, 0.0);
    }
    // Ends any capture a test left open, for example when an exception other than EngineError
    // escaped Write.
    void TearDown() override { ConsoleCaptureEnd(); }

    // Must be called again after InputPath or RowRangeSuffix changes, because OutputBase is
    // computed once here and not when the writer runs.
    void SetMode(Averaging mode) {
        TheRun.AveragingMode = mode;
        TheRun.OutputBase =
            MakeOutputBase(TheRun.InputPath, "NO2", AveragingText(mode), TheRun.RowRangeSuffix);
    }
    // Appends after the grid receptors and counts the point, so the writer finds points at the end
    // of Receptors.
    void AddPoint(const std::string& id, double x, double y, double z, double konc) {
        TheRun.Receptors.push_back(Rec(x, y, konc, id, z));
        ++TheRun.PointCount;
    }
    // Runs the writer with the console captured.
    std::string Write(Averaging phase) {
        ConsoleCaptureBegin();
        WriteResultFiles(phase);
        return ConsoleCaptureEnd();
    }
    // The error text of a writer run that must fail.
    std::string WriteFails(Averaging phase) {
        // Only EngineError is caught. The capture is ended on both paths, and an empty string
        // comes back together with a recorded failure when nothing was thrown.
        ConsoleCaptureBegin();
        try {
            WriteResultFiles(phase);
        } catch (const EngineError& e) {
            ConsoleCaptureEnd();
            return e.what();
        }
        ConsoleCaptureEnd();
        ADD_FAILURE() << "no error";
        return "";
    }
    // Reads raw bytes, so CR LF and every separator are compared exactly.
    std::string File(const std::string& name) { return ReadFileBytes(dir + "/" + name); }
    bool Has(const std::string& name) { return fs::exists(dir + "/" + name); }

    std::string dir;
};

// One line per receptor: x, a tab, y, a tab and the nine-character cell. An empty line closes each
// row of three (GridCols).
const std::string kGrid =
    CrLf({"650000.00\t240050.00\t00000.000", "650050.00\t240050.00\t00001.500",
          "650100.00\t240050.00\t12345.678", "", "650000.00\t240000.00\t123456.789",
          "650050.00\t240000.00\t00000.250", "650100.13\t240000.00\t00007.000", ""});

}  // namespace

TEST(ConcCell9, FillsWithZerosToNineCharacters) {
    // Three decimals, zero-filled on the left to nine characters. Wider values are not cut:
    // 123456.789 keeps ten. Rounding can widen a cell: 99999.9996 becomes 100000.000, and 2.0006
    // rounds up to 00002.001.
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "00000.000"},           {1.5, "00001.500"},         {12345.678, "12345.678"},
        {123456.789, "123456.789"}, {99999.9996, "100000.000"}, {0.0004, "00000.000"},
        {2.0006, "00002.001"},      {1e9, "1000000000.000"}};
    for (const auto& [v, text] : cases) EXPECT_EQ(ConcCell9(v), text) << v;
}

TEST(ImpactBase, CutsTheLastAveragingWordOnly) {
    // Removes the last "_oras" and everything after it, such as a row-range suffix "_5-9". Earlier
    // occurrences in folder or file names stay.
    EXPECT_EQ(ImpactBaseOf("/p/telep_NO2_oras", "oras"), "/p/telep_NO2");
    EXPECT_EQ(ImpactBaseOf("/p/telep_NO2_oras_5-9", "oras"), "/p/telep_NO2");
    EXPECT_EQ(ImpactBaseOf("/proj_oras/a_oras_NO2_oras", "oras"), "/proj_oras/a_oras_NO2");
    EXPECT_EQ(ImpactBaseOf("/p/x_hatastav_NO2_hatastav", "hatastav"), "/p/x_hatastav_NO2");
}

TEST_F(ResultFiles, OneHourRunWritesGridMaximumAndDiagram) {
    const std::string out = Write(Averaging::Hourly);
    // The grid, maximum and diagram files are written, but no impact meteorology flag is set, so
    // there is no outline or area file. The diagram name comes from the impact base, which drops
    // "_oras" and adds "_hatastav".
    EXPECT_EQ(File("telep_NO2_oras.dat"), kGrid);
    EXPECT_EQ(File("telep_NO2_oras.mxc"), "123456.789\r\n");
    EXPECT_TRUE(Has("telep_NO2_hatastav-diagram.dtd"));
    EXPECT_FALSE(Has("telep_NO2_hatastav-terulet.ktr"));
    EXPECT_FALSE(Has("telep_NO2_hataster-eves.dat"));
    // 6 receptors: h = 1, marks after receptors 1 .. 5.
    EXPECT_EQ(out, CrLf({"", "EREDMÉNYEK FÁJLBA ÍRÁSA", "-----------------------", "",
                         "telep_NO2_oras.dat\t\t |>>>>>|", "telep_NO2_oras.mxc",
                         "telep_NO2_hatastav-diagram.dtd", ""}));
}

TEST_F(ResultFiles, OutputMultiplierScalesGridCoordinatesOnly) {
    // 0.001 turns metres into kilometres in the grid and area files; the point file keeps metres.
    TheRun.OutputMultiplier = 0.001;
    AddPoint("P1", 650400, 240300, 1.5, 2);
    // With both flags set, this hourly run also writes the outline (.ktr) and the area file of
    // AreaReceptors.
    TheRun.ImpactMetLoaded = TheRun.AnnualMetLoaded = true;
    TheRun.AreaReceptors = {Rec(650100, 240200, 3.25), Rec(649900.5, 240000, 0)};
    Write(Averaging::Hourly);
    EXPECT_EQ(File("telep_NO2_oras.dat"),
              CrLf({"650.00\t240.05\t00000.000", "650.05\t240.05\t00001.500",
                    "650.10\t240.05\t12345.678", "", "650.00\t240.00\t123456.789",
                    "650.05\t240.00\t00000.250", "650.10\t240.00\t00007.000", ""}));
    EXPECT_EQ(File("telep_NO2_hataster-eves.dat"),
              CrLf({"650.10\t240.20\t00003.250", "649.90\t240.00\t00000.000"}));
    EXPECT_EQ(File("telep_NO2_oras.vdat"), "P1  650400.00 240300.00 1.5  2.000\r\n");
    // The outline keeps full metres: the single case at 900 m towards 135°.
    const std::string ktr = File("telep_NO2_hatastav-terulet.ktr");
    // rfind with position 0 only matches at the start, so this checks the .ktr header.
    EXPECT_EQ(ktr.rfind("\r\n# hatasterulet\r\n\r\n\r\n# Contour 0, label:       0\r\n", 0), 0u);
    // 900 x cos 45° = 636.396, unscaled by the multiplier.
    EXPECT_NE(ktr.find("636.396  0\r\n"), std::string::npos) << ktr;
}

TEST_F(ResultFiles, MarksOfLargeAndSingleReceptorGrids) {
    TheRun.GridRows = 10;
    TheRun.GridCols = 10;
    TheRun.GridReceptorCount = 100;
    TheRun.Receptors.assign(100, Rec(1, 2, 3));
    // Switches the names to "perc" before writing.
    SetMode(Averaging::Minutes);
    std::string out = Write(Averaging::Minutes);
    // 100 receptors give nine marks. The single-receptor grid below gives none.
    EXPECT_NE(out.find("telep_NO2_perc.dat\t\t |>>>>>>>>>|\r\n"), std::string::npos) << out;

    // A second write into the same folder overwrites the first run's grid file.
    TheRun.GridRows = TheRun.GridCols = 1;
    TheRun.GridReceptorCount = 1;
    TheRun.Receptors.assign(1, Rec(1, 2, 3));
    out = Write(Averaging::Minutes);
    EXPECT_NE(out.find("telep_NO2_perc.dat\t\t ||\r\n"), std::string::npos) << out;
    EXPECT_EQ(File("telep_NO2_perc.dat"), CrLf({"1.00\t2.00\t00003.000", ""}));
}

TEST_F(ResultFiles, ObservationPointsOnConsoleAndInPointFile) {
    // Keeps only the six grid receptors, so the two points are the only ones after the grid.
    TheRun.Receptors.resize(6);
    AddPoint("Lakóház 1", 650400, 240300, 1.5, 12.3456);
    AddPoint("P2", -10.126, 0, 0, 0);
    SetMode(Averaging::Minutes);
    const std::string out = Write(Averaging::Minutes);
    // In the file: decimal point, two decimals for coordinates, one for height, three for
    // concentration, with double spaces before height and value. -10.126 becomes -10.13.
    EXPECT_EQ(File("telep_NO2_perc.vdat"),
              CrLf({"Lakóház 1  650400.00 240300.00 1.5  12.346", "P2  -10.13 0.00 0.0  0.000"}));
    // The console uses decimal commas, one decimal for coordinates (-10.126 shows as -10,1) and
    // three for concentration, followed by the unit.
    EXPECT_EQ(
        out,
        CrLf({"Vizsgálati pontok: ",
              "\tLakóház 1\t X=650400,0m  Y=240300,0m  észl.mag.=1,5m  konc.=12,346µg/m3",
              "\tP2\t X=-10,1m  Y=0,0m  észl.mag.=0,0m  konc.=0,000µg/m3", "",
              "EREDMÉNYEK FÁJLBA ÍRÁSA", "-----------------------", "",
              "telep_NO2_perc.dat\t\t |>>>>>|", "telep_NO2_perc.mxc", "telep_NO2_perc.vdat", ""}));
    // A minute run writes no impact file, whatever meteorology is loaded.
    EXPECT_FALSE(Has("telep_NO2_hatastav-diagram.dtd"));
}

TEST_F(ResultFiles, OdourPointsInOdourUnits) {
    AddPoint("P1", 1, 2, 3, 4);
    // The unit text replaces µg in the console line of each point.
    TheRun.ConcUnit = "SZE";
    EXPECT_NE(Write(Averaging::Hourly).find("konc.=4,000SZE/m3\r\n"), std::string::npos);
}

TEST_F(ResultFiles, RowRangeRunWritesItsRowsQuietly) {
    // A row-range run writes only its grid rows under the suffixed name. SetMode must follow the
    // suffix so OutputBase carries "_5-6".
    TheRun.RowRangeRun = true;
    TheRun.RowRangeSuffix = "_5-6";
    SetMode(Averaging::Hourly);
    TheRun.ImpactMetLoaded = true;
    const std::string out = Write(Averaging::Hourly);
    EXPECT_EQ(File("telep_NO2_oras_5-6.dat"), kGrid);
    // There is no maximum file for a part of the grid, and impact files keep their unsuffixed
    // names.
    EXPECT_FALSE(Has("telep_NO2_oras_5-6.mxc"));
    EXPECT_TRUE(Has("telep_NO2_hatastav-diagram.dtd"));
    EXPECT_TRUE(Has("telep_NO2_hatastav-terulet.ktr"));
    // Only the impact file names are printed: no header, no grid line and no trailing empty line.
    EXPECT_EQ(out, CrLf({"telep_NO2_hatastav-diagram.dtd", "telep_NO2_hatastav-terulet.ktr"}));
}

TEST_F(ResultFiles, MultiLevelNamesCarryTheLevelButNotThePointFile) {
    // No SetMode call follows, so the level suffix is added by the writer to the grid and maximum
    // names only.
    TheRun.MultiLevel = true;
    TheRun.LevelSuffix = "_5";
    AddPoint("P1", 1, 2, 3, 4);
    Write(Averaging::Hourly);
    EXPECT_TRUE(Has("telep_NO2_oras_5.dat"));
    EXPECT_TRUE(Has("telep_NO2_oras_5.mxc"));
    EXPECT_TRUE(Has("telep_NO2_oras.vdat"));
    EXPECT_TRUE(Has("telep_NO2_hatastav-diagram.dtd"));
    // The level-free grid name is not written at all.
    EXPECT_FALSE(Has("telep_NO2_oras.dat"));
}

TEST_F(ResultFiles, ImpactRunWritesOneHourThenAnnualPointFiles) {
    // There is no grid, so the only receptor is the point added below, at Receptors[0].
    TheRun.GridRows = 0;
    TheRun.GridCols = 0;
    TheRun.GridReceptorCount = 0;
    TheRun.Receptors.clear();
    SetMode(Averaging::ImpactDistance);
    TheRun.AnnualMetLoaded = true;
    AddPoint("P1", 1, 2, 3, 4.5);
    // The hourly phase writes the diagram, the area file and the hourly point file. The annual
    // phase that follows writes only its own point file.
    const std::string first = Write(Averaging::Hourly);
    TheRun.Receptors[0].konc = 0.125;
    const std::string second = Write(Averaging::Annual);
    EXPECT_EQ(File("telep_NO2_oras.vdat"), "P1  1.00 2.00 3.0  4.500\r\n");
    EXPECT_EQ(File("telep_NO2_eves.vdat"), "P1  1.00 2.00 3.0  0.125\r\n");
    EXPECT_TRUE(Has("telep_NO2_hatastav-diagram.dtd"));
    EXPECT_TRUE(Has("telep_NO2_hataster-eves.dat"));
    // No area receptors are set, so the area file exists but is empty.
    EXPECT_EQ(File("telep_NO2_hataster-eves.dat"), "");
    // A zero-cell grid produces no grid file for the impact mode.
    EXPECT_FALSE(Has("telep_NO2_hatastav.dat"));
    EXPECT_EQ(
        first,
        CrLf({"Vizsgálati pontok: ", "\tP1\t X=1,0m  Y=2,0m  észl.mag.=3,0m  konc.=4,500µg/m3", "",
              "EREDMÉNYEK FÁJLBA ÍRÁSA", "-----------------------", "",
              "telep_NO2_hatastav-diagram.dtd", "telep_NO2_hataster-eves.dat",
              "telep_NO2_oras.vdat", ""}));
    EXPECT_EQ(
        second,
        CrLf({"Vizsgálati pontok: ", "\tP1\t X=1,0m  Y=2,0m  észl.mag.=3,0m  konc.=0,125µg/m3", "",
              "EREDMÉNYEK FÁJLBA ÍRÁSA", "-----------------------", "", "telep_NO2_eves.vdat",
              ""}));
}

TEST_F(ResultFiles, AnnualRunWritesNoImpactFiles) {
    SetMode(Averaging::Annual);
    // Annual mode writes no impact files even with both meteorology flags set.
    TheRun.ImpactMetLoaded = TheRun.AnnualMetLoaded = true;
    Write(Averaging::Annual);
    EXPECT_EQ(File("telep_NO2_eves.dat"), kGrid);
    EXPECT_TRUE(Has("telep_NO2_eves.mxc"));
    EXPECT_FALSE(Has("telep_NO2_hatastav-diagram.dtd"));
    EXPECT_FALSE(Has("telep_NO2_hatastav-terulet.ktr"));
    EXPECT_FALSE(Has("telep_NO2_hataster-eves.dat"));
}

TEST_F(ResultFiles, DiagramFileLayout) {
    // Written verbatim as the diagram's first line. An empty name leaves an empty first line.
    TheRun.ProjectName = "Mintatelep, Kazánház";
    forras k2;
    k2.id = "K2";
    k2.tipus = SourceKind::Point;
    k2.emisszio = 1;
    k2.hatastav = 900;
    // The diagram takes its case from hataster[hatasirany], here slot 2 of K2, selected by
    // MaxSourceIndex = 1.
    k2.hatasirany = 2;
    k2.hataster[1] = {10, 500, 1, 1, 1, 1, 1, 100};
    k2.hataster[2] = {-45, 900, 12.3456, 4.5, 9.87648, 10, 15, 300};
    TheRun.Sources.push_back(k2);
    TheRun.MaxSourceIndex = 1;
    // i / 8 makes each profile value distinct, so its order and its three decimals can be checked:
    // 0.000, 0.125 ...
    for (int i = 0; i < kProfileLength; ++i) TheRun.MaxImpactProfile[i] = i / 8.0;
    // Adds the asterisk after the pollutant name ("NO2*").
    TheRun.DailyAveraging = true;
    Write(Averaging::Hourly);
    const std::string dtd = File("telep_NO2_hatastav-diagram.dtd");
    // After the id, direction and name come hatastav and the case values in this order: the 4th,
    // 3rd, 5th, 6th and 7th fields, then the 8th as an integer. Twelve lines including the empty
    // one precede the profile.
    const std::string head =
        CrLf({"Mintatelep, Kazánház", "K2(135.0fok)", "NO2*", "900", "4.500", "12.346", "9.876",
              "10.000", "15.000", "300", "75.0", "", "0.000", "0.125", "0.250", "0.375"});
    EXPECT_EQ(dtd.substr(0, head.size()), head);
    // N = max(10000, 3 * 900): values 0 .. 10000 m.
    EXPECT_TRUE(dtd.ends_with("\r\n1249.875\r\n1250.000\r\n"));
    // 12 header lines plus 10001 values for the distances 0 .. 10000 m.
    EXPECT_EQ(std::count(dtd.begin(), dtd.end(), '\n'), 12 + 10001);
}

TEST_F(ResultFiles, DiagramProfileLengthFollowsDistances) {
    struct Case {
        int hatastav, cdist;
        long values;
    };
    // The counts follow min(100000, max(10000, 3 * hatastav, 3 * cdist)) + 1. For example, 1000
    // and 4000 give 3 x 4000 + 1 = 12001, while 40000 stops at 100001.
    for (const Case c : {Case{0, 0, 10001}, Case{5000, 4000, 15001}, Case{1000, 4000, 12001},
                         Case{40000, 0, 100001}}) {
        TheRun.Sources[0].hatastav = c.hatastav;
        TheRun.Sources[0].hataster[1].cdist = c.cdist;
        // Each case overwrites the same diagram file in the same folder.
        Write(Averaging::Hourly);
        const std::string dtd = File("telep_NO2_hatastav-diagram.dtd");
        EXPECT_EQ(std::count(dtd.begin(), dtd.end(), '\n'), 12 + c.values) << c.hatastav;
    }
}

TEST_F(ResultFiles, DiagramOfASourceWithoutWorstCaseUsesItsFirstComputedCase) {
    // Slot 0 holds the first case that was computed (here case 1 was skipped).
    TheRun.Sources[0].hatasirany = 0;
    TheRun.Sources[0].hatastav = 0;
    TheRun.Sources[0].hataster[0] = {};
    TheRun.Sources[0].hataster[0].irany = 90;
    TheRun.MaxImpactProfile.clear();  // no profile stored: zeros are written
    Write(Averaging::Hourly);
    const std::string dtd = File("telep_NO2_hatastav-diagram.dtd");
    const std::string head = CrLf({"", "K1(0.0fok)", "NO2", "0", "0.000", "0.000", "0.000", "0.000",
                                   "0.000", "0", "75.0", "", "0.000", "0.000"});
    EXPECT_EQ(dtd.substr(0, head.size()), head);
    EXPECT_EQ(std::count(dtd.begin(), dtd.end(), '\n'), 12 + 10001);
}

TEST_F(ResultFiles, NoEmittingSourceLeavesNoDiagram) {
    // A stale diagram from an earlier run must be removed, not left, when no source is chosen.
    WriteFileBytes(dir + "/telep_NO2_hatastav-diagram.dtd", "left from an earlier run\r\n");
    TheRun.MaxSourceIndex = -1;
    const std::string out = Write(Averaging::Hourly);
    EXPECT_FALSE(Has("telep_NO2_hatastav-diagram.dtd"));
    EXPECT_EQ(out.find("dtd"), std::string::npos) << out;
}

// In each case, the three vertices lie at the case's distance towards its direction and at half a
// sector (360 / MetCaseCount / 2) either side, clockwise. Each source's block ends with its first
// vertex repeated after a leading space, then an empty line.
TEST_F(ResultFiles, OutlineOfTwoCasesAndSkippedRecords) {
    TheRun.ImpactMetLoaded = true;
    TheRun.MetCaseCount = 2;
    forras a;
    a.id = "K1";
    a.tipus = SourceKind::Point;
    a.EOVx = 1000;
    a.EOVy = 2000;
    a.emisszio = 5;
    // Direction 0 points east: with 180-degree sectors, case 1 gives north, east and south at 100
    // m from (1000, 2000).
    a.hataster[1].irany = 0;
    a.hataster[1].tav = 100;
    // Direction 90 points north: west, north and east at 50 m.
    a.hataster[2].irany = 90;
    a.hataster[2].tav = 50;
    forras quiet = a;  // emits nothing of this pollutant
    quiet.id = "K9";
    quiet.emisszio = 0;
    forras element = a;
    element.id = "T1@e1";
    forras wall = a;  // its second case was skipped: three vertices at the source
    wall.id = "F1";
    wall.tipus = SourceKind::Wall;
    wall.EOVx = 10;
    wall.EOVy = 20;
    wall.hataster[2] = {};
    wall.hataster[2].irany = 180;
    // Only K1 and F1 appear in the expected outline. K9, T1@e1 and the default source add no
    // vertices.
    TheRun.Sources = {a, quiet, element, wall, forras{}};
    Write(Averaging::Hourly);
    EXPECT_EQ(File("telep_NO2_hatastav-terulet.ktr"), CrLf({"",
                                                            "# hatasterulet",
                                                            "",
                                                            "",
                                                            "# Contour 0, label:       0",
                                                            "1000.000  2100.000  0",
                                                            "1100.000  2000.000  0",
                                                            "1000.000  1900.000  0",
                                                            "950.000  2000.000  0",
                                                            "1000.000  2050.000  0",
                                                            "1050.000  2000.000  0",
                                                            " 1000.000  2100.000  0",
                                                            "",
                                                            "10.000  120.000  0",
                                                            "110.000  20.000  0",
                                                            "10.000  -80.000  0",
                                                            "10.000  20.000  0",
                                                            "10.000  20.000  0",
                                                            "10.000  20.000  0",
                                                            " 10.000  120.000  0",
                                                            ""}));
}

TEST_F(ResultFiles, OutlineOfSixteenCases) {
    TheRun.ImpactMetLoaded = true;
    TheRun.MetCaseCount = 16;
    // Overwrites case 1 from SetUp. The directions step 22.5 degrees clockwise from north, and the
    // distances grow by 200 m per case.
    for (int k = 1; k <= 16; ++k) TheRun.Sources[0].hataster[k] = {90 - (k - 1) * 22.5, 200.0 * k};
    Write(Averaging::Hourly);
    const std::string ktr = File("telep_NO2_hatastav-terulet.ktr");
    // 5 header lines, 48 vertices, the closing vertex and an empty line.
    EXPECT_EQ(std::count(ktr.begin(), ktr.end(), '\n'), 5 + 48 + 1 + 1);
    // Case 1 towards north at 200 m: first vertex 11.25° west of north.
    EXPECT_NE(ktr.find("# Contour 0, label:       0\r\n-39.018  196.157  0\r\n0.000  200.000  0\r\n"
                       "39.018  196.157  0\r\n"),
              std::string::npos)
        << ktr;
    // The closing vertex repeats the first one, with its leading space.
    EXPECT_TRUE(ktr.ends_with("\r\n -39.018  196.157  0\r\n\r\n"));
}

// A folder in the way of each file in turn: the run ends with the file's
// tag; the files written before it stay.
TEST_F(ResultFiles, FolderInTheWayEndsTheRunWithTheFilesTag) {
    struct Case {
        std::string name, tag;
    };
    // Listed in the writer's order; the tags sor-##5 to sor-##10 follow it.
    const std::vector<Case> cases = {
        {"telep_NO2_oras.dat", "sor-##5: "},
        {"telep_NO2_oras.mxc", "sor-##6: "},
        {"telep_NO2_hatastav-diagram.dtd", "sor-##7: "},
        {"telep_NO2_hatastav-terulet.ktr", "sor-##8: "},
        {"telep_NO2_hataster-eves.dat", "sor-##9: "},
        {"telep_NO2_oras.vdat", "sor-##10: "},
    };
    AddPoint("P1", 1, 2, 3, 4);
    // Both flags and a point are set, so all six files are written when nothing is in the way.
    TheRun.ImpactMetLoaded = TheRun.AnnualMetLoaded = true;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Removes the previous iteration's folder and files, so each case starts with only one
        // obstacle.
        for (const auto& c : cases) fs::remove_all(dir + "/" + c.name);
        fs::create_directory(dir + "/" + cases[i].name);
        const std::string err = WriteFails(Averaging::Hourly);
        EXPECT_EQ(err.rfind("HIBA: " + cases[i].tag, 0), 0u) << err;
        EXPECT_NE(err.find(cases[i].name), std::string::npos) << err;
        // Files before the blocked one were written as regular files, and none after it, which
        // also proves the order.
        for (size_t j = 0; j < i; ++j) EXPECT_TRUE(fs::is_regular_file(dir + "/" + cases[j].name));
        for (size_t j = i + 1; j < cases.size(); ++j) EXPECT_FALSE(Has(cases[j].name));
    }
}

TEST_F(ResultFiles, FullDiskIsAnErrorNotSuccess) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Writing through this link fails with "No space left on device", which must surface as the
    // grid file's tagged error.
    fs::create_symlink("/dev/full", dir + "/telep_NO2_oras.dat");
    std::string err = WriteFails(Averaging::Hourly);
    EXPECT_EQ(err.rfind("HIBA: sor-##5: ", 0), 0u) << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    // The run stops at the failed file, so the next one in order is never written.
    EXPECT_FALSE(Has("telep_NO2_oras.mxc"));

    // With the grid file free again, the first failure moves on to the diagram, tag sor-##7.
    fs::remove(dir + "/telep_NO2_oras.dat");
    fs::create_symlink("/dev/full", dir + "/telep_NO2_hatastav-diagram.dtd");
    err = WriteFails(Averaging::Hourly);
    EXPECT_EQ(err.rfind("HIBA: sor-##7: ", 0), 0u) << err;
}

// A write that fails part-way (the file-size limit stands in for a full
// disk) ends the run with the file's tag; the file of the earlier run stays
// whole and no temporary file is left. The next write replaces the file
// and keeps its permissions.
TEST_F(ResultFiles, AFailedWriteLeavesTheEarlierFileWhole) {
    const std::string dat = dir + "/telep_NO2_oras.dat";
    WriteFileBytes(dat, "earlier\r\n");
    // Unusual permissions, checked after the later successful rewrite.
    fs::permissions(dat, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with "File too large" instead of ending
    // the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Half the grid file's size, so the limit is hit part-way through writing it.
    small.rlim_cur = kGrid.size() / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string err = WriteFails(Averaging::Hourly);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // The message quotes the full path and ends with the system's error text.
    EXPECT_EQ(err, "HIBA: sor-##5: a(z) \"" + dat + "\" fájl nem írható: File too large");
    EXPECT_EQ(File("telep_NO2_oras.dat"), "earlier\r\n");
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Only the earlier file is present: no temporary file is left, and nothing after the grid was
    // written.
    EXPECT_EQ(entries(), std::vector<std::string>{"telep_NO2_oras.dat"});

    Write(Averaging::Hourly);
    EXPECT_EQ(File("telep_NO2_oras.dat"), kGrid);
    EXPECT_EQ(fs::status(dat).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Without meteorology flags, a successful hourly write adds exactly the maximum and diagram
    // files.
    EXPECT_EQ(entries(), (std::vector<std::string>{"telep_NO2_hatastav-diagram.dtd",
                                                   "telep_NO2_oras.dat", "telep_NO2_oras.mxc"}));
}

// A result name that is a link to a file is written through the link, as
// an overwrite would: the link stays and its target gets the new bytes.
TEST_F(ResultFiles, ALinkedResultFileGetsTheNewBytesThroughTheLink) {
    fs::create_directory(dir + "/elsewhere");
    WriteFileBytes(dir + "/elsewhere/max.txt", "earlier\r\n");
    // A relative link target, resolved from the folder holding the link.
    fs::create_symlink("elsewhere/max.txt", dir + "/telep_NO2_oras.mxc");
    Write(Averaging::Hourly);
    EXPECT_TRUE(fs::is_symlink(dir + "/telep_NO2_oras.mxc"));
    EXPECT_EQ(File("elsewhere/max.txt"), "123456.789\r\n");
    // Nothing besides the target appears next to it, so no temporary file is left there.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/elsewhere"), fs::directory_iterator()),
              1);
}
