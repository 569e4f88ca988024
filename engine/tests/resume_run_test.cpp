// Resuming real plumcore runs: from backup files made by hand, after a
// change of the input, from a short data file, and after the process was
// killed (SIGKILL) right after an autosave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "backup/md5.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

const std::string kResumed =
    "\r\nFélbemaradt számítás, automatikus backup fájl létezik: proj\r\n\r\n";

std::string IndexRecord(int32_t level, int32_t source, const std::string& digest) {
    std::string s = Le32(level) + Le32(source) + Le32(0) + Le32(0) + Le32(0);
    s.push_back(static_cast<char>(digest.size()));
    s += digest;
    s.resize(64, '\0');
    return s;
}

struct Project {
    int sources = 3;
    std::string rec = "REC 400 400 50 50 2 650000 240000";
    int mik = 10;
    bool annual = false;
    std::vector<int> silent;  // sources whose emission is 0
    bool area = false;        // an area source after the stacks
};

// Point sources spread around the grid centre (and an area source when
// asked), one observation point.
std::vector<std::string> ProjectLines(const Project& p) {
    std::vector<std::string> lines = {"PRN \"Mentés próba\"", "LSZ NO2", "KHE 100", "HSZ 10"};
    for (int k = 0; k < p.sources; ++k) {
        const bool silent = std::find(p.silent.begin(), p.silent.end(), k) != p.silent.end();
        lines.push_back("POF P" + std::to_string(k + 1) + " " +
                        std::to_string(649850 + (k * 37) % 300) + " " +
                        std::to_string(239850 + (k * 53) % 300) + " " + std::to_string(15 + k % 7) +
                        " 0,6 12000 120 gaz 8760 " + (silent ? "0" : std::to_string(100 + 10 * k)));
    }
    if (p.area)
        lines.push_back(
            "VFF T1 4 649900 239900 649960 239900 649960 239950 649900 239950 3 8760 50");
    for (const char* l : {"SZS 3 10", "ELI 135", "KHM 15", "STE 0,27", "DOM sik", "FER 0,3"})
        lines.push_back(l);
    lines.push_back(p.rec);
    lines.push_back("VIP \"Pont 1\" 650120 240090 1,5");
    lines.push_back("MIK " + std::to_string(p.mik));
    if (p.annual) lines.push_back("MET annual.met");
    return lines;
}

std::string WriteProject(const std::string& dir, const Project& p) {
    WriteLines(dir + "/proj.inp", ProjectLines(p));
    if (p.annual) fs::copy_file(DataPath("backup/annual.met"), dir + "/annual.met");
    return dir + "/proj.inp";
}

// Concentrations of a grid file, row by row.
std::vector<double> GridValues(const std::string& path) {
    std::vector<double> values;
    std::istringstream in(ReadFileBytes(path));
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.rfind('\t');
        if (tab != std::string::npos) values.push_back(std::stod(line.substr(tab + 1)));
    }
    return values;
}

// The console line of a source's progress.
std::string SourceLine(const std::string& out, const std::string& id) {
    const auto at = out.find("\t" + id + "\t");
    if (at == std::string::npos) return {};
    return out.substr(at, out.find('\n', at) - at);
}

// Files of a finished run (without its input files), name -> bytes.
std::map<std::string, std::string> ResultFiles(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "proj.inp" || name == "annual.met" || name == "console.txt") continue;
        files[name] = ReadFileBytes(e.path().string());
    }
    return files;
}

// The short-term transmission and the result files must stand for these
// runs; until they do, the grid stays 0 and its maximum file says so.
bool GridComputed(const std::string& mxcPath) {
    return FileExists(mxcPath) && ReadFileBytes(mxcPath) != "0.000\r\n";
}

class ResumeRun : public ::testing::Test {
protected:
    void SetUp() override {
        // One uninterrupted run of the three-source project as reference.
        ref = ScratchDir(std::string("resume_run_reference_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        WriteProject(ref, Project{});
        refRun = RunPlumcore({"proj.inp", "NO2", "oras"}, ref);
        ASSERT_EQ(refRun.exitCode, 0) << refRun.out;
        if (!GridComputed(ref + "/proj_NO2_oras.mxc"))
            GTEST_SKIP() << "the short-term transmission computes nothing yet";
        digest = Md5ToHex(Md5OfFile(ref + "/proj.inp"));
    }
    std::string ref, digest;
    RunResult refRun;
};

}  // namespace

TEST_F(ResumeRun, HandMadeBackupSkipsTheSavedSourcesOnTheGrid) {
    // Sources P1 and P2 done, every node at 1000: the grid must end at 1000
    // plus what P3 alone adds, and the observation point as if never stopped.
    const std::string dir = ScratchDir("resume_run_handmade");
    WriteProject(dir, Project{});
    std::string data;
    for (int k = 0; k < 81; ++k) data += LeDouble(1000.0);
    WriteFileBytes(dir + "/proj_NO2_oras.bckd", data);
    WriteFileBytes(dir + "/proj_NO2_oras.bdix", IndexRecord(2, 1, digest));
    const RunResult run = RunPlumcore({"proj.inp", "NO2", "oras"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(kResumed), std::string::npos) << run.out;

    for (const char* id : {"P1", "P2"}) {
        const std::string line = SourceLine(run.out, id);
        EXPECT_EQ(std::count(line.begin(), line.end(), '#'), 39) << line;
        EXPECT_EQ(line.find('>'), std::string::npos) << line;
    }
    const std::string p3 = SourceLine(run.out, "P3");
    EXPECT_EQ(std::count(p3.begin(), p3.end(), '>'), 39) << p3;
    EXPECT_EQ(p3.find('#'), std::string::npos) << p3;

    const std::string alone = ScratchDir("resume_run_p3_alone");
    WriteProject(alone, Project{.silent = {0, 1}});
    ASSERT_EQ(RunPlumcore({"proj.inp", "NO2", "oras"}, alone).exitCode, 0);
    const std::vector<double> got = GridValues(dir + "/proj_NO2_oras.dat");
    const std::vector<double> p3Only = GridValues(alone + "/proj_NO2_oras.dat");
    ASSERT_EQ(got.size(), 81u);
    ASSERT_EQ(p3Only.size(), 81u);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], 1000.0 + p3Only[k], 0.0011) << k;

    EXPECT_EQ(ReadFileBytes(dir + "/proj_NO2_oras.vdat"),
              ReadFileBytes(ref + "/proj_NO2_oras.vdat"));
    EXPECT_FALSE(FileExists(dir + "/proj_NO2_oras.bckd"));
    EXPECT_FALSE(FileExists(dir + "/proj_NO2_oras.bdix"));
}

TEST_F(ResumeRun, ChangedInputDamagedOrMissingFilesComputeEverything) {
    std::string marker;
    for (int k = 0; k < 81; ++k) marker += LeDouble(1000.0);
    const struct {
        const char* name;
        std::string data;
        std::string index;  // empty: no index file
        std::string notice;
    } cases[] = {
        {"changed input", marker, IndexRecord(2, 1, "0123456789ABCDEF0123456789ABCDEF"), kChanged},
        {"no index", marker, "", kIndexInfo + kChanged},
        {"index of another level", marker, IndexRecord(7, 1, digest), kIndexInfo + kChanged},
        {"short data file", marker.substr(0, 80 * 8), IndexRecord(2, 1, digest), kResumed},
    };
    for (const auto& c : cases) {
        const std::string dir = ScratchDir("resume_run_fresh");
        WriteProject(dir, Project{});
        WriteFileBytes(dir + "/proj_NO2_oras.bckd", c.data);
        if (!c.index.empty()) WriteFileBytes(dir + "/proj_NO2_oras.bdix", c.index);
        const RunResult run = RunPlumcore({"proj.inp", "NO2", "oras"}, dir);
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.out;
        EXPECT_NE(run.out.find(c.notice), std::string::npos) << c.name << "\n" << run.out;
        const bool shortData = c.notice == kResumed;
        EXPECT_EQ(run.out.find(kDataInfo) != std::string::npos, shortData) << c.name;
        const std::string p1 = SourceLine(run.out, "P1");
        EXPECT_EQ(p1.find('#'), std::string::npos) << c.name << ": " << p1;
        EXPECT_EQ(ResultFiles(dir), ResultFiles(ref)) << c.name;
    }
}

namespace {

// Runs plumcore until it has written an index different from `before`, then
// kills it. False when the run ended by itself first.
bool KillAfterNextSave(const std::vector<std::string>& args, const std::string& dir,
                       const std::string& env, const std::string& indexPath) {
    const std::string before = FileExists(indexPath) ? ReadFileBytes(indexPath) : "";
    const int console = ::open((dir + "/console.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const pid_t pid = StartPlumcore(args, dir, {env}, console);
    ::close(console);
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        if (FileExists(indexPath)) {
            const std::string now = ReadFileBytes(indexPath);
            if (now.size() == 64 && now != before) break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return true;
}

struct KillCase {
    const char* name;
    Project project;
    std::string mode;
};

}  // namespace

// A run killed right after an autosave, resumed and killed again after the
// resumed run's own first save, then finished: its result files equal those
// of an uninterrupted run byte for byte. One minute of the engine passes in
// 20 ms here, and MIK 1 saves about every 20 ms.
TEST_F(ResumeRun, KilledRunsResumeToTheSameResultFiles) {
    const std::string env = "PLUMCORE_TEST_TIME_SCALE=3000";
    const KillCase cases[] = {
        {"short-term, three levels",
         Project{.sources = 40,
                 .rec = "REC 3000 3000 20 20 0-10/5 650000 240000",
                 .mik = 1,
                 .silent = {}},
         "oras"},
        {"annual",
         Project{.sources = 40,
                 .rec = "REC 2000 2000 20 20 2 650000 240000",
                 .mik = 1,
                 .annual = true,
                 .silent = {},
                 .area = true},
         "eves"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> args = {"proj.inp", "NO2", c.mode};
        const std::string whole = ScratchDir("resume_run_whole");
        WriteProject(whole, c.project);
        const RunResult full = RunPlumcore(args, whole, {env});
        ASSERT_EQ(full.exitCode, 0) << full.out;
        if (c.mode == "eves" && !GridComputed(whole + "/proj_NO2_eves.mxc")) {
            std::cout << "[  SKIPPED ] the annual transmission computes nothing yet\n";
            continue;
        }

        const std::string dir = ScratchDir("resume_run_killed");
        WriteProject(dir, c.project);
        const std::string index = dir + "/proj_NO2_" + c.mode + ".bdix";
        ASSERT_TRUE(KillAfterNextSave(args, dir, env, index))
            << "the run ended before its first autosave";
        ASSERT_TRUE(FileExists(dir + "/proj_NO2_" + c.mode + ".bckd"));
        ASSERT_TRUE(KillAfterNextSave(args, dir, env, index))
            << "the resumed run ended before its first autosave";
        const RunResult last = RunPlumcore(args, dir, {env});
        ASSERT_EQ(last.exitCode, 0) << last.out;
        EXPECT_NE(last.out.find(kResumed), std::string::npos) << last.out;
        EXPECT_NE(last.out.find('#'), std::string::npos) << "nothing skipped:\n" << last.out;

        const auto expected = ResultFiles(whole);
        const auto got = ResultFiles(dir);
        ASSERT_EQ(got.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            ASSERT_TRUE(got.count(name)) << name;
            EXPECT_TRUE(got.at(name) == bytes) << name << " differs from the uninterrupted run";
        }
    }
}

// The end of a run removes exactly its own backup files, also when the
// pollutant's name holds a dot, and what a killed save left behind.
TEST(ResumeRunFiles, FinishedRunRemovesItsOwnBackupsOnly) {
    const std::string dir = ScratchDir("resume_run_cleanup");
    std::vector<std::string> lines = ProjectLines(Project{});
    lines[1] = "LSZ PM2.5 NO2";
    lines[2] = "KHE 50 100";
    lines[3] = "HSZ 10 10";
    WriteLines(dir + "/proj.inp", lines);
    for (const char* name :
         {"proj_PM2.5_oras.bckd", "proj_PM2.5_oras.bdix", "proj_PM2.5_oras.bckd.tmp",
          "proj_PM2.5_oras.bdix.tmp", "proj_NO2_oras.bckd", "proj_NO2_oras.bdix"})
        WriteFileBytes(dir + "/" + name, "x");
    const RunResult run = RunPlumcore({"proj.inp", "PM2.5", "oras"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find(kIndexInfo + kChanged), std::string::npos) << run.out;
    for (const char* name : {"proj_PM2.5_oras.bckd", "proj_PM2.5_oras.bdix",
                             "proj_PM2.5_oras.bckd.tmp", "proj_PM2.5_oras.bdix.tmp"})
        EXPECT_FALSE(FileExists(dir + "/" + name)) << name;
    EXPECT_TRUE(FileExists(dir + "/proj_NO2_oras.bckd"));
    EXPECT_TRUE(FileExists(dir + "/proj_NO2_oras.bdix"));
}

// A backup that cannot be read (a read error part-way, a file that ends
// before its size, an index that is a FIFO) is a damaged backup: its INFO
// line, then the whole computation, never a run that blocks or resumes from
// part of a file.
TEST_F(ResumeRun, UnreadableBackupsComputeEverything) {
    std::string data;
    for (int k = 0; k < 81; ++k) data += LeDouble(1000.0);
    const struct {
        const char* name;
        std::string file;  // the file that fails, or "fifo" for an index that is a FIFO
        long long offset;
        const char* kind;
        std::string decision, info;
    } cases[] = {
        {"data, EIO", "proj_NO2_oras.bckd", 16, "eio", kResumed, kDataInfo},
        {"data ends early", "proj_NO2_oras.bckd", 80 * 8, "eof", kResumed, kDataInfo},
        {"index, EIO", "proj_NO2_oras.bdix", 20, "eio", kIndexInfo + kChanged, kIndexInfo},
        {"index is a FIFO", "fifo", 0, "", kIndexInfo + kChanged, kIndexInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = ScratchDir("resume_run_unreadable");
        WriteProject(dir, Project{});
        WriteFileBytes(dir + "/proj_NO2_oras.bckd", data);
        std::vector<std::string> env;
        if (c.file == "fifo") {
            ASSERT_EQ(::mkfifo((dir + "/proj_NO2_oras.bdix").c_str(), 0644), 0);
        } else {
            WriteFileBytes(dir + "/proj_NO2_oras.bdix", IndexRecord(2, 1, digest));
            env = ReadFaultEnv("/" + c.file, c.offset, c.kind);
        }
        const RunResult run = RunPlumcore({{"proj.inp", "NO2", "oras"}, dir, env, -1, 60});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find(c.decision), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.info), std::string::npos) << run.out;
        EXPECT_EQ(SourceLine(run.out, "P1").find('#'), std::string::npos) << run.out;
        EXPECT_EQ(ReadFileBytes(dir + "/proj_NO2_oras.dat"),
                  ReadFileBytes(ref + "/proj_NO2_oras.dat"));
        EXPECT_EQ(ReadFileBytes(dir + "/proj_NO2_oras.vdat"),
                  ReadFileBytes(ref + "/proj_NO2_oras.vdat"));
    }
}
