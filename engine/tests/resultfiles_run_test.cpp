// Result files and the run report through the built plumcore: a real run of
// a small project, and write failures that must end the run with exit 3.
#include <gtest/gtest.h>

#include <filesystem>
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
