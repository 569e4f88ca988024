// The console at its edges, through the built plumcore: receptor
// coordinates past the 64-bit range in the error texts of the transmissions,
// and a console that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

const std::string kErrorTail = "\r\n\r\n A program futása NEM folytatható. \r\n\r\n";

// 2 to the power n in decimal digits, by doubling digit by digit.
std::string PowerOfTwo(int n) {
    std::string digits = "1";  // least significant digit first
    for (int k = 0; k < n; ++k) {
        int carry = 0;
        for (char& d : digits) {
            const int v = (d - '0') * 2 + carry;
            d = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        if (carry) digits.push_back(static_cast<char>('0' + carry));
    }
    return std::string(digits.rbegin(), digits.rend());
}

std::vector<std::string> Project(const std::string& rec, const std::string& vip, bool withFer) {
    std::vector<std::string> lines = {"PRN \"Messzi pont\"",
                                      "LSZ NO2",
                                      "KHE 100",
                                      "HSZ 10",
                                      "POF K1 1000 2000 20 0,5 10800 150 nem 8760 100",
                                      "SZS 5 10",
                                      "ELI 135",
                                      "KHM 15",
                                      "STE 0,27",
                                      "DOM sik"};
    if (withFer) lines.push_back("FER 0,3");
    lines.push_back(rec);
    if (!vip.empty()) lines.push_back(vip);
    lines.push_back("MET evi.met");
    return lines;
}

void CopyAnnualMet(const std::string& dir) {
    fs::copy_file(DataPath("backup/annual.met"), dir + "/evi.met");
}

std::string Tail(const std::string& out, size_t n) {
    return out.size() < n ? out : out.substr(out.size() - n);
}

}  // namespace

// The error text names the receptor's coordinates cut to whole metres, in
// full, however far past the 64-bit range they lie.
TEST(ConsoleTextRun, FarReceptorsAreNamedInFull) {
    const std::string dir = ScratchDir("consoletext_far");
    CopyAnnualMet(dir);
    // 2^520 squared overflows: the observation point ends the run.
    const std::string x = PowerOfTwo(520), y = "-" + PowerOfTwo(520);
    WriteLines(dir + "/pont.inp", Project("REC 2000 200 250 200 2 1000 2000",
                                          "VIP \"Messze\" " + x + " " + y + " 1", true));
    // Without a roughness the first grid receptor divides by zero.
    WriteLines(dir + "/halo.inp", Project("REC 2000 200 250 200 2 1e20 -3e19", "", false));
    const struct {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"pont.inp", "NO2", "eves"},
         "HIBA: sor-##12:   EOV: " + x + "," + y + "  Floating point overflow"},
        {{"halo.inp", "NO2", "perc", "60"},
         "HIBA: sor-##11: Floating point division by zero  EOV: 100000000000000000000,"
         "-30000000000000000000"},
    };
    for (const auto& c : cases) {
        const RunResult r = RunPlumcore(c.args, dir);
        EXPECT_EQ(r.exitCode, 3) << c.args[2] << "\n" << r.out;
        const std::string block = "\r\n " + c.text + kErrorTail;
        EXPECT_EQ(Tail(r.out, block.size()), block) << c.args[2];
    }
}

// The centre of far sources is their mean rounded, whatever its size.
TEST(ConsoleTextRun, GridCentreOfFarSources) {
    const std::string dir = ScratchDir("consoletext_centre");
    const std::string x = PowerOfTwo(520);
    WriteLines(dir + "/kozep.inp",
               {"PRN Közép", "LSZ NO2", "KHE 100", "HSZ 10",
                "POF K1 " + x + " 2000 20 0,5 10800 150 nem 8760 100", "SZS 5 10", "ELI 135",
                "KHM 15", "STE 0,27", "DOM sik", "FER 0,3", "REC 200 200 100 100 2"});
    const RunResult r = RunPlumcore({"kozep.inp", "NO2", "oras"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(
        r.out.find("\r\nReceptorhálózat és egyben a források középpontja: " + x + " 2000\r\n"),
        std::string::npos)
        << r.out;
}

// Standard output on a full device, or a pipe whose reader is gone: the run
// still computes and writes its result files as ever, then ends with exit
// code 3 and says why on standard error.
TEST(ConsoleTextRun, ConsoleThatCannotBeWrittenIsAWriteError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string ref = ScratchDir("consoletext_console_ref");
    const std::string dir = ScratchDir("consoletext_console");
    for (const std::string& d : {ref, dir}) {
        CopyAnnualMet(d);
        WriteLines(d + "/pont.inp",
                   Project("REC 2000 200 250 200 2 1000 2000", "VIP \"Pont\" 1500 2050 1,5", true));
    }
    const auto message = [](const std::string& reason) {
        return "\r\n HIBA: a konzolra nem lehet írni: " + reason + kErrorTail;
    };
    // Standard output for one run: /dev/full, or a pipe already closed at
    // its reading end.
    const auto fullDevice = [] { return ::open("/dev/full", O_WRONLY); };
    const auto closedPipe = [] {
        int p[2];
        if (::pipe(p) != 0) return -1;
        ::close(p[0]);
        return p[1];
    };
    const struct {
        std::string pollutant, mode;
        int (*console)();
        std::string reason;
    } cases[] = {
        {"NO2", "oras", fullDevice, "No space left on device"},
        {"NO2", "eves", closedPipe, "Broken pipe"},
        // A rejected run whose message was lost is no normal rejection either.
        {"SO2", "oras", fullDevice, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pollutant + " " + c.mode);
        const int console = c.console();
        ASSERT_GE(console, 0);
        const RunResult r = RunPlumcore({{"pont.inp", c.pollutant, c.mode}, dir, {}, console, 120});
        ::close(console);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(r.out, message(c.reason));
        if (c.pollutant == "NO2") {
            ASSERT_EQ(RunPlumcore({"pont.inp", "NO2", c.mode}, ref).exitCode, 0);
        }
    }

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ref)) names.push_back(e.path().filename().string());
    EXPECT_GE(names.size(), 8u);
    for (const std::string& name : names) {
        ASSERT_TRUE(FileExists(dir + "/" + name)) << name;
        EXPECT_EQ(ReadFileBytes(dir + "/" + name), ReadFileBytes(ref + "/" + name)) << name;
    }
}
