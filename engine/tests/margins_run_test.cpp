// Runs of the built plumcore at the margins of valid input: a cold stack
// that downwash brings to the ground, receptors exactly on a road and on
// the edges of its wind shadow, and a source whose first profile already
// ends above a threshold.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

class MarginsRunTest : public ::testing::Test {
protected:
    // Copies the fixture files into a fresh scratch folder.
    void Project(const std::vector<std::string>& files) {
        dir_ = ScratchDir(std::string("MarginsRun_") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (const std::string& f : files)
            WriteFileBytes(dir_ + "/" + f, ReadFileBytes(DataPath("margins/" + f)));
    }
    RunResult Run(const std::vector<std::string>& args) { return RunPlumcore(args, dir_); }
    std::string File(const std::string& name) { return ReadFileBytes(dir_ + "/" + name); }

    // Observation point id -> its value as written in a .vdat file.
    std::map<std::string, std::string> PointValues(const std::string& name) {
        std::map<std::string, std::string> values;
        for (const std::string& line : CrLfLines(File(name))) {
            std::istringstream fields(line);
            std::string id, x, y, z, value;
            if (fields >> id >> x >> y >> z >> value) values[id] = value;
        }
        return values;
    }

    std::string dir_;
};

bool HasNonFiniteNumber(const std::string& text) {
    return Contains(text, "nan") || Contains(text, "NaN") || Contains(text, "inf");
}

// Flue gas at the ambient temperature has no heat flux and no rise, and
// the downwash of a slow exit brings the corrected height below the
// ground: the plume starts at the stack top, never at height 0, in every
// mode. The annual table's only frequency is in the slowest wind class, so
// the faster classes, in which the stack would reach the ground, compute
// nothing and must end nothing either.
TEST_F(MarginsRunTest, ColdStackWithFullDownwashRunsInEveryMode) {
    Project({"hideg.inp", "lassu.met"});
    struct Case {
        std::vector<std::string> args;
        std::string grid;  // the grid file, empty for none
    } cases[] = {
        {{"hideg.inp", "NO2", "oras"}, "hideg_NO2_oras"},
        {{"hideg.inp", "NO2", "perc", "60"}, "hideg_NO2_perc"},
        {{"hideg.inp", "NO2", "hatastav"}, ""},
        {{"hideg.inp", "NO2", "eves"}, "hideg_NO2_eves"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        ASSERT_EQ(r.exitCode, 0) << c.args[2] << "\n" << r.out;
        EXPECT_FALSE(Contains(r.out, "HIBA")) << r.out;
        if (c.grid.empty()) continue;
        const std::string grid = File(c.grid + ".dat");
        EXPECT_FALSE(HasNonFiniteNumber(grid)) << c.grid;
        const double maximum = std::stod(File(c.grid + ".mxc"));
        EXPECT_GT(maximum, 0) << c.grid;
    }
    // The working of the impact-distance run shows the stack top as the
    // effective height, with no corrected height and no rise.
    const RunResult r = Run({"hideg.inp", "NO2", "hatastav"});
    EXPECT_TRUE(Contains(r.out,
                         "\tKorrigált magasság: 0,0 m\r\n\tJárulékos magasság: 0,0 m\r\n"
                         "\tEffektív magasság: 5,0 m\r\n"))
        << r.out;
}

// Points exactly on a road, 7 m apart, all lie in its wind shadow at
// distance 0 and get one value, in the hour and the annual runs alike.
// Points downwind of either end, on the edges of the shadow, are inside it
// and get the same hour values at the same distances from the two ends.
TEST_F(MarginsRunTest, ReceptorsOnARoadAndOnItsShadowEdgesAreInside) {
    Project({"ut.inp", "egyen.met"});
    for (const std::string mode : {"hatastav", "eves"}) {
        const RunResult r = Run({"ut.inp", "NO2", mode});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::string file =
            std::string("ut_NO2_") + (mode == "eves" ? "eves" : "oras") + ".vdat";
        std::map<std::string, std::string> v = PointValues(file);
        ASSERT_EQ(v.size(), 20u) << File(file);
        EXPECT_NE(v["R1"], "0.000") << mode;
        for (int k = 2; k <= 8; ++k)
            EXPECT_EQ(v["R" + std::to_string(k)], v["R1"]) << mode << " R" << k;
        if (mode == "eves") continue;  // other sectors reach the two ends unlike
        for (int k = 1; k <= 6; ++k) {
            const std::string k1 = "E1_" + std::to_string(k), k2 = "E2_" + std::to_string(k);
            EXPECT_NE(v[k1], "0.000") << mode << " " << k1;
            EXPECT_EQ(v[k2], v[k1]) << mode << " " << k2;
        }
    }
}

// A profile that ends above a threshold in the only case leaves the source
// without a worst case; the diagram still names the case's direction.
TEST_F(MarginsRunTest, SourceWithoutWorstCaseNamesTheDirectionOfItsCase) {
    Project({"nagyhatas.inp"});
    const RunResult r = Run({"nagyhatas.inp", "NO2", "hatastav"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "\tA hatástávolság nagyobb, mint 100000 m\r\n")) << r.out;
    const std::vector<std::string> lines = CrLfLines(File("nagyhatas_NO2_hatastav-diagram.dtd"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "K1(135.0fok)");
}

}  // namespace
