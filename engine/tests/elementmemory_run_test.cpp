// Split sources of many elements through the built plumcore: the annual
// means of an impact area keep their bytes while the run holds a few kB per
// element, and the memory check before the elements are laid counts what
// the run's mode holds for each of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backup/md5.h"
#include "testutil.h"

namespace {

const std::string kErrorTail = "\r\n\r\n A program futása NEM folytatható. \r\n\r\n";

// An area source width x height metres, split into 1 m x 1 m cells by the
// grid step, with the annual table.
std::string AreaProject(const std::string& name, int width, int height) {
    const std::string dir = ScratchDir("elementmemory_" + name);
    const std::string x2 = std::to_string(650000 + width);
    const std::string y2 = std::to_string(240000 + height);
    WriteLines(dir + "/terulet.inp",
               {"PRN Teszt", "LSZ NO2", "KHE 100", "HSZ 25",
                "VFF T1 4 650000 240000 " + x2 + " 240000 " + x2 + " " + y2 + " 650000 " + y2 +
                    " 3 8760 5",
                "SZS 3 10", "ELI 90", "KHM 15", "STE 0,27", "DOM sik", "FER 0,3",
                "REC 10 10 1 1 2 650015 240050", "VIP P1 650100 240100 2", "MET evi.met"});
    WriteFileBytes(dir + "/evi.met", ReadFileBytes(DataPath("backup/annual.met")));
    return dir;
}

#ifdef ENGINE_TESTS_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

// 1000 elements whose impact area holds 7839 receptors: the annual means
// there are those the engine always wrote, on one thread and on two, while
// the run stays far below the 67 kB per element that planning every element
// at once took (74 MB here). The one-thread run fits in 64 MB of address
// space.
TEST(ElementMemoryRun, ImpactAreaAnnualMeansOfManyElementsKeepTheirBytesInLittleMemory) {
    const std::string dir = AreaProject("annual_means", 10, 100);
    const std::string file = dir + "/terulet_NO2_hataster-eves.dat";
    struct Case {
        std::string mode, threads;
        long long addressSpace;
    } cases[] = {
        {"hatastav", "2", 0},
        {"oras", "1", kSanitized ? 0 : 64LL << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::remove(file.c_str());
        const RunResult r = RunPlumcore({{"terulet.inp", "NO2", c.mode},
                                         dir,
                                         {"PLUMCORE_THREADS=" + c.threads},
                                         -1,
                                         300,
                                         c.addressSpace});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(Contains(r.out, "elemszám=1000db")) << r.out;
        EXPECT_TRUE(Contains(r.out,
                             "\tA(z) 22m sugarú körrel meghatározott hatásterületen belül az éves "
                             "koncentrációk átlagértéke: 3,774 µg/m3  (max.: 9,826 µg/m3)\r\n"))
            << r.out;
        ASSERT_TRUE(FileExists(file));
        EXPECT_EQ(CrLfLines(ReadFileBytes(file)).size(), 7839u);
        EXPECT_EQ(Md5ToHex(Md5OfFile(file)), "78CF23F94AD795C265000A627FCB3744");
        if (!kSanitized) {
            EXPECT_LT(r.maxRssKb, 40 * 1024);
        }
    }
}

// Under 64 MB of address space a 200 m x 200 m area (40 000 elements) fits
// in "perc", which holds the elements' records only, but not in "hatastav",
// which also holds copies of them for the impact-distance profiles: that
// run ends with "Out of memory" before it reports or computes anything.
TEST(ElementMemoryRun, MemoryCheckCountsWhatTheModeHoldsForEachElement) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    const std::string dir = AreaProject("check", 200, 200);
    const auto run = [&](const std::vector<std::string>& args) {
        return RunPlumcore({args, dir, {"PLUMCORE_THREADS=1"}, -1, 120, 64LL << 20});
    };
    const RunResult fits = run({"terulet.inp", "NO2", "perc", "30"});
    EXPECT_EQ(fits.exitCode, 0) << fits.out;
    EXPECT_TRUE(Contains(fits.out, "elemszám=40000db")) << fits.out;

    const RunResult refused = run({"terulet.inp", "NO2", "hatastav"});
    EXPECT_EQ(refused.exitCode, 3) << refused.out;
    const std::string tail = "\r\n Out of memory" + kErrorTail;
    ASSERT_GE(refused.out.size(), tail.size()) << refused.out;
    EXPECT_EQ(refused.out.substr(refused.out.size() - tail.size()), tail);
    EXPECT_FALSE(Contains(refused.out, "elemszám")) << refused.out;
    EXPECT_FALSE(Contains(refused.out, "HATÁSTÁVOLSÁG")) << refused.out;
}
