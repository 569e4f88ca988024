// The closing steps of the input file: pollutant slot, missing items per
// averaging mode, the fall-back to impact distances, MetCases.
#include <gtest/gtest.h>

#include "run/runstate.h"
#include "testutil.h"

namespace {

// The full item set that the tests thin out with Without. With all of it, the "oras_ok" row shows
// an oras run finding every item and one source.
const std::vector<std::string> kAll = {"PRN T",
                                       "LSZ NO2 NO2 PM10",
                                       "KHE 100 100 50",
                                       "HSZ 1 1 1",
                                       "POF K1 650000 240000 20 0,5 5000 120 gaz 8760 10 10 1",
                                       "SZS 3 10",
                                       "ELI 90",
                                       "KHM 15",
                                       "STE 0,3",
                                       "DOM sik",
                                       "FER 0,5",
                                       "REC 100 100 10 10 2"};

// Drops each line that starts with any of the keys; rfind(k, 0) == 0 is a prefix test. The
// remaining lines keep their order, which Echo's expected text depends on.
std::vector<std::string> Without(std::initializer_list<std::string> keys) {
    std::vector<std::string> out;
    for (const auto& l : kAll) {
        bool drop = false;
        for (const auto& k : keys) drop = drop || l.rfind(k, 0) == 0;
        if (!drop) out.push_back(l);
    }
    return out;
}

// Builds the expected processing echo: a header for proj.inp, then one "-> OK" line per input
// line, in file order, named by its first three characters. A POF line is echoed as "POF#0 K1",
// which holds only because these files have a single POF line named K1.
std::string Echo(const std::vector<std::string>& lines) {
    std::string s = "proj.inp fájl feldolgozása\r\n";
    for (const auto& l : lines) {
        const std::string k = l.substr(0, 3);
        if (k == "POF")
            s += "POF#0 K1 -> OK\r\n";
        else
            s += k + " -> OK\r\n";
    }
    return s;
}

// Each case gets its own scratch folder named after it, but the file is always proj.inp, so it
// matches Echo's fixed header.
RunResult RunProject(const std::string& name, const std::vector<std::string>& lines,
                     const std::string& pollutant, const std::string& mode) {
    const std::string dir = ScratchDir("complete_" + name);
    WriteLines(dir + "/proj.inp", lines);
    return RunPlumcore({dir + "/proj.inp", pollutant, mode});
}

}  // namespace

// Missing items are listed after the header's colon, one per line. With PRN missing, oras stops
// with code 1; with REC also missing, it exits 0 and falls back to hatastav, whose check then
// passes.
TEST(Completeness, MissingItemsPerMode) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::string pollutant, mode;
        int code;
        std::string after;  // output after the echo (prefix when the run goes on)
    };
    const Case cases[] = {
        {"nopollutant", kAll, "no2", "oras", 1,
         "Hiba: Nincs \"no2\" nevű szennyezőanyag a bemeneti fájlban!\r\n"},
        {"noprn", Without({"PRN"}), "NO2", "oras", 1,
         "Hiányzik alapadat az órás receptorháló számításhoz: projektnév\r\n\r\n"},
        {"noprn_norec", Without({"PRN", "REC"}), "NO2", "oras", 0,
         "Hiányzik alapadat az órás receptorháló számításhoz: projektnév\r\nreceptorháló\r\n\r\n"
         "Csak hatástávolság számítás történik\r\n"
         "Egy irányú hatástávolság számításhoz minden adat rendelkezésre áll. OK\r\n"},
        {"hatastav_noszs", Without({"SZS"}), "NO2", "hatastav", 1,
         "Hiányzik alapadat a hatástávolság számításhoz: "},
        {"hatastav_nokhe", Without({"KHE", "SZS"}), "NO2", "hatastav", 1,
         "Hiányzik alapadat a hatástávolság számításhoz: határérték\r\n"},
        {"eves", Without({"SZS", "ELI", "STE", "KHE", "HSZ"}), "NO2", "eves", 1,
         "Hiányzik alapadat az éves receptorháló számításhoz: Pasquill met. fájl\r\n"},
        {"oras_ok", kAll, "NO2", "oras", 0,
         "Órás receptorháló számításhoz minden adat rendelkezésre áll. OK\r\nForrások száma: "
         "1\r\n"},
    };
    for (const Case& c : cases) {
        RunResult r = RunProject(c.name, c.lines, c.pollutant, c.mode);
        SCOPED_TRACE(c.name);
        // Code 1 runs must print exactly the echo and the message. Runs that go on need only start
        // with them, since later output varies.
        if (c.code == 1) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, Echo(c.lines) + c.after);
        } else {
            EXPECT_EQ(r.out.rfind(Echo(c.lines) + c.after, 0), 0u) << r.out;
        }
    }
}

// An observation point (VIP) makes hatastav demand the five items in the tail even though an HMT
// file is given. Without it, the file's directions are enough.
TEST(Completeness, MultiDirectionPointsNeedTheInputSituation) {
    const std::string dir = ScratchDir("complete_hmt_vip");
    WriteLines(dir + "/h.hmt",
               {"fej 1", "fej 2", "0;3;10;0,3;15;0,5;sik", "90;3;10;0,3;15;0,5;sik"});
    const std::vector<std::string> base = {"PRN T",
                                           "LSZ NO2",
                                           "KHE 100",
                                           "HSZ 1",
                                           "POF K1 650000 240000 20 0,5 5000 120 gaz 8760 10",
                                           "HMT h.hmt",
                                           "KHM 15"};
    std::vector<std::string> lines = base;
    lines.push_back("VIP P1 650100 240100 1,5");
    WriteLines(dir + "/proj.inp", lines);
    RunResult r = RunPlumcore({dir + "/proj.inp", "NO2", "hatastav"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string tail =
        "Hiányzik alapadat a hatástávolság számításhoz: szélsebesség\r\nelsz. iránya\r\n"
        "stabilitás\r\ndomborzat\r\nfelsz. érdesség\r\n";
    // The min keeps substr in range when the output is shorter than the tail; the comparison then
    // fails and shows the whole output.
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail) << r.out;
    // Without observation points the directions of the file are enough.
    WriteLines(dir + "/proj.inp", base);
    r = RunPlumcore({dir + "/proj.inp", "NO2", "hatastav"});
    EXPECT_NE(
        r.out.find("Több irányú hatástávolság számításhoz minden adat rendelkezésre áll. OK\r\n"),
        std::string::npos)
        << r.out;
}

// With REC missing in oras mode, the run falls back; only the absence of an output file under the
// oras name is checked.
TEST(Completeness, FallBackRunIsNamedHatastav) {
    const std::string dir = ScratchDir("complete_fallback_name");
    WriteLines(dir + "/proj.inp", Without({"REC"}));
    RunResult r = RunPlumcore({dir + "/proj.inp", "NO2", "oras"});
    EXPECT_NE(r.out.find("Csak hatástávolság számítás történik\r\n"), std::string::npos) << r.out;
    EXPECT_FALSE(FileExists(dir + "/proj_NO2_oras.dat"));
}
