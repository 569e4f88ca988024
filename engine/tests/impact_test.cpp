// Impact distances and impact areas: the threshold scan on made-up
// profiles, one stack against a profile computed here from the formulas,
// the worst case, the circle and the polygon of the impact area, the
// console report, and the impact files of whole runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>

#include "results/console.h"
#include "base/errors.h"
#include "base/fpcheck.h"
#include "impact/impact.h"
#include "base/numtext.h"
#include "prepare/preparation.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kX0 = 650000, kY0 = 240000;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t k = text.find(part); k != std::string::npos; k = text.find(part, k + 1)) ++n;
    return n;
}

forras Stack(const std::string& id = "K1", double x = kX0, double y = kY0) {
    return PointSource(id, x, y, 32, 0.8, 18000, 140, 900);
}

class Impact : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRunState();
        SelectOnlyPollutant("NO2", 100, 25);
        TheRun.AveragingMode = Averaging::ImpactDistance;
        RunDecimalSeparator = ',';
        ClearFloatingPointFlags();
    }
    void TearDown() override { ResetRunState(); }

    // Impact case k: transport towards the compass direction, wind speed u,
    // stability p.
    static void Case(int k, double compass, double u, double p) {
        TheRun.MetCases[k] = hatmetadat{90 - compass, u, 10, p, 15, 0.3, "sik"};
        TheRun.MetCaseCount = std::max(TheRun.MetCaseCount, k);
    }
};

// ---- the threshold scan on a made-up profile ----

// Rises to 100 at 120 m, then steps down: 90 to 299 m, 50 to 699 m, 25 to
// 899 m, 10 to 999 m, 0 after. Spreads: szgmy = n / 10, szgmz = n / 20.
TReceptorArray SteppedProfile() {
    TReceptorArray p(2000);
    for (int n = 0; n < 2000; ++n) {
        double g = 0;
        if (n <= 120)
            g = n * 100.0 / 120;
        else if (n < 300)
            g = 90;
        else if (n < 700)
            g = 50;
        else if (n < 900)
            g = 25;
        else if (n < 1000)
            g = 10;
        p[n].konc = g;
        p[n].szgmy = n / 10.0;
        p[n].szgmz = n / 20.0;
    }
    return p;
}

}  // namespace

TEST_F(Impact, ScanFindsTheThresholdDistances) {
    struct Case {
        double limit, background;
        int64_t dA, dB, dC, distance;
        bool protection;
        int64_t vedotav;
    };
    const Case cases[] = {
        // C at 300, B (0.2 (L - B) = 30) at 700, A (0.1 L = 20) at 900.
        {200, 50, 900, 700, 300, 900, false, 0},
        // L = 0: "A" and "B" add nothing; the capacity 0 is reached at 1000.
        {0, 0, 0, 0, 300, 300, true, 1000},
        // Both limit thresholds above the maximum: "C" decides.
        {2000, 0, 0, 0, 300, 300, false, 0},
        // Load capacity 50 reached at 300; "A" and "B" (10) at 900.
        {100, 50, 900, 900, 300, 900, true, 300},
        // Background above the limit: "B" can never be met.
        {100, 120, 900, 0, 300, 900, false, 0},
    };
    const TReceptorArray profile = SteppedProfile();
    for (const Case& c : cases) {
        SCOPED_TRACE("L=" + std::to_string(c.limit) + " B=" + std::to_string(c.background));
        const ImpactScan s =
            ScanImpactProfile(profile, 2000, c.limit, c.background, "1 órás", false);
        EXPECT_EQ(s.cgmax, 100);
        EXPECT_EQ(s.maxPos, 120);
        EXPECT_EQ(s.cga, 80);
        EXPECT_EQ(s.dA, c.dA);
        EXPECT_EQ(s.dB, c.dB);
        EXPECT_EQ(s.dC, c.dC);
        EXPECT_EQ(s.Distance(), c.distance);
        EXPECT_EQ(s.protectionFound, c.protection);
        EXPECT_EQ(s.vedotav, c.vedotav);
        EXPECT_FALSE(s.EndsAboveThreshold(profile[1999].konc));
    }
    // A profile still above 0.8 of its maximum at its end.
    const ImpactScan rising = ScanImpactProfile(profile, 200, 200, 50, "1 órás", false);
    EXPECT_TRUE(rising.EndsAboveThreshold(profile[199].konc));
    // Zero everywhere: no distance at all.
    const TReceptorArray zero(500);
    const ImpactScan none = ScanImpactProfile(zero, 500, 200, 50, "1 órás", false);
    EXPECT_EQ(none.Distance(), 0);
    EXPECT_FALSE(none.EndsAboveThreshold(0));
}

TEST_F(Impact, ScanReportsEachFindingAsItComes) {
    const TReceptorArray profile = SteppedProfile();
    const std::string out =
        Captured([&] { ScanImpactProfile(profile, 2000, 100, 50, "24 órás", true); });
    auto block = [](const std::string& title, const std::string& sy, const std::string& sz,
                    const std::string& c, const std::string& d) {
        std::string b = "\t" + title + "24 órás koncentráció: \r\n";
        if (!sy.empty()) b += "\t\tszigma-y: " + sy + " m\r\n\t\tszigma-z: " + sz + " m\r\n";
        return b + "\t\tkonc.: " + c + " µg/m3\r\n\t\ttávolság: " + d + " m\r\n\r\n";
    };
    const std::string expected =
        block("Maximális ", "12,000", "6,000", "100,000", "120") +
        block("Terhelhetőség alatti ", "", "", "50,000", "300") +
        block("\"C\" feltétel szerinti ", "30,000", "15,000", "50,000", "300") +
        block("\"A\" feltétel szerinti ", "90,000", "45,000", "10,000", "900") +
        block("\"B\" feltétel szerinti ", "90,000", "45,000", "10,000", "900");
    EXPECT_EQ(out, expected);
}

// A second, higher maximum after condition "C" was met: "C" is sought and
// reported again, each block in its turn.
TEST_F(Impact, ScanReportsAConditionAgainAfterANewMaximum) {
    TReceptorArray profile(1200);
    for (int n = 0; n < 1200; ++n) {
        double g = 0;
        if (n <= 120)
            g = n * 100.0 / 120;
        else if (n < 300)
            g = 90;
        else if (n < 400)
            g = 50;
        else if (n <= 500)
            g = 200;
        else if (n < 700)
            g = 120;
        else if (n < 900)
            g = 5;
        profile[n].konc = g;
    }
    const std::string out =
        Captured([&] { ScanImpactProfile(profile, 1200, 100, 50, "1 órás", true); });
    // Each block as its title's first word and its distance.
    std::vector<std::string> found;
    const std::string distance = "\t\ttávolság: ";
    std::string title;
    for (size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = out.substr(at, end - at);
        const size_t from = distance.size();
        if (line.rfind(distance, 0) == 0)
            found.push_back(title + "@" + line.substr(from, line.find(' ', from) - from));
        else if (line.size() > 1 && line[0] == '\t' && line[1] != '\t')
            title = line.substr(1, line.find(' ') - 1);
    }
    const std::vector<std::string> expected = {"Maximális@120", "Terhelhetőség@300", "\"C\"@300",
                                               "\"C\"@501",     "\"A\"@700",         "\"B\"@700"};
    EXPECT_EQ(found, expected) << out;
    const ImpactScan s = ScanImpactProfile(profile, 1200, 100, 50, "1 órás", false);
    EXPECT_EQ(s.cgmax, 200);
    EXPECT_EQ(s.maxPos, 500);
    EXPECT_EQ(s.dC, 501);
    EXPECT_EQ(s.Distance(), 700);
}

TEST_F(Impact, AreaProfileIsDrawnBetweenItsPeaks) {
    const double in[] = {0, 4, 2, 2, 8, 1, 3, 2};
    TReceptorArray p(8);
    for (int n = 0; n < 8; ++n) p[n].konc = in[n];
    FlattenBetweenPeaks(p, 8);
    const double out[] = {0, 4, 4 + 4.0 / 3, 4 + 8.0 / 3, 8, 5.5, 3, 2};
    for (int n = 0; n < 8; ++n) EXPECT_NEAR(p[n].konc, out[n], 1e-12) << n;
}

namespace {

// The 1-hour ground-level profile of a point source straight downwind,
// written out from the formulas (no buildings, receptor height 0).
std::vector<double> IndependentProfile(const forras& s, double p, double daily) {
    std::vector<double> prof(100000, 0.0);
    const double r = std::min(s.H_eff / TheRun.Roughness, 2000.0);
    const double u = s.atl_szelseb;
    for (int n = 1; n < 100000; ++n) {
        const double x = n;
        const double sz = std::fabs(1.0 * std::pow(p, 1.3) * 0.38 * (8.7 - std::log(r)) *
                                    std::pow(x, 1.55 * std::exp(-2.35 * p)));
        double sy = std::fabs(1.0 * (6 * std::pow(p, -0.3) - std::log(r) + 1) * 0.08 *
                              std::pow(x, 0.367 * (2.5 - p)));
        if (u >= 2 && u < 3) sy *= 1 + 3 * (3 - u);
        if (u < 2) sy *= 4;
        prof[n] = s.emisszio / (u * 2 * kPi * sz * sy) *
                  (std::exp(-0.5 * std::pow(-s.H_eff / sz, 2)) +
                   std::exp(-0.5 * std::pow(s.H_eff / sz, 2))) *
                  daily * 1000;
    }
    return prof;
}

struct Expected {
    double cgmax = 0;
    int mx = 0;
    int dA = 0, dB = 0, dC = 0, d = 0;
    double cav = 0;
};

Expected ScanByHand(const std::vector<double>& prof, double L, double B) {
    Expected e;
    for (int n = 0; n < static_cast<int>(prof.size()); ++n)
        if (prof[n] >= prof[e.mx]) e.mx = n;
    e.cgmax = prof[e.mx];
    auto first = [&](double limit) {
        for (int n = e.mx + 1; n < static_cast<int>(prof.size()); ++n)
            if (prof[n] <= limit) return n;
        return -1;
    };
    e.dC = first(0.8 * e.cgmax);
    e.dA = (0.1 * L > e.cgmax || L == 0) ? 0 : first(0.1 * L);
    e.dB = (0.2 * (L - B) > e.cgmax || L == B) ? 0 : first(0.2 * (L - B));
    e.d = std::max({e.dA, e.dB, e.dC});
    double sum = 0;
    for (int n = 1; n <= e.d; ++n) sum += prof[n];
    e.cav = sum / e.d;
    return e;
}

}  // namespace

// One stack, one impact case towards the east: distance, thresholds,
// cav and the stored profile against the profile computed here.
TEST_F(Impact, OneStackAgainstAnIndependentProfile) {
    for (bool daily : {false, true}) {
        SCOPED_TRACE(daily ? "24 órás" : "1 órás");
        ResetRunState();
        SetUp();
        TheRun.DailyAveraging = daily;
        Case(1, 90, 3, 0.27);
        TheRun.Sources = {Stack()};
        TheRun.LastSourceIndex = 0;
        const std::string out = Captured([] { ComputeImpactDistance(0, true); });
        const forras& s = TheRun.Sources[0];
        const std::vector<double> prof =
            IndependentProfile(s, 0.27, daily ? std::pow(24.0, -0.45) : 1.0);
        const Expected e = ScanByHand(prof, 100, 25);
        ASSERT_GT(e.d, 0);
        EXPECT_EQ(s.hatastav, e.d);
        EXPECT_EQ(s.hatasirany, 1);
        const ImpactCase& c = s.hataster[1];
        EXPECT_EQ(c.irany, 0);
        EXPECT_EQ(c.tav, e.d);
        EXPECT_EQ(c.cdist, e.dC);
        EXPECT_NEAR(c.cgmax, e.cgmax, e.cgmax * 1e-9);
        EXPECT_NEAR(c.cga, 0.8 * e.cgmax, e.cgmax * 1e-9);
        EXPECT_EQ(c.cgb, 10);
        EXPECT_EQ(c.cgc, 15);
        EXPECT_NEAR(c.cav, e.cav, e.cav * 1e-9);
        EXPECT_NEAR(s.cgtolimit, 10 - e.cgmax, 1e-9);
        for (int n : {0, 1, e.mx, e.dC, e.d, 50000, 99999})
            EXPECT_NEAR(TheRun.ImpactProfile[n], prof[n], prof[n] * 1e-9 + 1e-300) << n;
        EXPECT_EQ(TheRun.ImpactProfile[100000], 0);
        // hataster[0]: the first computed case.
        EXPECT_EQ(s.hataster[0].tav, c.tav);

        const std::string label = daily ? "24 órás" : "1 órás";
        EXPECT_TRUE(Contains(out,
                             "Vizsgált forrás: K1\r\n\r\n  vizsgált elsz. irány: 90,0 fok É-tól K "
                             "felé\r\n\r\n\tHőáram: "));
        EXPECT_TRUE(Contains(out,
                             "\tKiválasztott légszennyező: NO2=3,240 kg/h Tsz1/2=0 TA1/2=0\r\n\r\n"
                             "\tÁtlagolási idő: " +
                                 label + "\r\n"));
        EXPECT_TRUE(Contains(out, "\tMaximális " + label + " koncentráció: \r\n"));
        const std::string tail = "\t\"A\" feltétel szerinti " + label +
                                 " koncentráció: 10,000 µg/m3\r\n"
                                 "\t\"B\" feltétel szerinti " +
                                 label +
                                 " koncentráció: 15,000 µg/m3\r\n"
                                 "\t\"C\" feltétel szerinti " +
                                 label + " koncentráció: " + FormatFixed(0.8 * e.cgmax, 3, ',') +
                                 " µg/m3\r\n\r\n"
                                 "\tK1 forrás hatástávolsága NO2 esetén: " +
                                 std::to_string(e.d) +
                                 " m\r\n"
                                 "\tK1 átlagos " +
                                 label +
                                 " koncentráció a hatásterületen: " + FormatFixed(e.cav, 3, ',') +
                                 " µg/m3\r\n"
                                 "\tNO2 terhelhetőség: 75,0\r\n"
                                 "\tK1 forrás védőtávolsága NO2 esetén: nem értelmezhető\r\n\r\n";
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), tail.size())), tail);
    }
}

// Two impact cases, east and west, with annual meteorology: the polygon of
// six vertices (each case drawn at +-90 degrees) and the annual means of
// the grid points inside it.
TEST_F(Impact, TwoDirectionImpactArea) {
    Case(1, 90, 3, 0.27);
    Case(2, 270, 2, 0.2);
    TheRun.AnnualMetLoaded = true;
    TheRun.AnnualMetTable[4][3][5] = 30;   // sector 5: transport towards the west
    TheRun.AnnualMetTable[5][4][13] = 20;  // sector 13: towards the east
    TheRun.NonzeroFreqCount = 2;
    TheRun.Sources = {Stack()};
    TheRun.LastSourceIndex = 0;
    const std::string out = Captured([] { ComputeImpactDistance(0, true); });
    const forras& s = TheRun.Sources[0];
    const double d1 = s.hataster[1].tav, d2 = s.hataster[2].tav;
    ASSERT_GT(d1, 0);
    ASSERT_GT(d2, 0);
    EXPECT_NE(d1, d2);
    EXPECT_EQ(s.hatastav, std::max(d1, d2));
    EXPECT_EQ(s.hatasirany, d2 > d1 ? 2 : 1);

    ASSERT_EQ(TheRun.PolygonEdgeCount, 6);
    const CornerPoint want[] = {{kX0, kY0 + d1}, {kX0 + d1, kY0}, {kX0, kY0 - d1},
                                {kX0, kY0 - d2}, {kX0 - d2, kY0}, {kX0, kY0 + d2}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(TheRun.ImpactPolygon[k + 1].x, want[k].x, 1e-6) << k;
        EXPECT_NEAR(TheRun.ImpactPolygon[k + 1].y, want[k].y, 1e-6) << k;
    }
    EXPECT_EQ(TheRun.ImpactPolygon[7].x, TheRun.ImpactPolygon[1].x);
    EXPECT_EQ(TheRun.ImpactPolygon[7].y, TheRun.ImpactPolygon[1].y);

    // The polygon is two rhombus halves: |dy| < d (1 - |dx| / d) on each side.
    const double h = s.hatastav, step = 2 * h / 100;
    // Points on the outline itself may count either way.
    size_t inside = 0, closed = 0;
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) {
            const double dx = -h + c * step, dy = h - r * step;
            const double d = dx >= 0 ? d1 : d2;
            inside += std::fabs(dx) + std::fabs(dy) < d - 1e-6;
            closed += std::fabs(dx) + std::fabs(dy) <= d + 1e-6;
        }
    ASSERT_FALSE(TheRun.AreaReceptors.empty());
    EXPECT_GE(TheRun.AreaReceptors.size(), inside);
    EXPECT_LE(TheRun.AreaReceptors.size(), closed);
    double sum = 0, largest = 0;
    for (const receptor& r : TheRun.AreaReceptors) {
        const double dx = r.x - kX0, dy = r.y - kY0;
        EXPECT_LE(std::fabs(dx) + std::fabs(dy), (dx >= 0 ? d1 : d2) + 1e-6);
        sum += r.konc;
        largest = std::max(largest, r.konc);
    }
    EXPECT_GT(largest, 0);
    EXPECT_TRUE(Contains(out,
                         "\tA(z) 2 szélirányhoz meghatározott hatásterületen belül az éves "
                         "koncentrációk átlagértéke: " +
                             FormatFixed(sum / TheRun.AreaReceptors.size(), 3, ',') +
                             " µg/m3  (max.: " + FormatFixed(largest, 3, ',') + " µg/m3)\r\n\r\n"));
    EXPECT_EQ(Count(out, "vizsgált elsz. irány"), 2u);
    EXPECT_TRUE(Contains(out,
                         "\tszélsebesség:    2,0 m/s\r\n\tszélmérés mag.:  10,0 m\r\n"
                         "\tlégköri stab.:   0,200\r\n\tkörnyezeti hőm.: 15,0 °C\r\n"
                         "\tfelszíni érd.:   0,3 m\r\n\tdomborzat:       sik\r\n"
                         "\tdomb.sz.korr.:   1,0\r\n\r\n"));
}

// One case with annual meteorology: the circle of radius D.
TEST_F(Impact, OneCaseImpactCircle) {
    Case(1, 180, 3, 0.27);
    TheRun.AnnualMetLoaded = true;
    TheRun.AnnualMetTable[3][4][1] = 50;
    TheRun.NonzeroFreqCount = 1;
    TheRun.Sources = {Stack()};
    TheRun.LastSourceIndex = 0;
    const std::string out = Captured([] { ComputeImpactDistance(0, true); });
    const double d = TheRun.Sources[0].hatastav;
    ASSERT_GT(d, 0);
    // Points exactly on the circle may fall either way by rounding.
    size_t inside = 0, closed = 0;
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) {
            const double dx = -d + c * 2 * d / 100, dy = d - r * 2 * d / 100;
            inside += std::sqrt(dx * dx + dy * dy) < d - 1e-6;
            closed += std::sqrt(dx * dx + dy * dy) <= d + 1e-6;
        }
    EXPECT_GE(TheRun.AreaReceptors.size(), inside);
    EXPECT_LE(TheRun.AreaReceptors.size(), closed);
    for (const receptor& r : TheRun.AreaReceptors)
        EXPECT_LE(std::hypot(r.x - kX0, r.y - kY0), d + 1e-6);
    EXPECT_NEAR(TheRun.AreaReceptors.front().x, kX0, 1e-6);  // the top of the circle comes first
    EXPECT_EQ(TheRun.AreaReceptors.front().y, kY0 + d);
    double sum = 0, largest = 0;
    for (const receptor& r : TheRun.AreaReceptors) {
        sum += r.konc;
        largest = std::max(largest, r.konc);
    }
    EXPECT_TRUE(Contains(out, "\tA(z) " + IntText(static_cast<int64_t>(d)) +
                                  "m sugarú körrel meghatározott hatásterületen belül az éves "
                                  "koncentrációk átlagértéke: " +
                                  FormatFixed(sum / TheRun.AreaReceptors.size(), 3, ',') +
                                  " µg/m3  (max.: " + FormatFixed(largest, 3, ',') +
                                  " µg/m3)\r\n\tK1 forrás védőtávolsága"));
    EXPECT_EQ(TheRun.PolygonEdgeCount, 0);
}

// A profile that ends above a threshold stops the source: no further case,
// no impact area, no worst case. The diagram still finds a consistent
// (empty) case and profile.
TEST_F(Impact, ProfileEndingAboveAThresholdStopsTheSource) {
    TheRun.Pollutants[1].korny_hatert = 1e-6;  // 0.1 L is far below the far end of the profile
    Case(1, 90, 3, 0.27);
    Case(2, 270, 3, 0.27);
    TheRun.AnnualMetLoaded = true;
    TheRun.AnnualMetTable[4][3][5] = 30;
    TheRun.NonzeroFreqCount = 1;
    TheRun.Sources = {Stack()};
    TheRun.LastSourceIndex = 0;
    TheRun.ImpactProfile.assign(kProfileLength, 7.0);  // left over from an earlier source
    const std::string out = Captured([] { RunImpactDistances(); });
    const forras& s = TheRun.Sources[0];
    EXPECT_TRUE(Contains(out, "\tA hatástávolság nagyobb, mint 100000 m\r\n"));
    EXPECT_EQ(Count(out, "vizsgált elsz. irány"), 1u);
    EXPECT_FALSE(Contains(out, "szélirányhoz"));
    EXPECT_EQ(s.hatastav, 0);
    EXPECT_EQ(s.hatasirany, 0);
    EXPECT_EQ(s.hataster[0].tav, 0);
    EXPECT_EQ(s.hataster[0].cgmax, 0);
    EXPECT_EQ(s.hataster[1].irany, 0);
    EXPECT_TRUE(TheRun.AreaReceptors.empty());
    EXPECT_EQ(*std::max_element(TheRun.MaxImpactProfile.begin(), TheRun.MaxImpactProfile.end()), 0);
    EXPECT_EQ(TheRun.MaxSourceIndex, 0);
    EXPECT_TRUE(Contains(out, "Maximális hatástávolsággal rendelkező forrás:  K1  0m\r\n\r\n"));
}

// A wall that the wind of case 1 blows onto: that case is skipped with its
// message; case 2 is computed on 20000 points and becomes the worst case;
// the skipped case's vertices sit at the source.
TEST_F(Impact, WallFacingTheWindSkipsTheCase) {
    TheRun.GridStepX = TheRun.GridStepY = 1;
    Case(1, 0, 3, 0.27);    // towards the north: onto the face
    Case(2, 180, 3, 0.27);  // towards the south
    TheRun.AnnualMetLoaded = true;
    TheRun.AnnualMetTable[4][3][1] = 30;
    TheRun.NonzeroFreqCount = 1;
    TheRun.WindDirection = TheRun.MetCases[1].elirany;
    TheRun.WindSpeed = 3;
    TheRun.Sources.emplace_back();
    forras& w = TheRun.Sources[0];
    w.id = "F1";
    w.tipus = SourceKind::Wall;
    w.EOVx1 = kX0 - 5;
    w.EOVy1 = kY0;
    w.EOVx2 = kX0 + 5;
    w.EOVy2 = kY0;
    w.H = 4;
    w.H_eff = 3;
    w.e[1] = 2;
    w.uzemora = 8760;
    TheRun.LastSourceIndex = 0;
    ConsoleCaptureBegin();
    PrepareSource(0);
    ConsoleCaptureEnd();
    ASSERT_EQ(TheRun.Sources[0].elemszam, 30);

    const std::string out = Captured([] { ComputeImpactDistance(0, true); });
    const forras& s = TheRun.Sources[0];
    EXPECT_TRUE(Contains(
        out, "  vizsgált elsz. irány: 0,0 fok É-tól K felé\r\n\r\n\tszélsebesség:    3,0 m/s"));
    EXPECT_TRUE(Contains(out,
                         "A szél a homlokzat felé fúj, nem értelmezhető a hatásterület\r\n\r\n"
                         "  vizsgált elsz. irány: 180,0 fok É-tól K felé"));
    EXPECT_EQ(s.hataster[1].tav, 0);
    EXPECT_EQ(s.hataster[1].irany, 90);
    ASSERT_GT(s.hatastav, 0);
    EXPECT_EQ(s.hatasirany, 2);
    EXPECT_EQ(s.hataster[0].tav, s.hataster[2].tav);
    EXPECT_GT(TheRun.ImpactProfile[100], 0);
    EXPECT_EQ(*std::max_element(TheRun.ImpactProfile.begin() + 20000, TheRun.ImpactProfile.end()),
              0);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(TheRun.ImpactPolygon[k].x, s.EOVx, 1e-9);
        EXPECT_NEAR(TheRun.ImpactPolygon[k].y, s.EOVy, 1e-9);
    }
    EXPECT_FALSE(TheRun.AreaReceptors.empty());
}

// Equal distances: the earlier case and the earlier source stay.
TEST_F(Impact, EqualDistancesKeepTheFirst) {
    Case(1, 90, 3, 0.27);
    Case(2, 90, 3, 0.27);
    TheRun.Sources = {Stack("K1"), Stack("K2", kX0 + 500)};
    TheRun.LastSourceIndex = 1;
    const std::string out = Captured([] { RunImpactDistances(); });
    EXPECT_EQ(TheRun.Sources[0].hatasirany, 1);
    EXPECT_EQ(TheRun.Sources[0].hataster[1].tav, TheRun.Sources[0].hataster[2].tav);
    EXPECT_EQ(TheRun.Sources[1].hatastav, TheRun.Sources[0].hatastav);
    EXPECT_EQ(TheRun.MaxSourceIndex, 0);
    EXPECT_TRUE(Contains(out, "\r\nHATÁSTÁVOLSÁG SZÁMÍTÁS\r\n----------------------\r\n\r\n"));
    EXPECT_TRUE(Contains(out, "Maximális hatástávolsággal rendelkező forrás:  K1  " +
                                  IntText(TheRun.Sources[0].hatastav) + "m\r\n\r\n"));
    EXPECT_EQ(TheRun.MaxImpactProfile, TheRun.ImpactProfile);  // both sources have the same profile
}

TEST_F(Impact, NoEmittingSourceNamesNoSource) {
    Case(1, 90, 3, 0.27);
    TheRun.Sources = {Stack()};
    TheRun.Sources[0].emisszio = 0;
    TheRun.LastSourceIndex = 0;
    for (const Averaging mode : {Averaging::ImpactDistance, Averaging::Hourly}) {
        TheRun.AveragingMode = mode;
        const std::string out = Captured([] { RunImpactDistances(); });
        EXPECT_EQ(TheRun.MaxSourceIndex, -1);
        EXPECT_FALSE(Contains(out, "Vizsgált forrás"));
        EXPECT_FALSE(Contains(out, "Maximális hatástávolsággal"));
        EXPECT_TRUE(Contains(out,
                             "\r\nINFO: Egyik forrás sem bocsátja ki a kiválasztott "
                             "szennyezőt, így hatástávolság-diagram sem készül.\r\n\r\n"));
    }
}

// Minute runs and timing runs report only the meteorology, the effective
// height and the emission of each case.
TEST_F(Impact, OtherRunsReportOnlyEffectiveHeights) {
    Case(1, 90, 3, 0.27);
    TheRun.Sources = {Stack()};
    TheRun.LastSourceIndex = 0;
    TheRun.AveragingMode = Averaging::Minutes;
    std::string out = Captured([] { RunImpactDistances(); });
    EXPECT_EQ(
        out.rfind("\r\nEFFEKTÍV MAGASSÁG SZÁMÍTÁS\r\n" + std::string(26, '-') + "\r\n\r\n", 0), 0u);
    EXPECT_TRUE(Contains(out,
                         "\tEffektív magasság: 52,7 m\r\n\r\n\tKiválasztott légszennyező: "
                         "NO2=3,240 kg/h Tsz1/2=0 TA1/2=0\r\n\r\n"));
    EXPECT_FALSE(Contains(out, "Átlagolási idő"));
    EXPECT_FALSE(Contains(out, "Maximális"));
    EXPECT_EQ(TheRun.MaxSourceIndex, -1);

    TheRun.AveragingMode = Averaging::Hourly;
    TheRun.TimingRun = true;
    out = Captured([] { RunImpactDistances(); });
    EXPECT_TRUE(Contains(out, "HATÁSTÁVOLSÁG SZÁMÍTÁS"));
    EXPECT_FALSE(Contains(out, "Átlagolási idő"));
    EXPECT_EQ(TheRun.MaxSourceIndex, 0);
    EXPECT_TRUE(Contains(out, "Maximális hatástávolsággal rendelkező forrás:  K1  0m\r\n"));
}

TEST_F(Impact, RowRangeRunPrintsOnlyTheClosingLine) {
    Case(1, 90, 3, 0.27);
    TheRun.Sources = {Stack()};
    TheRun.LastSourceIndex = 0;
    TheRun.AveragingMode = Averaging::Hourly;
    TheRun.RowRangeRun = true;
    const std::string out = Captured([] { RunImpactDistances(); });
    EXPECT_EQ(out, "Maximális hatástávolsággal rendelkező forrás:  K1  " +
                       IntText(TheRun.Sources[0].hatastav) + "m\r\n\r\n");
    EXPECT_GT(TheRun.Sources[0].hatastav, 0);
}

// ---- whole runs ----

namespace {

std::string CopyFixture(const std::string& test, const std::vector<std::string>& files) {
    const std::string dir = ScratchDir("impact_" + test);
    for (const std::string& f : files)
        WriteFileBytes(dir + "/" + f, ReadFileBytes(DataPath("impact/" + f)));
    return dir;
}

// The text after "key" up to the end of its line.
std::string After(const std::string& text, const std::string& key, size_t from = 0) {
    const size_t k = text.find(key, from);
    if (k == std::string::npos) return "";
    const size_t start = k + key.size();
    return text.substr(start, text.find("\r\n", start) - start);
}

std::string Dotted(std::string s) {
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

}  // namespace

// The diagram file of a one-stack run carries the values the console
// reported: distance, mean, maximum, thresholds, the "C" distance, and the
// profile at the maximum and at the "C" distance.
TEST(ImpactRun, DiagramFileHoldsTheReportedValues) {
    const std::string dir = CopyFixture("diagram", {"egy.inp", "evi.met"});
    const RunResult run = RunPlumcore({"egy.inp", "NO2", "hatastav"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string& out = run.out;
    const std::vector<std::string> dtd =
        Lines(ReadFileBytes(dir + "/egy_NO2_hatastav-diagram.dtd"));
    ASSERT_GT(dtd.size(), 13u);
    const std::string d = After(out, "\tK1 forrás hatástávolsága NO2 esetén: ");
    ASSERT_FALSE(d.empty());
    const size_t maxBlock = out.find("\tMaximális 1 órás koncentráció: ");
    const size_t cBlock = out.find("\t\"C\" feltétel szerinti 1 órás koncentráció: \r\n");
    const std::string cgmax = After(out, "\t\tkonc.: ", maxBlock);
    const std::string mx = After(out, "\t\ttávolság: ", maxBlock);
    const std::string cAt = After(out, "\t\ttávolság: ", cBlock);
    const std::string cValue = After(out, "\t\tkonc.: ", cBlock);
    EXPECT_EQ(dtd[0], "Egy kémény");
    EXPECT_EQ(dtd[1], "K1(90.0fok)");
    EXPECT_EQ(dtd[2], "NO2");
    EXPECT_EQ(dtd[3] + " m", d);
    EXPECT_EQ(dtd[4] + " µg/m3",
              Dotted(After(out, "\tK1 átlagos 1 órás koncentráció a hatásterületen: ")));
    EXPECT_EQ(dtd[5] + " µg/m3", Dotted(cgmax));
    EXPECT_EQ(dtd[6] + " µg/m3",
              Dotted(After(out, "\t\"C\" feltétel szerinti 1 órás koncentráció: ", cBlock + 10)));
    EXPECT_EQ(dtd[7], "10.000");
    EXPECT_EQ(dtd[8], "15.000");
    EXPECT_EQ(dtd[9] + " m", cAt);
    EXPECT_EQ(dtd[10], "75.0");
    EXPECT_EQ(dtd[11], "");
    EXPECT_EQ(dtd[12 + std::stoi(mx)] + " µg/m3", Dotted(cgmax));
    EXPECT_EQ(dtd[12 + std::stoi(cAt)] + " µg/m3", Dotted(cValue));
    EXPECT_EQ(dtd.size(), 12u + std::max(10000, 3 * std::stoi(d)) + 1);
    // The circle's receptors with their annual values.
    const std::vector<std::string> area = Lines(ReadFileBytes(dir + "/egy_NO2_hataster-eves.dat"));
    EXPECT_GT(area.size(), 7000u);
    EXPECT_TRUE(Contains(out, "\tA(z) " + d.substr(0, d.size() - 2) + "m sugarú körrel"));
}

// Two impact cases: the outline file draws each case as three vertices at
// its own distance, 90 degrees apart; the annual observation-point file is
// written besides the 1-hour one.
TEST(ImpactRun, TwoDirectionOutlineFile) {
    const std::string dir = CopyFixture("outline", {"ket.inp", "ket.hmt", "evi.met"});
    const RunResult run = RunPlumcore({"ket.inp", "NO2", "hatastav"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::vector<std::string> ktr =
        Lines(ReadFileBytes(dir + "/ket_NO2_hatastav-terulet.ktr"));
    ASSERT_EQ(ktr.size(), 5u + 2 * 8);
    struct Src {
        const char* id;
        double x, y;
    };
    const Src sources[] = {{"K1", 650000, 240000}, {"K2", 650150, 240080}};
    size_t line = 5;
    size_t from = 0;
    for (const Src& s : sources) {
        const size_t at = run.out.find(std::string("Vizsgált forrás: ") + s.id, from);
        ASSERT_NE(at, std::string::npos);
        const std::string key = std::string("\t") + s.id + " forrás hatástávolsága NO2 esetén: ";
        const double d1 = std::stod(After(run.out, key, at));
        const double d2 = std::stod(After(run.out, key, run.out.find(key, at) + 1));
        from = at + 1;
        auto v = [](double x, double y) {
            return FormatFixed(x, 3, '.') + "  " + FormatFixed(y, 3, '.') + "  0";
        };
        const std::string want[] = {
            v(s.x, s.y + d1), v(s.x + d1, s.y), v(s.x, s.y - d1),       v(s.x, s.y - d2),
            v(s.x - d2, s.y), v(s.x, s.y + d2), " " + v(s.x, s.y + d1), ""};
        for (const std::string& w : want) EXPECT_EQ(ktr[line++], w) << s.id;
    }
    EXPECT_TRUE(FileExists(dir + "/ket_NO2_oras.vdat"));
    EXPECT_TRUE(FileExists(dir + "/ket_NO2_eves.vdat"));
    EXPECT_EQ(Count(run.out, " szélirányhoz meghatározott hatásterületen belül"), 2u);
}

TEST(ImpactRun, NoEmitterWritesNoDiagram) {
    const std::string dir = CopyFixture("noemitter", {"egy.inp", "evi.met"});
    const RunResult run = RunPlumcore({"egy.inp", "PM10", "hatastav"}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(Contains(run.out, "INFO: Egyik forrás sem bocsátja ki a kiválasztott szennyezőt"));
    EXPECT_FALSE(Contains(run.out, "Maximális hatástávolsággal"));
    EXPECT_FALSE(FileExists(dir + "/egy_PM10_hatastav-diagram.dtd"));
}

// A very stable situation under a strong wind keeps a tall plume off the
// ground: the ground-level profile of the 184 m stack underflows below the
// smallest normal number everywhere, and such values count as 0 (no impact
// distance) whatever order the factors were multiplied in; the 180 m
// stack's profile, tiny but normal and still rising at 100 km, keeps its
// class.
TEST(ImpactRun, UnderflowedProfileCountsAsZero) {
    struct Case {
        const char* height;
        const char* expected;
    };
    const Case cases[] = {
        {"184", "\tK1 forrás hatástávolsága NO2 esetén: nem értelmezhető (0m)\r\n"},
        {"180", "\tA hatástávolság nagyobb, mint 100000 m\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const std::string dir = ScratchDir("impact_underflow");
        WriteLines(dir + "/magas.inp",
                   {"PRN \"Magas kémény\"", "LSZ NO2", "KHE 100", "HSZ 25",
                    std::string("POF K1 650000 240000 ") + c.height + " 0,8 18000 140 gaz 8760 180",
                    "SZS 100 10", "ELI 90", "KHM 15", "STE 1", "DOM sik", "FER 0,3"});
        const RunResult run = RunPlumcore({"magas.inp", "NO2", "hatastav"}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
    }
}
