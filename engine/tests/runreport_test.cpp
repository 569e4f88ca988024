// The run report: the echo of the processed input, line by line, for every
// source kind and for the averaging variants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/console.h"
#include "results/runreport.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

// Sets only the kind and the id, and every other field keeps the default of forras.
forras Source(SourceKind tipus, const std::string& id) {
    forras s;
    s.tipus = tipus;
    s.id = id;
    return s;
}

// The example site after preparation: a stack, an area source split into
// two cells, a wall, a road, one observation point and one building.
class RunReport : public ::testing::Test {
protected:
    // Builds the full site that the expected report lines below describe, value by value.
    void SetUp() override {
        ResetRunState();
        TheRun.AveragingMode = Averaging::Hourly;
        TheRun.ProjectName = "Mintatelep, Kazánház";
        const char* names[] = {"NO2", "PM10", "SO2"};
        const double limits[] = {100, 50, 250}, backgrounds[] = {25, 30, 10};
        TheRun.PollutantCount = 3;
        // Pollutants are stored from index 1, so SelectedPollutant 1 is NO2 and the e[1..3] values
        // of each source line up with them.
        for (int k = 1; k <= 3; ++k)
            TheRun.Pollutants[k] = {names[k - 1], backgrounds[k - 1], limits[k - 1]};
        TheRun.SelectedPollutant = 1;

        forras k1 = Source(SourceKind::Point, "K1");
        k1.EOVx = 650100;
        k1.EOVy = 240100;
        k1.H = 32;
        k1.d = 0.8;
        k1.Q = 18000;
        k1.Ts = 140;
        k1.tuzelo = "gaz";
        k1.uzemora = 8760;
        k1.emisszio = 900;
        // e[k] is the emission of pollutant k, printed as one row of the emission table. For a
        // point source it is printed in mg/m3.
        k1.e[1] = 180;
        k1.e[2] = 2;
        k1.e[3] = 12345;

        forras t1 = Source(SourceKind::Area, "T1");
        t1.EOVx = 649930;
        t1.EOVy = 239925;
        t1.H = 2;
        t1.uzemora = 4000;
        t1.emisszio = 1.5;
        t1.elemszam = 2;
        t1.sarokszam = 4;
        // Entry 0 is left empty. Corners 1 to 4 are printed as X1..X4, and entry 5 repeats corner
        // 1 to close the ring but is not printed, because sarokszam is 4.
        t1.sarok = {{},
                    {649900, 239900},
                    {649960, 239900},
                    {649960, 239950},
                    {649900, 239950},
                    {649900, 239900}};
        t1.e[1] = 1.5;
        t1.e[2] = 6;
        // The value 4 matches the position of cell1 in TheRun.Sources below.
        t1.elsoesorsz = 4;

        forras f1 = Source(SourceKind::Wall, "F1");
        f1.EOVx1 = 650000;
        f1.EOVy1 = 240000;
        f1.EOVx2 = 650010;
        // The report prints one decimal: 240000.04 shows as 240000,0. Likewise 0.26 shows as 0,3
        // in the source line but as 0,260 in the emission table.
        f1.EOVy2 = 240000.04;
        f1.H = 5;
        f1.H_eff = 3;
        f1.uzemora = 8760;
        f1.emisszio = 0.26;
        f1.elemszam = 30;
        f1.e[1] = 0.26;

        forras u1 = Source(SourceKind::Line, "U1");
        u1.EOVx1 = 649800;
        u1.EOVy1 = 240300;
        u1.EOVx2 = 650300;
        u1.EOVy2 = 240250;
        u1.H = 0.5;
        u1.uzemora = 8760;
        u1.emisszio = 0.02;
        u1.e[1] = 0.02;
        u1.e[2] = 0.005;

        // The two cells of T1 lie within LastSourceIndex, yet the expected report lists only K1,
        // T1, F1 and U1.
        forras cell1 = Source(SourceKind::Area, "T1@e1"), cell2 = Source(SourceKind::Area, "T1@e2");
        cell1.emisszio = cell2.emisszio = 0.75;
        // The trailing default forras lies past LastSourceIndex 5.
        TheRun.Sources = {k1, t1, f1, u1, cell1, cell2, forras{}};
        TheRun.LastSourceIndex = 5;

        receptor p;
        p.id = "Lakóház 1";
        p.x = 650400;
        p.y = 240300;
        p.z = 1.5;
        TheRun.Receptors = {p};
        TheRun.PointCount = 1;

        akadaly b;
        b.id = "E1";
        b.sarokszam = 4;
        b.magassag = 12;
        b.sarokpont[0] = {650120, 240070};
        b.sarokpont[1] = {650160, 240070};
        b.sarokpont[2] = {650160, 240110};
        b.sarokpont[3] = {650120, 240110};
        // The fifth corner closes the outline, and only the four given by sarokszam are printed.
        b.sarokpont[4] = b.sarokpont[0];
        TheRun.Buildings = {b};
        TheRun.LastBuildingIndex = 0;

        TheRun.WindSpeed = 3;
        // The stored direction is 90 - 135 = -45, and the report is expected to print it back as
        // 135,0 degrees.
        TheRun.WindDirection = 90 - 135;
        TheRun.AmbientTemp = 15;
        TheRun.StabilityP = 0.27;
        TheRun.WindHeight = 10;
        TheRun.Terrain = "sik";
        TheRun.TerrainSigmaCorr = 1;
        TheRun.Roughness = 0.3;
        TheRun.GridExtentX = TheRun.GridExtentY = 1000;
        TheRun.GridStepX = TheRun.GridStepY = 50;
        // This text appears as "z=2m" in the receptor grid line.
        TheRun.LevelText = "2";
    }
    // Ends any console capture still running, so later output is not swallowed.
    void TearDown() override { ConsoleCaptureEnd(); }

    static std::string Report() {
        ConsoleCaptureBegin();
        WriteRunReport();
        return ConsoleCaptureEnd();
    }
    // Requiring CRLF on both sides makes a match a whole line, not a fragment of a longer one.
    static bool HasLine(const std::string& text, const std::string& line) {
        return text.find("\r\n" + line + "\r\n") != std::string::npos;
    }
};

// Lines shared by the hourly and minute reports, from the source list through the buildings. Its
// first 15 entries end with the U1 row of the emission table.
const std::vector<std::string> kSourcesAndBelow = {
    "Források: ",
    "\tpont\tK1 X=650100,0m  Y=240100,0m  H=32,0m  d=0,8m  Q=18000,000m3/h  Ts=140,0Cfok  "
    "tüzelő=gaz üzemóra=8760h emisszió=900,0mg/s",
    "\tterület\tT1 X=649930,0m  Y=239925,0m  H=2,0m  üzemóra=4000h  emisszió=1,5mg/s  "
    "elemszám=2db  sarokszám=4db",
    "\t\t X1=649900,0m  Y1=239900,0m",
    "\t\t X2=649960,0m  Y2=239900,0m",
    "\t\t X3=649960,0m  Y3=239950,0m",
    "\t\t X4=649900,0m  Y4=239950,0m",
    "\tfelület\tF1 X1=650000,0m  Y1=240000,0m  X2=650010,0m  Y2=240000,0m  H=5,0m dz=3,0m "
    "üzemóra=8760h emisszió=0,3mg/s elemszám=30db",
    "\tvonal\tU1 X1=649800,0m  Y1=240300,0m  X2=650300,0m  Y2=240250,0m  H=0,5m "
    "üzemóra=8760h emisszió=0,0mg/s",
    "Kibocsátások:",
    "\t\t\t\tNO2\t\tPM10\t\tSO2\t",
    "\t0\tK1 mg/m3\t180,000\t\t2,000\t\t12345,000",
    "\t1\tT1 mg/s\t1,500\t\t6,000\t\t0,000\t",
    "\t2\tF1 mg/(m2*s)\t0,260\t\t0,000\t\t0,000\t",
    "\t3\tU1 mg/(m*s)\t0,020\t\t0,005\t\t0,000\t",
    "Vizsgálati pontok: ",
    "\tLakóház 1\t X=650400,0m  Y=240300,0m  észl.mag.=1,5m",
    "Épületek: ",
    "\tépület\tE1\t mag.=12,0m  sarokszám=4db",
    "\t\t X1=650120,0m  Y1=240070,0m",
    "\t\t X2=650160,0m  Y2=240070,0m",
    "\t\t X3=650160,0m  Y3=240110,0m",
    "\t\t X4=650120,0m  Y4=240110,0m",
};

// Takes the first vector by value and appends the second, so the caller's vector is unchanged.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(RunReport, OneHourRunWithEverySourceKind) {
    std::vector<std::string> expected = {
        "",
        "A feldolgozott bemeneti fájl:",
        "- - - - - - - - - - - - - - -",
        " ÓRÁS ÁTLAGOLÁS",
        "Projekt neve: Mintatelep, Kazánház",
        "Légszennyezők: \t\t\tNO2\tPM10\tSO2",
        "Órás körny. határért. [µg/m3]:\t100,0\t50,0\t250,0",
        "Háttérszenny. [µg/m3]: \t\t25,0\t30,0\t10,0",
    };
    expected = Joined(expected, kSourcesAndBelow);
    expected = Joined(expected, {
                                    "Kiválasztott szennyező és határértéke [µg/m3]: \tNO2\t100",
                                    "Szélsebesség: \t\t\t3,0 m/s",
                                    "Elszállítódás iránya: \t\t135,0 fok É-tól K felé",
                                    "Környezeti hőmérséklet: \t15,0 Cfok",
                                    "Légköri stabilitási együttható: 0,270",
                                    "Mérőhely magassága: \t\t10,0 m",
                                    "Receptorhálózat: \t\t1000mx1000m  dx=50m  dy=50m  z=2m",
                                    "Domborzati viszonyok: \t\tsik",
                                    "Domborzati szigma korrekció: \t1,00",
                                    "Felszíni érdesség: \t\t0,300 m",
                                    "Átlagolási időtartam: \t\t1 órás",
                                    "- - - - - - - - - - - - - - - - -",
                                });
    EXPECT_EQ(CrLfLines(Report()), expected);
}

// Ten-minute averaging drops the limit and background lines, the selected pollutant, the
// meteorology and the averaging duration. With no points and no buildings, only the first 15
// shared lines remain.
TEST_F(RunReport, MinuteRunLeavesOutLimitsAndMeteorology) {
    TheRun.AveragingMode = Averaging::Minutes;
    TheRun.Minutes = 10;
    TheRun.PointCount = 0;
    TheRun.Receptors.clear();
    TheRun.Buildings.clear();
    TheRun.LastBuildingIndex = -1;
    std::vector<std::string> expected = {"",
                                         "A feldolgozott bemeneti fájl:",
                                         "- - - - - - - - - - - - - - -",
                                         "10 PERCES ÁTLAGOLÁS",
                                         "Projekt neve: Mintatelep, Kazánház",
                                         "Légszennyezők: \t\t\tNO2\tPM10\tSO2"};
    expected = Joined(expected, std::vector<std::string>(kSourcesAndBelow.begin(),
                                                         kSourcesAndBelow.begin() + 15));
    expected = Joined(expected, {
                                    "Mérőhely magassága: \t\t10,0 m",
                                    "Receptorhálózat: \t\t1000mx1000m  dx=50m  dy=50m  z=2m",
                                    "Domborzati viszonyok: \t\tsik",
                                    "Domborzati szigma korrekció: \t1,00",
                                    "Felszíni érdesség: \t\t0,300 m",
                                    "- - - - - - - - - - - - - - - - -",
                                });
    EXPECT_EQ(CrLfLines(Report()), expected);
}

TEST_F(RunReport, AveragingLines) {
    const std::vector<std::pair<Averaging, std::string>> cases = {
        {Averaging::Hourly, " ÓRÁS ÁTLAGOLÁS"},
        {Averaging::Annual, " ÉVES ÁTLAGOLÁS"},
        {Averaging::ImpactDistance, "HATÁSTÁVOLSÁG SZÁMÍTÁS"},
    };
    for (const auto& [mode, line] : cases) {
        TheRun.AveragingMode = mode;
        const auto lines = CrLfLines(Report());
        ASSERT_GT(lines.size(), 4u);
        EXPECT_EQ(lines[3], line);
        const bool limits = mode != Averaging::Annual;
        EXPECT_EQ(HasLine(Report(), "Átlagolási időtartam: \t\t1 órás"), limits)
            << AveragingText(mode);
        EXPECT_EQ(HasLine(Report(), "Szélsebesség: \t\t\t3,0 m/s"), limits) << AveragingText(mode);
    }
    TheRun.AveragingMode = Averaging::Annual;
    EXPECT_TRUE(
        HasLine(Report(), "Domborzati szigma korrekció: \tmeteorológiai kategóriánként számítva"));
}

// Daily averaging moves the limit values under their own header. The number of tabs after the name
// depends on characters, not bytes: "BENZOLXY" has 8 characters and gets one tab, while "BENZŐLX"
// has 7 characters in 8 bytes and keeps two.
TEST_F(RunReport, DailyAveragingPutsLimitsOnTheirOwnLine) {
    TheRun.DailyAveraging = true;
    std::string out = Report();
    EXPECT_NE(
        out.find(
            "\r\nÓrás körny. határért. [µg/m3]:\r\n\"NO2\"-nél 24 órás: \t\t100,0\t50,0\t250,0\r\n"
            "Háttérszenny."),
        std::string::npos)
        << out;
    EXPECT_TRUE(HasLine(out, "Átlagolási időtartam: \t\t24 órás"));

    TheRun.Pollutants[1].nev = "BENZOLXY";  // 8 characters: no TAB
    out = Report();
    EXPECT_TRUE(HasLine(out, "\"BENZOLXY\"-nél 24 órás: \t100,0\t50,0\t250,0")) << out;
    TheRun.Pollutants[1].nev = "BENZŐLX";  // 7 characters, 8 bytes: the TAB stays
    out = Report();
    EXPECT_TRUE(HasLine(out, "\"BENZŐLX\"-nél 24 órás: \t\t100,0\t50,0\t250,0")) << out;
}

// The odour unit replaces mg and µg everywhere: in the limits, the backgrounds, the source
// emissions, the table units and the selected-pollutant line.
TEST_F(RunReport, OdourPollutantInOdourUnits) {
    TheRun.Pollutants[1].nev = "BŰZ";
    TheRun.MassUnit = TheRun.ConcUnit = "SZE";
    const std::string out = Report();
    EXPECT_TRUE(HasLine(out, "Órás körny. határért. [SZE/m3]:\t100,0\t50,0\t250,0"));
    EXPECT_TRUE(HasLine(out, "Háttérszenny. [SZE/m3]: \t\t25,0\t30,0\t10,0"));
    EXPECT_NE(out.find("üzemóra=8760h emisszió=900,0SZE/s\r\n"), std::string::npos);
    EXPECT_NE(out.find("h  emisszió=1,5SZE/s  elemszám"), std::string::npos);
    EXPECT_TRUE(HasLine(out, "\t0\tK1 SZE/m3\t180,000\t\t2,000\t\t12345,000"));
    EXPECT_TRUE(HasLine(out, "\t3\tU1 SZE/(m*s)\t0,020\t\t0,005\t\t0,000\t"));
    EXPECT_TRUE(HasLine(out, "Kiválasztott szennyező és határértéke [SZE/m3]: \tBŰZ\t100"));
}

// With two tab stops and a long id, each header column gains one tab, while the data row keeps its
// single and double tabs.
TEST_F(RunReport, EmissionTableWidensWithLongIds) {
    TheRun.TabStops = 2;
    TheRun.Sources[0].id = "KAZANHAZ_1";
    const std::string out = Report();
    EXPECT_TRUE(HasLine(out, "\t\t\t\t\tNO2\t\t\tPM10\t\t\tSO2\t")) << out;
    EXPECT_TRUE(HasLine(out, "\t0\tKAZANHAZ_1 mg/m3\t180,000\t\t2,000\t\t12345,000"));
}

// Without a multiplier the coordinate multiplier line is absent. With 0.001 it follows the
// averaging duration. An empty level text prints "z=m", and zero extents print "0mx0m".
TEST_F(RunReport, MultiplierAndMissingGrid) {
    EXPECT_EQ(Report().find("Output koordinátarendszer"), std::string::npos);
    TheRun.OutputMultiplier = 0.001;
    TheRun.GridExtentX = TheRun.GridExtentY = 0;
    TheRun.GridStepX = TheRun.GridStepY = 1;
    TheRun.LevelText.clear();
    const std::string out = Report();
    EXPECT_NE(out.find("\r\nÁtlagolási időtartam: \t\t1 órás\r\n"
                       "Output koordinátarendszer szorzó váltószám: 0,001\r\n"
                       "- - - - - - - - - - - - - - - - -\r\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(HasLine(out, "Receptorhálózat: \t\t0mx0m  dx=1m  dy=1m  z=m"));
}
