// Ranges whose numbers reach the integer limit, through the built plumcore:
// the receptor heights of REC and the row range of the fourth argument.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

std::string WriteProject(const std::string& dir, const std::string& heights) {
    WriteLines(dir + "/szint.inp",
               {"PRN Szintek", "LSZ NO2", "KHE 100", "HSZ 10",
                "POF K1 1000 2000 20 0,5 10800 150 nem 8760 100", "SZS 5 10", "ELI 90", "KHM 15",
                "STE 0,27", "DOM sik", "FER 0,3", "REC 200 100 50 50 " + heights + " 1000 2000"});
    return "szint.inp";
}

std::set<std::string> GridFiles(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".dat" || ext == ".mxc") names.insert(e.path().filename().string());
    }
    names.erase("szint_NO2_hataster-eves.dat");
    return names;
}

}  // namespace

// A range ending at the largest integer has exactly its levels; the step
// past the last one never wraps round. A range of more levels than any grid
// needs is rejected before anything is computed.
TEST(RangesRun, HeightRangeNearTheIntegerLimit) {
    const struct {
        std::string heights;
        std::vector<std::string> levels;
    } accepted[] = {
        {"0-2147483647/1000000000", {"0", "1000000000", "2000000000"}},
        {"2147483645-2147483647/1", {"2147483645", "2147483646", "2147483647"}},
    };
    for (const auto& c : accepted) {
        const std::string dir = ScratchDir("ranges_heights");
        const RunResult r =
            RunPlumcore({{WriteProject(dir, c.heights), "NO2", "oras"}, dir, {}, -1, 120});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        std::set<std::string> expected;
        for (const std::string& level : c.levels)
            for (const char* ext : {".dat", ".mxc"})
                expected.insert("szint_NO2_oras_" + level + ext);
        EXPECT_EQ(GridFiles(dir), expected) << c.heights;
    }

    for (const std::string heights : {"0-2147483647/1", "0-1000/1"}) {
        const std::string rejected = ScratchDir("ranges_heights_rejected");
        const RunResult r =
            RunPlumcore({{WriteProject(rejected, heights), "NO2", "oras"}, rejected, {}, -1, 120});
        EXPECT_EQ(r.exitCode, 1) << heights;
        const std::string tail = "REC -> Hibás receptor magassági definíció: " + heights + "\r\n";
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(GridFiles(rejected), std::set<std::string>{}) << heights;
    }
    // 1000 levels are still a grid.
    const std::string most = ScratchDir("ranges_heights_most");
    const RunResult r =
        RunPlumcore({{WriteProject(most, "0-999/1"), "NO2", "hatastav"}, most, {}, -1, 120});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

// Row numbers no grid can have are rejected with the argument's own
// message; numbers inside the range keep their meaning, a reversed range
// its error.
TEST(RangesRun, RowNumbersPastAnyGridAreRejected) {
    const std::string dir = ScratchDir("ranges_rows");
    const std::string inp = WriteProject(dir, "2");
    const auto message = [](const std::string& range) {
        return "Hibás sortartomány: \"" + range +
               "\", a sorszámok 0 és 2147483646 között lehetnek, kérem javítsa!\r\n";
    };
    const struct {
        std::string range;
        int code;
        std::string tail;
    } cases[] = {
        {"5--2147483648", 1, message("5--2147483648")},
        {"0-2147483647", 1, message("0-2147483647")},
        {"2147483647-2147483647", 1, message("2147483647-2147483647")},
        {"3--1", 1, message("3--1")},
        {"5-2", 3,
         "\r\n parancs=REC : Range check error\r\n\r\n A program futása NEM folytatható. \r\n\r\n"},
        {"0-1", 0, ""},
    };
    for (const auto& c : cases) {
        const RunResult r = RunPlumcore({{inp, "NO2", "oras", c.range}, dir, {}, -1, 120});
        EXPECT_EQ(r.exitCode, c.code) << c.range << "\n" << r.out;
        ASSERT_GE(r.out.size(), c.tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail) << c.range;
    }
    // The rejected arguments are refused before the input is read.
    EXPECT_EQ(RunPlumcore({inp, "NO2", "eves", "0-2147483647"}, dir).out, message("0-2147483647"));
}
