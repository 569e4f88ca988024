// The input file reader: echo, bounds, order rules, read errors and the
// closing completeness check, through the built plumcore.
#include <gtest/gtest.h>

#include "results/console.h"
#include "base/errors.h"
#include "input/inputfile.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

// Tests put kHead in front of the line under test, so the echo always starts with kHeader and
// sources or limits pass the rule that they must follow an LSZ line.
const std::vector<std::string> kHead = {"PRN Teszt", "LSZ NO2 PM10"};
const std::vector<std::string> kMet = {"SZS 3 10",   "ELI 90",    "KHM 15",  "STE 0,3",
                                       "KHE 100 50", "HSZ 10 10", "DOM sik", "FER 0,5"};
// A full point-source line. OrderRules places it after PRN alone to trigger the
// source-before-pollutant error.
const std::string kPof = "POF K1 650000 240000 20 0,5 5000 120 gaz 8760 100 10";

// Concatenates the given line groups in order, so Join({kHead, {x}}) yields the two header lines
// followed by x.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Keeps the input path beside the run result, because some expected messages contain the absolute
// scratch directory.
struct LineRun {
    RunResult r;
    std::string inp;
};

// Writes the lines to proj.inp in a scratch directory named after name, then inserts that path
// before the remaining arguments. Each loop below passes a distinct name so that cases never share
// a file.
LineRun RunLines(const std::string& name, const std::vector<std::string>& lines,
                 std::vector<std::string> args = {"NO2", "perc"}) {
    const std::string dir = ScratchDir("inputfile_" + name);
    const std::string inp = dir + "/proj.inp";
    WriteLines(inp, lines);
    args.insert(args.begin(), inp);
    return {RunPlumcore(args), inp};
}

// The exact console text the two kHead lines produce, with CRLF line ends, before any message
// about the line under test.
const std::string kHeader = "proj.inp fájl feldolgozása\r\nPRN -> OK\r\nLSZ -> OK\r\n";
// The closing block printed after a read-error message. ReadErrorsNameTheKeyword requires it to
// end the output.
const std::string kErrorTail = "\r\n\r\n A program futása NEM folytatható. \r\n\r\n";

}  // namespace

// Each case holds one line after kHead and expects exit code 1 and output equal to kHeader plus
// one message, so the run stops right after the rejected line. Sources are numbered from #0 while
// VIP points show #1.
TEST(InputFile, RejectedValuesPrintTheirMessageAfterTheEcho) {
    struct Case {
        std::string line;
        std::string out;  // after the header
    };
    const Case cases[] = {
        {"POF K1 650000 240000 1000 0,5 5000 120 gaz 8760 1",
         "POF#0 K1 -> Hibás pontforrás magasságadat, kérem javítsa!\r\n"},
        {"POF K1 650000 240000 20 10 5000 120 gaz 8760 1",
         "POF#0 K1 -> Hibás pontforrás kürtőátmérő adat, kérem javítsa!\r\n"},
        {"POF K1 650000 240000 20 0,5 0 120 gaz 8760 1",
         "POF#0 K1 -> Hibás pontforrás füstgáz térfogatáram adat, kérem javítsa!\r\n"},
        {"POF K1 650000 240000 20 0,5 5000 -100,5 gaz 8760 1",
         "POF#0 K1 -> Hibás pontforrás füstgáz hőmérséklet adat, kérem javítsa!\r\n"},
        {"POF K1 650000 240000 20 0,5 5000 120 gaz 8761 1",
         "POF#0 K1 -> Hibás pontforrás üzemóra adat, kérem javítsa!\r\n"},
        {"POF K1 650000 240000 20 0,5 5000 120 gaz 8760 1 -2",
         "POF#0 K1 -> Hibás emisszióadat[2], kérem javítsa!\r\n"},
        {"VFF T1 2 0 0 1 1 5 100 1",
         "VFF#0 T1 -> Maximum 100 sarokpontja lehet egy felületnek, kérem javítsa!\r\n"},
        {"VFF T1 101 0 0",
         "VFF#0 T1 -> Maximum 100 sarokpontja lehet egy felületnek, kérem javítsa!\r\n"},
        {"FFF F1 0 0 10 0 0 100 10 1",
         "FFF#0 F1 -> Hibás felületi forrás függőleges méret adat, kérem javítsa!\r\n"},
        {"VOF U1 0 0 10 0 0 100 1",
         "VOF#0 U1 -> Hibás vonalforrás magasságadat, kérem javítsa!\r\n"},
        {"SZS 101 10", "SZS -> Hibás szélsebesség adat, kérem javítsa!\r\n"},
        {"SZS 3 0,5", "SZS -> Hibás mérőhely magasság adat, kérem javítsa!\r\n"},
        {"ELI 361", "ELI -> Hibás szélirány adat, kérem javítsa!\r\n"},
        {"KHM 51", "KHM -> Hibás környezeti hőmérséklet adat, kérem javítsa!\r\n"},
        {"STE 1,1", "STE -> Hibás légkörstabilitási érték adat, kérjük javítsa!\r\n"},
        {"KHE 100 -1", "KHE -> Hibás környezeti határérték[PM10], kérem javítsa!\r\n"},
        {"FER 5", "FER -> Hibás felszíni érdesség érték adat, kérjük javítsa!\r\n"},
        {"REC 0 100 10 10 2",
         "REC -> Hibás receptorháló X kiterjedés érték adat, kérjük javítsa!\r\n"},
        {"REC 100 100 10 1000 2",
         "REC -> Hibás receptorháló Y ponttávolság érték adat, kérjük javítsa!\r\n"},
        {"REC 100 100 10 10 0-10/0",
         "REC -> Hibás receptor magassági definíció: dz érték nem lehet 0!\r\n"},
        {"REC 100 100 10 10 0/5", "REC -> Hibás receptor magassági definíció: 0/5\r\n"},
        {"REC 100 100 10 10 0-10/-5", "REC -> Hibás receptor magassági definíció: 0-10/-5\r\n"},
        {"REC 100 100 10 10 10-0/5", "REC -> Hibás receptor magassági definíció: 10-0/5\r\n"},
        {"MIK 0", "Hibás mentési időköz adat, kérjük javítsa!\r\n"},
        {"VIP P1 0 0 -1",
         "VIP#1 P1 -> Hibás vizsgálati pont magassági adat érték, kérjük javítsa!\r\n"},
        {"KRV 0", "KRV -> Hibás koordinátarendszer szorzó adat érték, kérjük javítsa!\r\n"},
        {"EPT E1 10 101", "STOP: Max. 100 sarka lehet egy épületnek\r\n"},
        {"EPT E1 10 -1", "STOP: Max. 100 sarka lehet egy épületnek\r\n"},
    };
    // The counter gives every case its own scratch directory.
    int n = 0;
    for (const Case& c : cases) {
        LineRun run = RunLines("bounds" + std::to_string(n++), Join({kHead, {c.line}}));
        EXPECT_EQ(run.r.exitCode, 1) << c.line;
        EXPECT_EQ(run.r.out, kHeader + c.out) << c.line;
    }
}

// Values at the edges of each range are fed in one file and must all pass. Exit code 0 and an OK
// echo for every line are expected.
TEST(InputFile, BoundaryValuesThatAreAccepted) {
    const std::vector<std::string> lines = Join(
        {kHead,
         {"POF K1 650000 240000 999,9 9,99 99999999 -100 gaz 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15",
          "POF K2 650000 240000 20 0,5 5000 10000 gaz 8760", "FFF F1 0 0 10 0 1000 99 8760 1",
          "FFF F2 0 0 10 0 0 1 0 1", "ELI 0", "ELI 360", "KHM -20", "STE 0", "STE 1", "SZS 0 1",
          "SZS 100 100"}});
    LineRun run = RunLines("accepted", lines);
    EXPECT_EQ(run.r.exitCode, 0) << run.r.out;
    // rfind with position 0 can only match at offset 0, which makes this a starts-with check.
    // Output after the echo is not compared.
    EXPECT_EQ(
        run.r.out.rfind(
            kHeader + "POF#0 K1 -> OK\r\nPOF#1 K2 -> OK\r\nFFF#2 F1 -> OK\r\nFFF#3 F2 -> OK\r\n"
                      "ELI -> OK\r\nELI -> OK\r\nKHM -> OK\r\nSTE -> OK\r\nSTE -> OK\r\n"
                      "SZS -> OK\r\nSZS -> OK\r\n",
            0),
        0u)
        << run.r.out;
}

// These files have no kHead, so the expected text starts only with the processing line. A PRN echo
// appears only in the case that supplies PRN.
TEST(InputFile, OrderRules) {
    struct Case {
        std::vector<std::string> lines;
        std::string out;
    };
    const Case cases[] = {
        {{"PRN x", kPof},
         "PRN -> OK\r\nA forrásoknak a légszennyező anyagok definíciója után kell "
         "következnie!\r\n"},
        {{"VOF U1 0 0 1 1 1 1"},
         "Forrásoknak a légszennyező anyagok definíció után kell következnie!\r\n"},
        {{"KHE 1"}, "Határértékeknek a légszennyező anyagok definíció után kell következnie!\r\n"},
        {{"HSZ 1"},
         "Háttérszennyezettségnek a légszennyező anyagok definíció után kell következnie!\r\n"},
        {{"DOM sik"}, "Domborzatnak a stabilitási érték definíció után kell következnie!\r\n"},
        {{"VIP P1 0 0 1", "REC 100 100 10 10 2"},
         "VIP#1 P1 -> OK\r\nVizsgálati pontoknak a receptorháló definíció után kell "
         "következnie!\r\n"},
    };
    // Every case must stop with exit code 1 at its first misplaced line, with nothing printed
    // after the message.
    int n = 0;
    for (const Case& c : cases) {
        LineRun run = RunLines("order" + std::to_string(n++), c.lines);
        EXPECT_EQ(run.r.exitCode, 1);
        EXPECT_EQ(run.r.out, "proj.inp fájl feldolgozása\r\n" + c.out);
    }
}

// Malformed numbers end the run with exit code 3, and the message is prefixed by "parancs=" and
// the three-letter keyword. Decimal commas are accepted where floats are expected, and a missing
// field reads as ''.
TEST(InputFile, ReadErrorsNameTheKeyword) {
    struct Case {
        std::string line;
        std::string text;
    };
    const Case cases[] = {
        {"POF K1 650000 240000 20 0,5 5000 120 gaz 8760 1.5",
         "parancs=POF : '1.5' is not a valid floating point value"},
        {"POF K1 650000 240000 20 0,5 5000 120 gaz",
         "parancs=POF : '' is not a valid integer value"},
        {"REC 100 100 10 10 0,5", "parancs=REC : '0,5' is not a valid integer value"},
        {"REC 100 100 10 10 2 650000", "parancs=REC : '' is not a valid floating point value"},
        {"EPT E1 -3 0", "parancs=EPT : '0-3' is not a valid floating point value"},
    };
    int n = 0;
    for (const Case& c : cases) {
        LineRun run = RunLines("readerr" + std::to_string(n++), Join({kHead, {c.line}}));
        EXPECT_EQ(run.r.exitCode, 3) << c.line;
        const std::string key = c.line.substr(0, 3);
        // The message block is a CRLF, a space, the text and kErrorTail.
        const auto block = run.r.out.find("\r\n " + c.text + kErrorTail);
        EXPECT_NE(block, std::string::npos) << run.r.out;
        // The size check proves the block ends the output: its offset plus the text, plus 3 for
        // "\r\n ", plus kErrorTail must equal the whole length.
        EXPECT_EQ(run.r.out.size(), block + c.text.size() + 3 + kErrorTail.size()) << run.r.out;
    }
}

TEST(InputFile, IgnoredLinesAndLexicalRules) {
    // Comments, blank lines, lower-case and indented keywords are skipped;
    // PRNx is a PRN line; eves ignores ELI/STE/KHE/HSZ/HMT and DOM needs no STE.
    LineRun run = RunLines("lexical",
                           {"# comment", "", " \t ", "prn x", " PRN y", "PRNx", "LSZ NO2", "XYZ 1",
                            "ELI 400", "DOM Domb", "STE 7", "KHE -1", "HSZ -1", "HMT nincs.hmt"},
                           {"NO2", "eves"});
    // The completeness check fails with exit code 1. None of the skipped or ignored lines is
    // echoed: ELI 400, STE 7 and the negative KHE and HSZ values raise no error. The missing items
    // follow the message, one per CRLF-separated line.
    EXPECT_EQ(run.r.exitCode, 1);
    EXPECT_EQ(run.r.out,
              "proj.inp fájl feldolgozása\r\nPRN -> OK\r\nLSZ -> OK\r\nDOM -> OK\r\n"
              "Hiányzik alapadat az éves receptorháló számításhoz: forrás\r\nkörny. hőm.\r\n"
              "felsz. érdesség\r\nreceptorháló\r\nPasquill met. fájl\r\n");
}

// A missing MET file is quoted as written, relative path included.
TEST(InputFile, MissingMeteorologyFiles) {
    LineRun run = RunLines("nomet", Join({kHead, {"MET sub/nincs.met"}}));
    EXPECT_EQ(run.r.exitCode, 1);
    EXPECT_EQ(run.r.out,
              kHeader + "MET -> \r\nNem létezik a(z) \"sub/nincs.met\" meteorológia fájl!\r\n\r\n");
    run = RunLines("nohmt", Join({kHead, {"HMT sub/nincs.hmt"}}));
    // Keeps everything up to and including the last slash, which is the scratch directory with its
    // trailing slash.
    const std::string dir = run.inp.substr(0, run.inp.rfind('/') + 1);
    EXPECT_EQ(run.r.exitCode, 1);
    // Unlike MET with one argument, the HMT message quotes the file name prefixed with the input
    // file's directory.
    EXPECT_EQ(run.r.out, kHeader + "HMT -> \r\nNem létezik a(z) \"" + dir +
                             "sub/nincs.hmt\" hatástávolság meteorológia fájl!\r\n\r\n");
    // With a trailing "." argument, the MET file name is also reported with the input directory
    // prefix.
    run = RunLines("nomet2", Join({kHead, {"MET nincs.met ."}}));
    EXPECT_EQ(run.r.out, kHeader + "MET -> \r\nNem létezik a(z) \"" +
                             run.inp.substr(0, run.inp.rfind('/') + 1) +
                             "nincs.met\" meteorológia fájl!\r\n\r\n");
}

// A row-range run ("0-3" after the averaging argument) prints no header and no OK echo, only the
// message text without the keyword prefix. The VIP line with a negative height produces no
// message, which matches RowRangeSizesTheGridByRows, where VIP points are not counted.
TEST(InputFile, RowRangeRunsEchoNothingButMessages) {
    LineRun run = RunLines("rowrange", Join({kHead, {"VIP P1 0 0 -1", "SZS 200 10"}}),
                           {"NO2", "oras", "0-3"});
    EXPECT_EQ(run.r.exitCode, 1);
    EXPECT_EQ(run.r.out, "Hibás szélsebesség adat, kérem javítsa!\r\n");
}

// The file is written as raw single-byte text with CRLF ends. The pollutant argument is given in
// UTF-8, so it must match the LSZ name after conversion, and the echoed source name appears in
// UTF-8.
TEST(InputFile, Windows1250FilesAreRead) {
    const std::string dir = ScratchDir("inputfile_cp1250");
    WriteFileBytes(
        dir + "/proj.inp",
        "PRN T\xE9szt\r\nLSZ NO2 B\xDBZ\r\nPOF K\xF5 0 0 20 0,5 5000 120 gaz 8760 1 1\r\n");
    RunResult r = RunPlumcore({dir + "/proj.inp", "BŰZ", "perc"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.rfind(
                  "proj.inp fájl feldolgozása\r\nPRN -> OK\r\nLSZ -> OK\r\nPOF#0 Kő -> OK\r\n", 0),
              0u)
        << r.out;
}

// Unit checks of the tables the reader fills.
class ParseInput : public ::testing::Test {
protected:
    // Resets the shared run state, writes the lines to a scratch directory named after the current
    // test, and sets the averaging mode and pollutant before parsing. Calls within one test reuse
    // the same file.
    std::string Parse(const std::vector<std::string>& lines, Averaging mode = Averaging::Minutes,
                      const std::string& pollutant = "NO2") {
        ResetRunState();
        const std::string dir = ScratchDir(
            "parse_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        TheRun.InputPath = dir + "/p.inp";
        WriteLines(TheRun.InputPath, lines);
        TheRun.AveragingMode = mode;
        TheRun.PollutantArg = pollutant;
        ConsoleCaptureBegin();
        // If parsing throws, capture is ended before rethrowing, so console output in later tests
        // is not swallowed.
        try {
            ParseInputFile();
        } catch (...) {
            ConsoleCaptureEnd();
            throw;
        }
        return ConsoleCaptureEnd();
    }
};

// Pollutant names are 1-based. "1,5e3" reads as 1500, and emission slots past the fifteen given
// stay 0. The three-corner area source stores five entries, with entry 4 repeating entry 1. The
// grid gives 1000/50+1 = 21 columns and 500/25+1 = 21 rows, so 441 receptors, and the VIP point is
// appended as receptor 441.
TEST_F(ParseInput, SourcesPollutantsAndGrid) {
    Parse({"PRN \"Két szó\"", "LSZ A B C D E F G H I J K L M N O P Q R S T U V", "LSZ NO2 PM10",
           "POF K1 650000 240000 20 0,5 5000 120 gaz 8760 1,5e3 2 3 4 5 6 7 8 9 10 11 12 13 14 15",
           "VFF T1 3 0 0 10 0 0 10 2 100 5", "REC 1000 500 50 25 2 650000 240000",
           "VIP \"P 1\" 10 20 1,5", "EPT E1 12,5 3 0 0 1 0 0 1", "MIK 3", "KRV 2"});
    EXPECT_EQ(TheRun.ProjectName, "Két szó");
    EXPECT_EQ(TheRun.PollutantCount, 2);
    EXPECT_EQ(TheRun.Pollutants[1].nev, "NO2");
    EXPECT_EQ(TheRun.Pollutants[3].nev, "C");  // kept from the earlier, longer line
    EXPECT_EQ(TheRun.Pollutants[20].nev, "T");
    EXPECT_EQ(TheRun.SelectedPollutant, 1);
    ASSERT_EQ(TheRun.LastSourceIndex, 1);
    EXPECT_EQ(TheRun.Sources[0].tipus, SourceKind::Point);
    EXPECT_DOUBLE_EQ(TheRun.Sources[0].e[1], 1500);
    EXPECT_DOUBLE_EQ(TheRun.Sources[0].e[15], 15);
    EXPECT_DOUBLE_EQ(TheRun.Sources[0].e[16], 0);
    EXPECT_EQ(TheRun.Sources[1].tipus, SourceKind::Area);
    ASSERT_EQ(TheRun.Sources[1].sarok.size(), 5u);
    EXPECT_DOUBLE_EQ(TheRun.Sources[1].sarok[4].x, TheRun.Sources[1].sarok[1].x);
    EXPECT_EQ(TheRun.GridCols, 21);
    EXPECT_EQ(TheRun.GridRows, 21);
    EXPECT_EQ(TheRun.GridReceptorCount, 441);
    EXPECT_EQ(TheRun.CurrentLevel, 2);
    EXPECT_EQ(TheRun.LevelCount, 1);
    EXPECT_TRUE(TheRun.GridCentreGiven);
    EXPECT_EQ(TheRun.PointCount, 1);
    ASSERT_EQ(TheRun.Receptors.size(), 442u);
    EXPECT_EQ(TheRun.Receptors[441].id, "P 1");
    EXPECT_DOUBLE_EQ(TheRun.Receptors[441].z, 1.5);
    ASSERT_EQ(TheRun.LastBuildingIndex, 0);
    EXPECT_DOUBLE_EQ(TheRun.Buildings[0].magassag, 12.5);
    EXPECT_DOUBLE_EQ(TheRun.Buildings[0].sarokpont[3].x, 0);
    EXPECT_EQ(TheRun.AutosaveMinutes, 3);
    EXPECT_DOUBLE_EQ(TheRun.OutputMultiplier, 2);
}

// A level field from-to/step gives floor((to-from)/step)+1 levels. For example, 0-10/3 gives 0, 3,
// 6, 9, so 4 levels, and 2-2/1 gives 1 level.
TEST_F(ParseInput, LevelRanges) {
    struct Case {
        std::string field;
        int count;
    };
    for (const Case& c :
         {Case{"0-10/5", 3}, Case{"0-10/3", 4}, Case{"2-2/1", 1}, Case{"0-9/2", 5}}) {
        Parse({"LSZ NO2", "REC 100 100 10 10 " + c.field});
        EXPECT_TRUE(TheRun.MultiLevel);
        EXPECT_EQ(TheRun.LevelCount, c.count) << c.field;
    }
    // Both the flag and the state are cleared so that nothing carries into later tests.
    TheRun.RowRangeRun = false;
    ResetRunState();
}

// Setup is done by hand because Parse leaves RowRangeRun unset.
TEST_F(ParseInput, RowRangeSizesTheGridByRows) {
    ResetRunState();
    const std::string dir = ScratchDir("parse_rowrange");
    TheRun.InputPath = dir + "/p.inp";
    WriteLines(TheRun.InputPath, {"LSZ NO2", "REC 1000 500 50 25 2", "VIP P 0 0 1"});
    TheRun.AveragingMode = Averaging::Minutes;
    TheRun.PollutantArg = "NO2";
    TheRun.RowRangeRun = true;
    TheRun.RowFrom = 3;
    TheRun.RowTo = 5;
    ConsoleCaptureBegin();
    ParseInputFile();
    EXPECT_EQ(ConsoleCaptureEnd(), "");
    // Rows 3 through 5 inclusive give 5-3+1 = 3 grid rows in place of the 21 from the REC line.
    EXPECT_EQ(TheRun.GridRows, 3);
    EXPECT_EQ(TheRun.PointCount, 0);
}

// Extents of 2147483646 with spacing 1 give 2147483647 columns and rows. The allocation failure
// must surface as an EngineError carrying the REC prefix. FAIL is reached only if Parse returns
// normally.
TEST_F(ParseInput, HugeGridIsAnErrorNotACrash) {
    try {
        Parse({"LSZ NO2", "REC 2147483646 2147483646 1 1 2"});
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "parancs=REC : Out of memory");
    }
}
