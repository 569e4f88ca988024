// Work on several threads: the pool itself, and whole runs of plumcore on
// one thread and on several, which must print and write the same bytes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cfenv>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "transmission/parallel.h"
#include "testutil.h"

namespace fs = std::filesystem;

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

// No worker thread can be started (each would want a stack larger than any
// address space): the loops, also those in the background, are done by the
// caller alone, with their flags and errors as ever. In a process of its
// own, so that the pool is made under that condition.
TEST(ParallelFor, WithoutThreadsThatCanStartTheCallerDoesEveryChunk) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        ::setenv("PLUMCORE_THREADS", "8", 1);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t{1} << 60);
        pthread_setattr_default_np(&huge);
        if (ThreadCount() < 2) std::exit(0);  // no pool to make

        std::atomic<int64_t> sum{0};
        ParallelFor(1000, [&](int64_t k) { sum += k; });
        if (sum.load() != 499500) std::exit(1);
        try {
            ParallelFor(10, [](int64_t k) {
                if (k == 7) throw std::runtime_error("chunk 7");
            });
            std::exit(2);
        } catch (const std::runtime_error&) {
        }
        std::feclearexcept(FE_ALL_EXCEPT);
        std::atomic<int64_t> background{0};
        auto task = [&](int64_t k) {
            background += k;
            if (k == 5) {
                volatile double zero = 0;
                volatile double q = 1 / zero;
                (void)q;
            }
        };
        const int loop = StartBackgroundLoop(100, task);
        ParallelFor(100, [&](int64_t k) { sum += k; });
        FinishBackgroundLoop(loop);
        if (background.load() != 4950 || sum.load() != 499500 + 4950) std::exit(3);
        if (!std::fetestexcept(FE_DIVBYZERO)) std::exit(4);
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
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

const std::string kErrorBlockEnd = "\r\n\r\n A program futása NEM folytatható. \r\n\r\n";

// A run in an address space of the given size, at eight threads unless
// told; one that hangs is killed (exit code -2).
RunResult RunLimited(const std::vector<std::string>& args, const std::string& dir,
                     long long megabytes, int threads = 8) {
    PlumcoreRun run{args, dir, {"PLUMCORE_THREADS=" + std::to_string(threads)}};
    run.timeoutSeconds = 60;
    run.addressSpace = megabytes << 20;
    return RunPlumcore(run);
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

// The project at eight threads under limits of the address space. Below
// about 64 MB not every thread can get its stack (at 40 MB three of seven
// start on an eight-core machine): the run goes on with those that started,
// or ends with the error block when memory runs out, but never aborts or
// hangs. From 100 MB all start, and the run ends normally. A run that ends
// normally writes the bytes of an unlimited one.
TEST(ParallelRun, SmallAddressSpaceEndsNormallyOrWithTheErrorBlock) {
#ifdef ENGINE_TESTS_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a small address space";
#endif
    struct Case {
        long long megabytes;
        bool mustSucceed;
    };
    const std::vector<Case> cases = {{24, false}, {32, false}, {40, false}, {64, false},
                                     {100, true}, {200, true}, {400, true}};
    const std::vector<std::vector<std::string>> runs = {{"telep.inp", "NO2", "oras"},
                                                        {"telep.inp", "NO2*", "hatastav"}};
    for (const auto& args : runs) {
        const std::string free = Project("parallel_limit_free");
        const RunResult unlimited = RunPlumcore(args, free, {"PLUMCORE_THREADS=1"});
        ASSERT_EQ(unlimited.exitCode, 0) << unlimited.out;
        for (const Case& c : cases) {
            SCOPED_TRACE(args[2] + " at " + std::to_string(c.megabytes) + " MB");
            const std::string dir = Project("parallel_limit");
            const RunResult r = RunLimited(args, dir, c.megabytes);
            if (r.exitCode == 3) {
                EXPECT_FALSE(c.mustSucceed) << r.out;
                EXPECT_TRUE(r.out.ends_with(kErrorBlockEnd)) << r.out;
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << r.out;
            EXPECT_TRUE(r.out == unlimited.out) << "console text differs";
            EXPECT_TRUE(Results(dir) == Results(free));
        }
    }
}

// Where one thread has room, eight have too: the worker threads share the
// allocator's arenas instead of reserving 64 MB of address space each,
// which ended runs with "Out of memory" at limits in a narrow band every
// 64 MB (196 MB for the sample project on an eight-core machine). A sweep
// in steps of 1 MB over one such period meets the band wherever the build
// puts it.
TEST(ParallelRun, EightThreadsRunWhereOneDoes) {
#ifdef ENGINE_TESTS_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a small address space";
#endif
    const std::string free = ScratchDir("parallel_sample_free");
    const std::string dir = ScratchDir("parallel_sample");
    for (const char* name : {"telep.inp", "telep.met", "telep.hmt"}) {
        const std::string sample = DataPath(std::string("../../../examples/telep/") + name);
        fs::copy_file(sample, free + "/" + name);
        fs::copy_file(sample, dir + "/" + name);
    }
    const std::vector<std::string> args = {"telep.inp", "NO2", "oras"};
    const RunResult one = RunLimited(args, free, 136, 1);
    ASSERT_EQ(one.exitCode, 0) << "one thread needs more room now\n" << one.out;
    const auto expected = Results(free);
    for (long long megabytes = 136; megabytes < 200; ++megabytes) {
        const RunResult r = RunLimited(args, dir, megabytes);
        ASSERT_EQ(r.exitCode, 0) << megabytes << " MB\n" << r.out;
        ASSERT_TRUE(Results(dir) == expected) << megabytes << " MB";
    }
}

}  // namespace
