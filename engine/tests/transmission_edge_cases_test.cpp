// Edge cases of the transmissions and the impact distances: the edges of
// a line source's wind shadow, annual contributions at receptors inside
// buildings and above the ground, the report of a source whose plume never
// reaches the ground, and the emission line of line and odour sources.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "transmission/annual.h"
#include "results/console.h"
#include "base/fpcheck.h"
#include "impact/impact.h"
#include "base/numtext.h"
#include "prepare/plumerise.h"
#include "run/runstate.h"
#include "transmission/shortterm.h"
#include "testutil.h"

namespace {

constexpr double kX0 = 650000, kY0 = 240000;

forras Stack(const std::string& id, double height) {
    return PointSource(id, kX0, kY0, height, 1, 20000, 150, 500);
}

class TransmissionEdgeCases : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        SelectOnlyPollutant("NO2", 100, 25);
        RunDecimalSeparator = ',';
        TheRun.Terrain = "sik";
        TheRun.WindHeight = 10;
        TheRun.AmbientTemp = 15;
        ClearFloatingPointFlags();
    }
    void TearDown() override {
        ClearFloatingPointFlags();
        ResetRunState();
    }
};

}  // namespace

// Both crosswind bounds of a line's wind shadow belong to it; a road across
// the wind carries every receptor between its ends the same distance.
TEST_F(TransmissionEdgeCases, LineShadowIncludesBothCrosswindBounds) {
    TheRun.AveragingMode = Averaging::Hourly;
    TheRun.WindDirection = 0;  // towards the east
    TheRun.WindSpeed = 4;
    TheRun.StabilityP = 0.27;
    TheRun.TerrainSigmaCorr = 1;
    TheRun.Roughness = 0.3;
    TheRun.CurrentLevel = 2;
    TForrasArray table{LineSource(0, -50, 0, 50)};
    TReceptorArray receptors{ReceptorAt(100, 0), ReceptorAt(100, 50), ReceptorAt(100, -50),
                             ReceptorAt(100, -50.001), ReceptorAt(100, 50.001)};
    TransmissionShortTerm(table, receptors, true);
    EXPECT_EQ(table[0].ter_ymin, -50);
    EXPECT_EQ(table[0].ter_ymax, 50);
    ASSERT_GT(receptors[0].konc, 0);
    EXPECT_EQ(receptors[1].konc, receptors[0].konc);
    EXPECT_EQ(receptors[2].konc, receptors[0].konc);
    EXPECT_EQ(receptors[3].konc, 0);
    EXPECT_EQ(receptors[4].konc, 0);
    EXPECT_EQ(receptors[3].szgmz, 0);
}

// The annual mean is taken at CurrentLevel for every receptor: one inside a
// building and one with its own height get what a plain receptor gets.
TEST_F(TransmissionEdgeCases, AnnualIgnoresBuildingsAndReceptorHeights) {
    TheRun.AveragingMode = Averaging::Annual;
    TheRun.AnnualMetLoaded = true;
    TheRun.Roughness = 0.3;
    TheRun.CurrentLevel = 2;
    TheRun.AnnualMetTable[4][2][1] = 35;  // towards compass 180
    TheRun.NonzeroFreqCount = 1;
    TForrasArray sources{Stack("K1", 30)};
    TReceptorArray receptors{ReceptorAt(kX0 + 40, kY0 - 900), ReceptorAt(kX0 + 40, kY0 - 900, 17),
                             ReceptorAt(kX0 + 40, kY0 - 900)};
    receptors[2].aban = true;
    TransmissionAnnual(sources, receptors, true);
    ASSERT_GT(receptors[0].konc, 0);
    EXPECT_EQ(receptors[1].konc, receptors[0].konc);
    EXPECT_EQ(receptors[2].konc, receptors[0].konc);
    EXPECT_EQ(TheRun.RunningMax, receptors[0].konc);
}

// A stack so tall that its plume never reaches the ground within 100 km in
// stable air: in both cases the distance is not defined, the later of the
// two equal margins becomes the worst case, and the impact polygon of
// distance 0 holds no area receptor.
TEST_F(TransmissionEdgeCases, PlumeThatNeverReachesTheGround) {
    TheRun.AveragingMode = Averaging::ImpactDistance;
    TheRun.AnnualMetLoaded = true;
    TheRun.MetCases[1] = hatmetadat{90 - 180, 10, 10, 0.44, 15, 0.3, "sik"};
    TheRun.MetCases[2] = hatmetadat{90 - 270, 10, 10, 0.44, 15, 0.3, "sik"};
    TheRun.MetCaseCount = 2;
    TheRun.Sources.push_back(Stack("K1", 4000));
    TheRun.LastSourceIndex = 0;

    const std::string out = Captured([] { RunImpactDistances(); });
    const std::string corr = F1(TerrainSigmaRule(0.44, "sik"));
    EXPECT_TRUE(Contains(out,
                         "  vizsgált elsz. irány: 270,0 fok É-tól K felé\r\n\r\n"
                         "\tszélsebesség:    10,0 m/s\r\n"
                         "\tszélmérés mag.:  10,0 m\r\n"
                         "\tlégköri stab.:   0,440\r\n"
                         "\tkörnyezeti hőm.: 15,0 °C\r\n"
                         "\tfelszíni érd.:   0,3 m\r\n"
                         "\tdomborzat:       sik\r\n"
                         "\tdomb.sz.korr.:   " +
                             corr + "\r\n\r\n"))
        << out;
    const std::string verdict =
        "\t\"A\" feltétel szerinti 1 órás koncentráció: 10,000 µg/m3\r\n"
        "\t\"B\" feltétel szerinti 1 órás koncentráció: 15,000 µg/m3\r\n"
        "\t\"C\" feltétel szerinti 1 órás koncentráció: 0,000 µg/m3\r\n\r\n"
        "\tK1 forrás hatástávolsága NO2 esetén: nem értelmezhető (0m)\r\n"
        "\tK1 forrás védőtávolsága NO2 esetén: nem értelmezhető\r\n\r\n";
    const size_t first = out.find(verdict);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(verdict, first + 1), std::string::npos);
    EXPECT_FALSE(Contains(out, "Maximális 1 órás"));
    EXPECT_TRUE(Contains(out,
                         "\tNincs a hatásterület belül receptorpont, így nincs értelme az "
                         "éves átlagszámításoknak.\r\n\r\n"
                         "Maximális hatástávolsággal rendelkező forrás:  K1  0m\r\n\r\n"))
        << out;

    const forras& s = TheRun.Sources[0];
    EXPECT_EQ(s.hatastav, 0);
    EXPECT_EQ(s.hatasirany, 2);
    EXPECT_EQ(s.cgtolimit, 10);
    EXPECT_EQ(s.hataster[1].tav, 0);
    EXPECT_EQ(s.hataster[2].tav, 0);
    EXPECT_EQ(s.hataster[2].irany, -180);
    EXPECT_TRUE(TheRun.AreaReceptors.empty());
    EXPECT_EQ(TheRun.PolygonEdgeCount, 6);
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(TheRun.ImpactPolygon[static_cast<size_t>(k)].x, kX0) << k;
        EXPECT_EQ(TheRun.ImpactPolygon[static_cast<size_t>(k)].y, kY0) << k;
    }
    EXPECT_EQ(TheRun.MaxSourceIndex, 0);
}

// The emission line of a case: a line source in its mass unit per metre and
// second, an odour source in odour units per hour.
TEST_F(TransmissionEdgeCases, EmissionLineOfLineAndOdourSources) {
    TheRun.AveragingMode = Averaging::Minutes;
    TheRun.Minutes = 30;
    TheRun.MetCases[1] = hatmetadat{90 - 180, 5, 10, 0.27, 15, 0.3, "sik"};
    TheRun.MetCaseCount = 1;
    TheRun.Sources.push_back(LineSource(kX0, kY0 - 50, kX0, kY0 + 50));
    forras odour = Stack("K2", 30);
    odour.emisszio = 2.5;
    TheRun.Sources.push_back(odour);
    TheRun.LastSourceIndex = 1;

    std::string out = Captured([] { RunImpactDistances(); });
    EXPECT_TRUE(Contains(out, "Vizsgált forrás: U1\r\n\r\n"));
    EXPECT_TRUE(
        Contains(out, "\tKiválasztott légszennyező: NO2=0,020 mg/(m*s) Tsz1/2=0 TA1/2=0\r\n\r\n"))
        << out;
    EXPECT_FALSE(Contains(out, "Átlagolási idő"));

    TheRun.MassUnit = "SZE";
    TheRun.ConcUnit = "SZE";
    out = Captured([] { RunImpactDistances(); });
    EXPECT_TRUE(
        Contains(out, "\tKiválasztott légszennyező: NO2=0,020 SZE/(m*s) Tsz1/2=0 TA1/2=0\r\n\r\n"))
        << out;
    EXPECT_TRUE(
        Contains(out, "\tKiválasztott légszennyező: NO2=9000,000 SZE/h Tsz1/2=0 TA1/2=0\r\n\r\n"))
        << out;
    EXPECT_FALSE(Contains(out, "Maximális hatástávolsággal"));
}
