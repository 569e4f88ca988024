// What plumcore reads: the input file and the two meteorology files. A read
// that fails part-way (made to fail by a read() stand-in preloaded into the
// real program), memory that runs out while a file is read, and names that
// point at a FIFO, a device or a folder all end the run with a message;
// nothing is computed from part of a file and nothing ever blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

const std::string kErrorTail = "\r\n\r\n A program futása NEM folytatható. \r\n\r\n";

// Two stacks, a small grid, one observation point and both meteorology
// files beside the input (their names as the project's lines give them).
std::string WriteProject(const std::string& dir, const std::string& met = "proj.met",
                         const std::string& hmt = "proj.hmt") {
    WriteLines(dir + "/proj.inp",
               {"PRN \"Olvasás próba\"", "LSZ NO2", "KHE 100", "HSZ 10",
                "POF P1 650000 240000 20 0,6 12000 120 gaz 8760 100",
                "POF P2 650100 240050 25 0,8 15000 130 gaz 8760 200", "SZS 3 10", "ELI 135",
                "KHM 15", "STE 0,27", "DOM sik", "FER 0,3", "REC 400 400 50 50 2 650000 240000",
                "VIP \"Pont\" 650120 240090 1,5", "MET " + met, "HMT " + hmt});
    std::vector<std::string> annual = {"# 9 szélosztály x 6 stabilitási osztály"};
    for (int line = 0; line < 54; ++line) {
        std::string row;
        for (int sector = 0; sector < 16; ++sector) row += sector ? " 0,1" : "0,1";
        annual.push_back(row);
    }
    WriteLines(dir + "/proj.met", annual);
    WriteLines(dir + "/proj.hmt", {"Hatástávolság meteorológia", "irany;u;h;p;T;z0;dom",
                                   "90;3,0;10;0,27;15;0,3;sik", "200;2,0;10;0,2;10;0,3;sik"});
    return dir + "/proj.inp";
}

long long OffsetOf(const std::string& path, const std::string& text) {
    const auto at = ReadFileBytes(path).find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return static_cast<long long>(at);
}

// Files of the folder other than the project's own.
std::vector<std::string> WrittenFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "proj.inp" && name != "proj.met" && name != "proj.hmt") names.push_back(name);
    }
    return names;
}

}  // namespace

// Without the fault the run succeeds; with it, the first read error ends the
// run in the error block with the keyword of the file that was being read.
TEST(FileReadingRun, ReadErrorPartWayEndsTheRun) {
    const std::string dir = ScratchDir("filereading_errors");
    const std::string inp = WriteProject(dir);
    const long long inputSize = static_cast<long long>(ReadFileBytes(inp).size());
    const long long p2 = OffsetOf(inp, "POF P2");
    struct Case {
        std::string name, file;
        long long offset;
        std::string kind, text;
    } cases[] = {
        {"input, EIO after the first source", "/proj.inp", p2, "eio",
         "parancs= : Read error on file \"proj.inp\". Input/output error"},
        {"input ends before its size", "/proj.inp", p2, "eof",
         "parancs= : Read error on file \"proj.inp\". The file ended after " + std::to_string(p2) +
             " of " + std::to_string(inputSize) + " bytes"},
        {"annual meteorology", "/proj.met", OffsetOf(dir + "/proj.met", "\n0,1") + 200, "eio",
         "parancs=MET : meteorologia: szelkat=1 stab=1 irany=0 : Read error on file "
         "\"proj.met\". Input/output error"},
        {"impact-distance meteorology", "/proj.hmt", OffsetOf(dir + "/proj.hmt", "200;"), "eio",
         "parancs=HMT : hatástáv. meteorológia: sorszam=0 : Read error on file \"proj.hmt\". "
         "Input/output error"},
    };
    const RunResult whole = RunPlumcore({"proj.inp", "NO2", "oras"}, dir);
    ASSERT_EQ(whole.exitCode, 0) << whole.out;
    for (const std::string& name : WrittenFiles(dir)) fs::remove(dir + "/" + name);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunPlumcore(
            {{"proj.inp", "NO2", "oras"}, dir, ReadFaultEnv(c.file, c.offset, c.kind), -1, 60});
        EXPECT_EQ(r.exitCode, 3) << r.out;
        const std::string tail = "\r\n " + c.text + kErrorTail;
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
        EXPECT_EQ(WrittenFiles(dir), std::vector<std::string>{});
    }
}

// Memory that runs out while the input is read is an error as well; the
// bytes read so far are never taken for the whole file.
TEST(FileReadingRun, MemoryRunningOutWhileReadingEndsTheRun) {
#ifdef ENGINE_TESTS_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    const std::string dir = ScratchDir("filereading_memory");
    // A sparse file of 2 GiB: its size alone is past the limit below.
    const std::string inp = dir + "/nagy.inp";
    WriteLines(inp, {"PRN Nagy", "LSZ NO2"});
    ASSERT_EQ(::truncate(inp.c_str(), 2LL << 30), 0);
    const RunResult r = RunPlumcore({{"nagy.inp", "NO2", "oras"}, dir, {}, -1, 60, 1LL << 30});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_EQ(r.out, "\r\n parancs= : Out of memory" + kErrorTail);
}

// Only regular files count, after following links: a FIFO would block the
// run for ever, a device could be read without end.
TEST(FileReadingRun, FifosDevicesAndFoldersCountAsMissing) {
    const std::string dir = ScratchDir("filereading_kinds");
    WriteProject(dir);
    ASSERT_EQ(::mkfifo((dir + "/in.fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir + "/zero.inp");
    fs::create_symlink("proj.inp", dir + "/link.inp");
    fs::create_directory(dir + "/mappa.met");
    struct Case {
        std::string name, input, met, hmt;
        int code;
        std::string text;
    } cases[] = {
        {"input FIFO", "in.fifo", "proj.met", "proj.hmt", 3,
         "\r\n HIBA: nem elérhető a \"in.fifo\"  bemeneti fájl." + kErrorTail},
        {"input linked to a device", "zero.inp", "proj.met", "proj.hmt", 3,
         "\r\n HIBA: nem elérhető a \"zero.inp\"  bemeneti fájl." + kErrorTail},
        {"annual meteorology FIFO", "proj.inp", "in.fifo", "proj.hmt", 1,
         "MET -> \r\nNem létezik a(z) \"in.fifo\" meteorológia fájl!\r\n\r\n"},
        {"annual meteorology device", "proj.inp", "/dev/zero", "proj.hmt", 1,
         "MET -> \r\nNem létezik a(z) \"/dev/zero\" meteorológia fájl!\r\n\r\n"},
        {"annual meteorology folder", "proj.inp", "mappa.met", "proj.hmt", 1,
         "MET -> \r\nNem létezik a(z) \"mappa.met\" meteorológia fájl!\r\n\r\n"},
        {"impact-distance meteorology FIFO", "proj.inp", "proj.met", "in.fifo", 1,
         "HMT -> \r\nNem létezik a(z) \"in.fifo\" hatástávolság meteorológia fájl!\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.input == "proj.inp") WriteProject(dir, c.met, c.hmt);
        const RunResult r = RunPlumcore({{c.input, "NO2", "oras"}, dir, {}, -1, 60});
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        ASSERT_GE(r.out.size(), c.text.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.text.size()), c.text) << r.out;
    }

    // A link to a regular file is that file.
    WriteProject(dir);
    const RunResult linked = RunPlumcore({{"link.inp", "NO2", "hatastav"}, dir, {}, -1, 60});
    EXPECT_EQ(linked.exitCode, 0) << linked.out;
    EXPECT_TRUE(FileExists(dir + "/link_NO2_hatastav-diagram.dtd"));
}
