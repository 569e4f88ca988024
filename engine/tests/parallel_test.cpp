// Work on several threads: the pool itself, and whole runs of plumcore on
// one thread and on several, which must print and write the same bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "transmission/parallel.h"
#include "testutil.h"

namespace {

constexpr int kFaults = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

TEST(ParallelFor, RunsEveryChunkOnceAndBringsTheirFaultFlagsBack) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_OVERFLOW);  // the caller's own flag stays
    std::vector<std::atomic<int>> seen(5000);
    ParallelFor(static_cast<int64_t>(seen.size()), [&](int64_t k) {
        seen[static_cast<size_t>(k)].fetch_add(1);
        if (k == 3617) {
            volatile double zero = 0;
            volatile double q = 1 / zero;  // raised on whichever thread takes the chunk
            (void)q;
        }
    });
    for (size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].load(), 1) << k;
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    EXPECT_FALSE(std::fetestexcept(FE_INVALID));

    std::feclearexcept(FE_ALL_EXCEPT);
    ParallelFor(64, [](int64_t) {});
    EXPECT_EQ(std::fetestexcept(kFaults), 0);
}

TEST(ParallelFor, RethrowsAnErrorOfATaskAndStaysUsable) {
    EXPECT_THROW(ParallelFor(400,
                             [](int64_t k) {
                                 if (k == 123) throw std::runtime_error("chunk 123");
                             }),
                 std::runtime_error);
    std::atomic<int64_t> sum{0};
    ParallelFor(100, [&](int64_t k) { sum += k; });
    EXPECT_EQ(sum.load(), 4950);
    EXPECT_GE(ThreadCount(), 1);
}

// Two loops in the background while the caller runs loops of its own: every
// chunk of each runs once, the caller's loops do not wait for the background
// ones, and finishing a background loop brings back its flags and its
// first exception as ParallelFor does.
TEST(BackgroundLoop, RunsBesideTheCallersLoopsAndEndsLikeParallelFor) {
    if (!BackgroundLoopPossible()) GTEST_SKIP() << "one thread only";
    std::feclearexcept(FE_ALL_EXCEPT);
    std::vector<std::atomic<int>> first(3000), second(3000);
    const auto busy = [](int64_t k) {
        volatile double x = 1;
        for (int n = 0; n < 2000; ++n) x = x * 1.0000001 + static_cast<double>(k);
    };
    auto one = [&](int64_t k) {
        busy(k);
        first[static_cast<size_t>(k)].fetch_add(1);
        if (k == 2222) {
            volatile double zero = 0;
            volatile double q = 1 / zero;
            (void)q;
        }
    };
    auto two = [&](int64_t k) {
        busy(k);
        second[static_cast<size_t>(k)].fetch_add(1);
        if (k == 17) throw std::runtime_error("chunk 17");
    };
    const int a = StartBackgroundLoop(static_cast<int64_t>(first.size()), one);
    ASSERT_TRUE(BackgroundLoopPossible());
    const int b = StartBackgroundLoop(static_cast<int64_t>(second.size()), two);
    EXPECT_NE(a, b);
    EXPECT_FALSE(BackgroundLoopPossible());

    // The caller's own loops meanwhile, nested ones on the calling thread.
    for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> seen(200);
        ParallelFor(static_cast<int64_t>(seen.size()),
                    [&](int64_t k) { seen[static_cast<size_t>(k)].fetch_add(1); });
        for (size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].load(), 1) << round << " " << k;
    }
    EXPECT_EQ(std::fetestexcept(kFaults), 0);

    FinishBackgroundLoop(a);
    for (size_t k = 0; k < first.size(); ++k) ASSERT_EQ(first[k].load(), 1) << k;
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_THROW(FinishBackgroundLoop(b), std::runtime_error);
    for (size_t k = 0; k < second.size(); ++k) ASSERT_LE(second[k].load(), 1) << k;
    EXPECT_EQ(second[17].load(), 1);

    // Both places are free again, and the pool works on.
    EXPECT_TRUE(BackgroundLoopPossible());
    std::atomic<int64_t> sum{0};
    ParallelFor(100, [&](int64_t k) { sum += k; });
    EXPECT_EQ(sum.load(), 4950);
}

// ---- whole runs ----

// Every file of the folder except the project's own, by name.
std::map<std::string, std::string> Results(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("telep.", 0) == 0) continue;
        files[name] = ReadFileBytes(entry.path().string());
    }
    return files;
}

// The project in a fresh folder; with a finer grid when step is given
// (REC's step in metres), so that the grid loops are worth the threads, and
// with extraStacks more point sources beside the first.
std::string Project(const std::string& test, const std::string& step = "", int extraStacks = 0) {
    const std::string dir = ScratchDir(test);
    for (const char* name : {"telep.inp", "telep.met", "telep.hmt"}) {
        std::string text = ReadFileBytes(DataPath(std::string("parallel/") + name));
        const std::string rec = "REC 1200 1200 20 20 ";
        if (!step.empty() && text.find(rec) != std::string::npos)
            text.replace(text.find(rec), rec.size(), "REC 1200 1200 " + step + " " + step + " ");
        const std::string stack = "POF K1 650000 240000 32 0,8 18000 140 gaz 8760 180 40\r\n";
        if (extraStacks > 0 && text.find(stack) != std::string::npos) {
            std::string more;
            for (int k = 1; k <= extraStacks; ++k)
                more += "POF S" + std::to_string(k) + " " + std::to_string(649800 + 37 * k) + " " +
                        std::to_string(239900 + 23 * k) + " " + std::to_string(10 + k) +
                        " 0,6 9000 130 gaz 8760 " + std::to_string(20 * k) + " 30\r\n";
            text.insert(text.find(stack) + stack.size(), more);
        }
        WriteFileBytes(dir + "/" + name, text);
    }
    return dir;
}

// A project with point, line, area and wall sources, buildings, a grid of
// 61 x 61 receptors (and of 241 x 241, whose loops are spread over the
// threads), observation points and both meteorology files, in every
// averaging mode and as a row range (per-cent lines): one thread and four
// threads give the same console text and the same files, byte for byte.
TEST(ParallelRun, OneThreadAndSeveralWriteTheSameBytes) {
    const std::vector<std::vector<std::string>> runs = {
        {"telep.inp", "NO2", "oras"},          {"telep.inp", "SO2", "perc", "30"},
        {"telep.inp", "NO2", "eves"},          {"telep.inp", "NO2*", "hatastav"},
        {"telep.inp", "NO2", "oras", "10-40"}, {"telep.inp", "SO2", "eves", "0-20"},
    };
    for (const std::vector<std::string>& args : runs) {
        for (const std::string step : {"", "5"}) {
            std::string name = step.empty() ? "" : "5 m grid: ";
            for (const std::string& a : args) name += a + " ";
            SCOPED_TRACE(name);
            const std::string one = Project("parallel_one", step);
            const std::string many = Project("parallel_many", step);
            const RunResult single = RunPlumcore(args, one, {"PLUMCORE_THREADS=1"});
            const RunResult several = RunPlumcore(args, many, {"PLUMCORE_THREADS=4"});
            ASSERT_EQ(single.exitCode, 0) << single.out;
            ASSERT_EQ(several.exitCode, 0) << several.out;
            EXPECT_TRUE(single.out == several.out) << "console text differs";
            const auto expected = Results(one);
            const auto got = Results(many);
            ASSERT_FALSE(expected.empty());
            ASSERT_EQ(got.size(), expected.size());
            for (const auto& [file, bytes] : expected) {
                ASSERT_TRUE(got.count(file)) << file;
                EXPECT_TRUE(got.at(file) == bytes) << file << " differs";
            }
        }
    }
}

// With many sources the impact profiles are computed in several batches,
// up to two of them in the background while the sources before them are
// reported: one thread and four still give the same bytes.
TEST(ParallelRun, ImpactProfilesInManyBatchesWriteTheSameBytes) {
    const std::vector<std::vector<std::string>> runs = {{"telep.inp", "NO2", "hatastav"},
                                                        {"telep.inp", "SO2", "oras"}};
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[2]);
        const std::string one = Project("parallel_batches_one", "", 24);
        const std::string many = Project("parallel_batches_many", "", 24);
        const RunResult single = RunPlumcore(args, one, {"PLUMCORE_THREADS=1"});
        const RunResult several = RunPlumcore(args, many, {"PLUMCORE_THREADS=4"});
        ASSERT_EQ(single.exitCode, 0) << single.out;
        ASSERT_EQ(several.exitCode, 0) << several.out;
        ASSERT_NE(single.out.find("Vizsgált forrás: S24"), std::string::npos);
        EXPECT_TRUE(single.out == several.out) << "console text differs";
        EXPECT_TRUE(Results(one) == Results(many));
    }
}

// An annual run of more sources than are planned together: every source
// gets its progress line, and one thread and four write the same bytes.
TEST(ParallelRun, AnnualRunOfManySourcesTakesEveryOne) {
    const std::vector<std::string> args = {"telep.inp", "NO2", "eves"};
    const std::string one = Project("parallel_annual_one", "", 150);
    const std::string many = Project("parallel_annual_many", "", 150);
    const RunResult single = RunPlumcore(args, one, {"PLUMCORE_THREADS=1"});
    const RunResult several = RunPlumcore(args, many, {"PLUMCORE_THREADS=4"});
    ASSERT_EQ(single.exitCode, 0) << single.out;
    ASSERT_EQ(several.exitCode, 0) << several.out;
    for (int k = 1; k <= 150; ++k)
        ASSERT_NE(single.out.find("\tS" + std::to_string(k) + "\t |"), std::string::npos) << k;
    EXPECT_TRUE(single.out == several.out) << "console text differs";
    EXPECT_TRUE(Results(one) == Results(many));
}

// PLUMCORE_THREADS only ever lowers the thread count: a value that is no
// positive number, or more threads than the machine has, leaves every core
// in use, with the same results.
TEST(ParallelRun, ThreadCountsOutOfRangeChangeNothing) {
    const std::vector<std::string> args = {"telep.inp", "NO2", "eves"};
    // Its own folders: tests run side by side under ctest.
    const std::string one = Project("parallel_odd_one");
    const RunResult single = RunPlumcore(args, one, {"PLUMCORE_THREADS=1"});
    ASSERT_EQ(single.exitCode, 0) << single.out;
    for (const char* value : {"0", "-3", "kettő", "100000"}) {
        SCOPED_TRACE(value);
        const std::string dir = Project("parallel_odd");
        const RunResult run = RunPlumcore(args, dir, {std::string("PLUMCORE_THREADS=") + value});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_TRUE(run.out == single.out);
        EXPECT_TRUE(Results(dir) == Results(one));
    }
}

}  // namespace
