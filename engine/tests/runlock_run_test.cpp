// Two real plumcore processes with one run name: the second refuses and
// touches nothing; a run of another pollutant goes on beside the first; the
// lock of a killed run blocks nobody, and a finished run leaves no lock file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// Enough stacks that the run report is far longer than a small pipe holds.
void WriteProject(const std::string& dir) {
    std::vector<std::string> lines = {"PRN \"Zár próba\"", "LSZ NO2 SO2", "KHE 100 250",
                                      "HSZ 10 5"};
    for (int k = 0; k < 200; ++k)
        lines.push_back("POF P" + std::to_string(k + 1) + " " +
                        std::to_string(649850 + (k * 37) % 300) + " " +
                        std::to_string(239850 + (k * 53) % 300) + " 20 0,6 12000 120 gaz 8760 " +
                        std::to_string(100 + k % 50) + " 10");
    for (const char* l : {"SZS 3 10", "ELI 135", "KHM 15", "STE 0,27", "DOM sik", "FER 0,3",
                          "REC 400 400 50 50 2 650000 240000"})
        lines.push_back(l);
    WriteLines(dir + "/proj.inp", lines);
}

// Name, size and modification time of every file in the folder.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        files[e.path().filename().string()] = std::to_string(st.st_size) + "@" +
                                              std::to_string(st.st_mtim.tv_sec) + "." +
                                              std::to_string(st.st_mtim.tv_nsec);
    }
    return files;
}

// Reads the console until text has come; false when it ended first.
bool ReadUntil(int fd, const std::string& text) {
    std::string seen;
    char buf[4096];
    while (seen.find(text) == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

const std::string kRefusal =
    "Ugyanez a számítás (proj_NO2_oras) már fut, két futás nem dolgozhat egyszerre ugyanazokkal a "
    "fájlokkal, kérem várja meg a végét!\r\n";

}  // namespace

TEST(RunLockRun, SecondRunOfTheSameNameRefusesAndTouchesNothing) {
    const std::string dir = ScratchDir("runlock");
    WriteProject(dir);
    const std::vector<std::string> args = {"proj.inp", "NO2", "oras"};

    // The first run takes the lock before its report; once the report has
    // begun the test reads no more, so the run stalls on its full console
    // with the lock held, however fast the machine.
    int console[2];
    ASSERT_EQ(::pipe2(console, O_CLOEXEC), 0);
    ::fcntl(console[1], F_SETPIPE_SZ, 4096);
    const pid_t first = StartPlumcore(args, dir, {}, console[1]);
    ::close(console[1]);
    ASSERT_TRUE(ReadUntil(console[0], "A feldolgozott bemeneti fájl:"));
    ASSERT_TRUE(FileExists(dir + "/proj_NO2_oras.lock"));

    const auto before = Snapshot(dir);
    const RunResult second = RunPlumcore({args, dir, {}, -1, 120});
    EXPECT_EQ(second.exitCode, 1) << second.out;
    ASSERT_GE(second.out.size(), kRefusal.size());
    EXPECT_EQ(second.out.substr(second.out.size() - kRefusal.size()), kRefusal);
    EXPECT_EQ(Snapshot(dir), before);

    // Another pollutant has a run name of its own.
    const RunResult other = RunPlumcore({{"proj.inp", "SO2", "oras"}, dir, {}, -1, 120});
    EXPECT_EQ(other.exitCode, 0) << other.out.substr(
        other.out.size() > 2000 ? other.out.size() - 2000 : 0);
    EXPECT_TRUE(FileExists(dir + "/proj_SO2_oras.dat"));
    EXPECT_FALSE(FileExists(dir + "/proj_SO2_oras.lock"));

    // Killed, the first run leaves its lock file, which blocks nobody.
    ::kill(first, SIGKILL);
    int status = 0;
    ::waitpid(first, &status, 0);
    ::close(console[0]);
    ASSERT_TRUE(FileExists(dir + "/proj_NO2_oras.lock"));
    EXPECT_FALSE(FileExists(dir + "/proj_NO2_oras.dat"));
    const RunResult again = RunPlumcore({args, dir, {}, -1, 120});
    EXPECT_EQ(again.exitCode, 0) << again.out.substr(
        again.out.size() > 2000 ? again.out.size() - 2000 : 0);
    EXPECT_TRUE(FileExists(dir + "/proj_NO2_oras.dat"));
    EXPECT_FALSE(FileExists(dir + "/proj_NO2_oras.lock"));
}

// Every end of a run that took the lock removes its file: a normal end, a
// rejection after the naming (no emitting source, exit 1) and an error
// (exit 3). A timing run takes no lock.
TEST(RunLockRun, NoLockFileOutlivesItsRun) {
    const std::string dir = ScratchDir("runlock_ends");
    WriteLines(
        dir + "/proj.inp",
        {"PRN Vége", "LSZ NO2 CO", "KHE 100 1000", "HSZ 10 0",
         "VFF T1 4 650000 240000 650040 240000 650040 240030 650000 240030 2 8760 1 0", "SZS 3 10",
         "ELI 135", "KHM 15", "STE 0,27", "DOM sik", "FER 0,3", "REC 400 400 50 50 2"});
    fs::create_directory(dir + "/proj_NO2_perc.mxc");  // the maximum cannot be written
    const struct {
        std::string pollutant, mode;
        int code;
    } cases[] = {
        {"NO2", "oras", 0},
        {"NO2", "orasteszt", 0},
        {"CO", "oras", 1},
        {"NO2", "perc", 3},
    };
    for (const auto& c : cases) {
        const RunResult r = RunPlumcore({{"proj.inp", c.pollutant, c.mode}, dir, {}, -1, 120});
        EXPECT_EQ(r.exitCode, c.code) << c.pollutant << " " << c.mode << "\n" << r.out;
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().extension(), ".lock") << c.pollutant << " " << c.mode;
    }
}
