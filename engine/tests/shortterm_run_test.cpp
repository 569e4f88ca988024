// Short-term runs of the built plumcore on small hand-checked projects:
// concentrations to the printed digit, the fault block, the timing stop
// and the per-cent lines.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>

#include "testutil.h"

namespace {

// The fixture projects hold one 20 m stack (no combustion, 150 °C, 3 m3/s
// at 100 mg/m3) with the wind carrying east at 5 m/s; its effective height
// is 22.514 m and the layer wind 6.128 m/s. The grid's northern row lies
// 100 m north of the stack at x = 0, 250, ..., 2000, the stack at x = 1000.
// The expected values come from a plain transcription of the formulas.
class ShortTermRunTest : public ::testing::Test {
protected:
    std::string Project(const std::string& name) {
        dir_ = ScratchDir(std::string("ShortTermRun_") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
        WriteFileBytes(dir_ + "/" + name, ReadFileBytes(DataPath("shortterm/" + name)));
        return name;
    }
    RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return RunPlumcore(args, dir_, env);
    }
    std::string File(const std::string& name) { return ReadFileBytes(dir_ + "/" + name); }

    static std::string SourceLine(const std::string& max, const std::string& unit) {
        return "\tK1\t |" + std::string(39, '>') + "|\tmax. konc. = " + max + " " + unit +
               "/m3\r\n";
    }

    std::string dir_;
};

TEST_F(ShortTermRunTest, HourAndMinuteGridsMatchTheHandCheckedValues) {
    const std::string inp = Project("pont.inp");
    struct Case {
        std::vector<std::string> args;
        std::string title, max, file;
        std::string row;  // x = 1250 .. 1750 of the northern row
    } cases[] = {
        {{inp, "NO2", "perc", "60"},
         "60 PERCES ",
         " 1,487",
         "pont_NO2_perc.dat",
         "1250.00\t2100.00\t00000.491\r\n1500.00\t2100.00\t00001.487\r\n"
         "1750.00\t2100.00\t00001.282\r\n"},
        // One minute: the wind travels 368 m; 500 m and beyond are cut off.
        {{inp, "NO2", "perc", "1"},
         "1 PERCES ",
         " 0,491",
         "pont_NO2_perc.dat",
         "1250.00\t2100.00\t00000.491\r\n1500.00\t2100.00\t00000.000\r\n"
         "1750.00\t2100.00\t00000.000\r\n"},
        {{inp, "NO2", "oras"},
         "1 ÓRÁS ",
         " 1,487",
         "pont_NO2_oras.dat",
         "1250.00\t2100.00\t00000.491\r\n1500.00\t2100.00\t00001.487\r\n"
         "1750.00\t2100.00\t00001.282\r\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = Run(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::string block = "\r\n" + c.title +
                                  "ÁTLAGOLÁSI IDEJŰ TRANSZMISSZIÓ SZÁMÍTÁS (RECz=2)\r\n" +
                                  std::string(62, '-') +
                                  "\r\n\r\n\t\t |         '         '         '"
                                  "         |\r\n" +
                                  SourceLine(c.max, "µg") + "\r\n";
        EXPECT_NE(r.out.find(block), std::string::npos) << r.out;
        EXPECT_NE(File(c.file).find(c.row), std::string::npos) << File(c.file);
    }
}

TEST_F(ShortTermRunTest, OdourPollutantHasNoMilligramFactor) {
    // 1000 times the emission in odour units gives the same figures.
    const RunResult r = Run({Project("buz.inp"), "BŰZ", "perc", "60"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(SourceLine(" 1,487", "SZE")), std::string::npos) << r.out;
}

TEST_F(ShortTermRunTest, ProjectWithoutRoughnessEndsInTheErrorBlock) {
    // "perc" runs need no FER line; the roughness 0 divides by zero at the
    // first receptor, the north-west corner of the grid.
    const RunResult r = Run({Project("nofer.inp"), "NO2", "perc", "60"});
    EXPECT_EQ(r.exitCode, 3);
    const std::string tail =
        "\tK1\t |\r\n HIBA: sor-##11: Floating point division by zero  EOV: 0,2100\r\n\r\n"
        " A program futása NEM folytatható. \r\n\r\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_FALSE(FileExists(dir_ + "/nofer_NO2_perc.dat"));
}

TEST_F(ShortTermRunTest, TimingRunStopsAfterItsSampleWithAnEstimate) {
    // 501 x 501 receptors; the clock runs 20000 times faster, so the 15 s
    // sample ends long before the grid does.
    const RunResult r =
        Run({Project("nagyhalo.inp"), "NO2", "orasteszt"}, {"PLUMCORE_TEST_TIME_SCALE=20000"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::smatch m;
    // How many marks come before the stop depends on the machine's speed.
    const std::regex stop(
        "\\|>*\\r\\n15\\r\\n([0-9]+)\\r\\n251001\\r\\n([0-9]+):([0-9]+):1\\r\\n$");
    ASSERT_TRUE(std::regex_search(r.out, m, stop)) << r.out;
    const double pairs = std::stod(m[1]);
    EXPECT_GT(pairs, 0);
    EXPECT_LT(pairs, 251001);
    EXPECT_EQ(std::stoll(m[3]), std::llrint(251001 / pairs * 15));
    EXPECT_FALSE(FileExists(dir_ + "/nagyhalo_NO2_oras.dat"));
}

TEST_F(ShortTermRunTest, MultiLevelTimingRunThatFinishesEarlyEndsWithOneTimingLine) {
    const RunResult r = Run({Project("szintek.inp"), "NO2", "orasteszt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("/m3\\r\\n\\r\\n[0-9]+:[0-9]+:1\\r\\n$")))
        << r.out;
    EXPECT_EQ(r.out.find("\r\n15\r\n"), std::string::npos);
}

TEST_F(ShortTermRunTest, RowRangeRunPrintsPerCentLinesInPlaceOfTheRuler) {
    // One row of 9 receptors: the lines come after pairs 2, 4, 6, 8 and 9.
    const RunResult r = Run({Project("pont.inp"), "NO2", "oras", "0-0"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("\r\n22\r\n44\r\n66\r\n88\r\n100\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("TRANSZMISSZIÓ"), std::string::npos);
    EXPECT_EQ(r.out.find(" |"), std::string::npos);
}

}  // namespace

namespace {

// The console without the run report's line that names the grid's size.
std::string WithoutGridLine(const std::string& out) {
    const size_t at = out.find("Receptorhálózat:");
    return at == std::string::npos ? out : out.substr(0, at) + out.substr(out.find("\r\n", at));
}

}  // namespace

// An impact-distance run lays out no grid: its grid records all lie at
// (0, 0) and stand for each other. A stack beside (0, 0) blowing towards it
// makes those records the largest concentration of the 1-hour part, above
// the observation point. A grid of 201 x 201 records and one of 2 x 2 give
// the same console (but for the grid's size in the report) and the same
// files.
TEST(ShortTermUnplacedGrid, ManyRecordsCountAsOne) {
    std::map<std::string, std::string> outputs[2];
    std::string consoles[2];
    const char* grids[2] = {"REC 2000 2000 10 10 2", "REC 10 10 10 10 2"};
    for (int g = 0; g < 2; ++g) {
        const std::string dir =
            ScratchDir(std::string("shortterm_unplaced_") + (g == 0 ? "many" : "few"));
        WriteFileBytes(dir + "/evi.met", ReadFileBytes(DataPath("impact/evi.met")));
        WriteLines(dir + "/h.inp",
                   {"PRN \"Rács nélkül\"", "LSZ NO2", "KHE 100", "HSZ 25",
                    "POF K1 50 50 20 0,5 3000 120 gaz 8760 80",
                    "POF K2 600 -400 30 0,8 9000 140 gaz 8760 150", "SZS 3 10", "ELI 225", "KHM 15",
                    "STE 0,27", "DOM sik", "FER 0,3", grids[g], "VIP P1 400 400 2", "MET evi.met"});
        const RunResult run = RunPlumcore({"h.inp", "NO2", "hatastav"}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        consoles[g] = WithoutGridLine(run.out);
        for (const char* file : {"h_NO2_oras.vdat", "h_NO2_eves.vdat", "h_NO2_hatastav-diagram.dtd",
                                 "h_NO2_hataster-eves.dat"})
            outputs[g][file] = ReadFileBytes(dir + "/" + file);
    }
    EXPECT_EQ(consoles[0], consoles[1]);
    EXPECT_TRUE(outputs[0] == outputs[1]);
    // The 1-hour maximum is the grid records', not the point's.
    EXPECT_NE(consoles[0].find("\tK1\t |" + std::string(39, '>') + "|\tmax. konc. =  0,"),
              std::string::npos);
    EXPECT_EQ(consoles[0].find("max. konc. =  0,000"), std::string::npos);
    EXPECT_NE(outputs[0]["h_NO2_oras.vdat"].find("0.000"), std::string::npos);
}
