// Result files and the run report through the built plumcore: a real run of
// a small project, write failures that must end the run with exit 3, and
// two runs that write the same files at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

std::string CopySite(const std::string& test) {
    const std::string dir = ScratchDir("ResultFilesRun_" + test);
    fs::copy_file(DataPath("resultfiles/site.inp"), dir + "/site.inp");
    return dir;
}

// The full 1-hour road needs the preparation, the transmission and the
// impact distances; while one of them is still a placeholder the real run
// cannot produce results.
bool CalculationBuilt() {
    for (const char* stub : {"stub_preparation.cpp", "stub_shortterm.cpp", "stub_annualimpact.cpp"})
        if (fs::exists(DataPath(std::string("../../src/") + stub))) return false;
    return true;
}

}  // namespace

TEST(ResultFilesRun, FolderInTheWayOfThePointFileEndsWithExit3) {
    const std::string dir = CopySite("Folder");
    fs::create_directory(dir + "/site_NO2_oras.vdat");
    const RunResult r = RunPlumcore({dir + "/site.inp", "NO2", "hatastav"}, dir);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("\r\n\r\n HIBA: sor-##10: a(z) \"" + dir +
                         "/site_NO2_oras.vdat\" fájl nem hozható létre: Is a directory\r\n\r\n"
                         " A program futása NEM folytatható. \r\n\r\n"),
              std::string::npos)
        << r.out;
    // The report came before the calculation.
    EXPECT_NE(r.out.find("\r\nA feldolgozott bemeneti fájl:\r\n- - - - - - - - - - - - - - -\r\n"
                         "HATÁSTÁVOLSÁG SZÁMÍTÁS\r\nProjekt neve: Próbatelep\r\n"),
              std::string::npos)
        << r.out;
}

TEST(ResultFilesRun, FullDiskEndsWithExit3) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string dir = CopySite("FullDisk");
    fs::create_symlink("/dev/full", dir + "/site_NO2_oras.vdat");
    const RunResult r = RunPlumcore({dir + "/site.inp", "NO2", "hatastav"}, dir);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find(" HIBA: sor-##10: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
}

TEST(ResultFilesRun, OneHourRunWritesItsFiles) {
    if (!CalculationBuilt())
        GTEST_SKIP() << "preparation, transmission or impact distance not built yet";
    const std::string dir = CopySite("OneHour");
    const RunResult r = RunPlumcore({dir + "/site.inp", "NO2", "oras"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.out;

    // 5 columns x 3 rows from the north-west corner, an empty line after each row.
    const auto grid = CrLfLines(ReadFileBytes(dir + "/site_NO2_oras.dat"));
    ASSERT_EQ(grid.size(), 18u);
    const std::regex cell(R"((\d+\.\d\d)\t(\d+\.\d\d)\t(\d{5}\.\d{3}|\d{6,}\.\d{3}))");
    double largest = 0;
    for (int r0 = 0; r0 < 3; ++r0) {
        for (int c = 0; c < 5; ++c) {
            const std::string& line = grid[static_cast<size_t>(r0 * 6 + c)];
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, cell)) << line;
            EXPECT_EQ(std::stod(m[1]), 649600 + 250 * c) << line;
            EXPECT_EQ(std::stod(m[2]), 240350 - 250 * r0) << line;
            largest = std::max(largest, std::stod(m[3]));
        }
        EXPECT_EQ(grid[static_cast<size_t>(r0 * 6 + 5)], "");
    }
    EXPECT_GT(largest, 1);
    const auto mxc = CrLfLines(ReadFileBytes(dir + "/site_NO2_oras.mxc"));
    ASSERT_EQ(mxc.size(), 1u);
    EXPECT_GE(std::stod(mxc[0]), largest - 0.0005);

    const auto vdat = CrLfLines(ReadFileBytes(dir + "/site_NO2_oras.vdat"));
    ASSERT_EQ(vdat.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        vdat[0], std::regex(R"(Lakóház 1  650400\.00 239800\.00 1\.5  [1-9]\d*\.\d{3})")))
        << vdat[0];

    const auto dtd = CrLfLines(ReadFileBytes(dir + "/site_NO2_hatastav-diagram.dtd"));
    ASSERT_GE(dtd.size(), 12u + 10001u);
    EXPECT_EQ(dtd[0], "Próbatelep");
    EXPECT_EQ(dtd[1], "K1(135.0fok)");
    EXPECT_EQ(dtd[2], "NO2");
    EXPECT_EQ(dtd[10], "75.0");
    EXPECT_EQ(dtd[11], "");

    // 15 receptors: a mark after every second one.
    EXPECT_NE(r.out.find("\r\nsite_NO2_oras.dat\t\t |>>>>>>>|\r\nsite_NO2_oras.mxc\r\n"
                         "site_NO2_hatastav-diagram.dtd\r\nsite_NO2_oras.vdat\r\n\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("\r\nÁtlagolási időtartam: \t\t1 órás\r\n- - - - - - - - - - - - - - - - -\r\n"),
        std::string::npos)
        << r.out;
}

// An "oras" and a "NO2* hatastav" run of one input have different run names
// but write the same impact files and the same point file. Side by side,
// each file must be the whole file of one of them, and no temporary file
// may stay behind.
TEST(ResultFilesRun, TwoRunsSharingFilesLeaveEachFileWholeFromOneOfThem) {
    if (!CalculationBuilt())
        GTEST_SKIP() << "preparation, transmission or impact distance not built yet";
    const std::string dir = ScratchDir("ResultFilesRun_Shared");
    fs::copy_file(DataPath("resultfiles/shared.inp"), dir + "/shared.inp");
    for (const char* met : {"telep.met", "telep.hmt"})
        fs::copy_file(DataPath(std::string("parallel/") + met), dir + "/" + met);
    const std::vector<std::string> shared = {
        "shared_NO2_hatastav-diagram.dtd", "shared_NO2_hatastav-terulet.ktr",
        "shared_NO2_hataster-eves.dat", "shared_NO2_oras.vdat"};
    const std::vector<std::vector<std::string>> runs = {{dir + "/shared.inp", "NO2", "oras"},
                                                        {dir + "/shared.inp", "NO2*", "hatastav"}};

    // What each run writes on its own.
    std::map<std::string, std::vector<std::string>> whole;
    for (const auto& args : runs) {
        const RunResult r = RunPlumcore(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        for (const auto& name : shared) whole[name].push_back(ReadFileBytes(dir + "/" + name));
    }
    // The diagram is long enough to be written in several pieces.
    const auto& diagrams = whole[shared[0]];
    ASSERT_NE(diagrams[0], diagrams[1]);
    ASSERT_GT(std::min(diagrams[0].size(), diagrams[1].size()), size_t{1} << 18);

    const int console = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(console, 0);
#ifdef ENGINE_TESTS_SANITIZED
    const int rounds = 8;  // each run takes several times as long
#else
    const int rounds = 20;
#endif
    for (int round = 0; round < rounds; ++round) {
        std::vector<int> pids;
        for (const auto& args : runs) pids.push_back(StartPlumcore(args, dir, {}, console));
        for (const int pid : pids) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        for (const auto& name : shared) {
            const std::string bytes = ReadFileBytes(dir + "/" + name);
            EXPECT_TRUE(bytes == whole[name][0] || bytes == whole[name][1])
                << name << " torn in round " << round;
        }
    }
    ::close(console);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}
