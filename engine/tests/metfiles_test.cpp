// The annual and the impact-distance meteorology files: tables, notices,
// messages and read errors, directly and through the built plumcore.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "results/console.h"
#include "base/errors.h"
#include "input/metfiles.h"
#include "base/numtext.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

// One annual data line: value text for sector k in fields[k-1].
std::string Row(std::vector<std::string> fields) {
    // Fields are joined with one space; the first field gets none because s is still empty.
    std::string s;
    for (const auto& f : fields) s += (s.empty() ? "" : " ") + f;
    return s;
}

// Sixteen zero fields make a valid data line that adds nothing to the sum or to NonzeroFreqCount.
std::string ZeroRow() { return Row(std::vector<std::string>(16, "0")); }

// 54 data lines summing to 100 (with sep as decimal separator), with
// comments and blank lines between them: lines 1..49 hold 2 in one sector,
// line 53 holds 0.5 in sector 1 and line 54 1.5 in sector 16.
std::vector<std::string> Annual100(char sep, int dataLines = 54) {
    // The half values are written with sep, so they parse only when the reader gets the same
    // separator. 49 lines of 2 plus 0.5 and 1.5 make exactly 100.
    const std::string half = std::string("0") + sep + "5";
    const std::string oneHalf = std::string("1") + sep + "5";
    std::vector<std::string> lines = {"# éves gyakoriságok", ""};
    for (int j = 1; j <= dataLines; ++j) {
        std::vector<std::string> f(16, "0");
        if (j <= 49) f[(j - 1) % 16] = "2";
        if (j == 53) f[0] = half;
        if (j == 54) f[15] = oneHalf;
        // Lines past the 54th hold 7 in every sector, so reading any of them would push the sum,
        // and the notice, above 100.
        if (j > 54) f.assign(16, "7");
        lines.push_back(Row(f));
        if (j == 20) lines.insert(lines.end(), {"#", " \t ", "\t"});
    }
    return lines;
}

// Each test name gets its own scratch folder, and the file in it is always met.txt.
std::string WriteMet(const std::string& test, const std::vector<std::string>& lines) {
    const std::string dir = ScratchDir("metfiles_" + test);
    WriteLines(dir + "/met.txt", lines);
    return dir + "/met.txt";
}

// ResetRunState runs first, so the tables, counts and flags of an earlier case don't carry over.
// CapturedOutcome returns the exit code, the error text and the console output of the read.
Outcome ReadAnnual(const std::string& test, const std::vector<std::string>& lines, char sep) {
    ResetRunState();
    const std::string path = WriteMet(test, lines);
    return CapturedOutcome([&] { ReadAnnualMet(path, sep); });
}

Outcome ReadImpact(const std::string& test, const std::vector<std::string>& lines, char sep) {
    ResetRunState();
    const std::string path = WriteMet(test, lines);
    return CapturedOutcome([&] { ReadImpactMet(path, sep); });
}

// Two header lines, then one semicolon-separated line per situation with direction k * 10 degrees
// and comma decimals. With 0 situations only the headers are left.
std::vector<std::string> ImpactFile(int situations) {
    std::vector<std::string> lines = {"irany;seb;mag;p;hom;z0;terep", "fok;m/s;m;-;C;m;-"};
    for (int k = 1; k <= situations; ++k)
        lines.push_back(std::to_string(k * 10) + ";3,5;10;0,25;15;0,1;sik");
    return lines;
}

}  // namespace

TEST(MetFiles, AnnualTableSumAndNotice) {
    struct Case {
        std::string name;
        char sep;
        int dataLines;
        std::string notice;
    };
    const Case cases[] = {
        {"comma", ',', 54, "  Tájékoztatásul:  az éves meteorológiai adatok összege 100,0%  "},
        {"point", '.', 54, "  Tájékoztatásul:  az éves meteorológiai adatok összege 100.0%  "},
        {"sixty", ',', 60, "  Tájékoztatásul:  az éves meteorológiai adatok összege 100,0%  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = ReadAnnual("annual_" + c.name, Annual100(c.sep, c.dataLines), c.sep);
        ASSERT_EQ(o.code, 0) << o.error << o.out;
        // The notice prints the sum with the separator that was given to the reader.
        EXPECT_EQ(o.out, c.notice);
        EXPECT_EQ(TheRun.NonzeroFreqCount, 51);  // lines after the 54th are not read
        EXPECT_EQ(TheRun.AnnualMetTable[1][1][1], 2.0);
        EXPECT_EQ(TheRun.AnnualMetTable[1][2][2], 2.0);
        EXPECT_EQ(TheRun.AnnualMetTable[3][4][16],
                  2.0);  // data line 16 (after the inserted comments)
        EXPECT_EQ(TheRun.AnnualMetTable[4][1][3], 2.0);  // data line 19
        EXPECT_EQ(TheRun.AnnualMetTable[4][3][5], 2.0);  // data line 21
        EXPECT_EQ(TheRun.AnnualMetTable[9][5][1], 0.5);
        EXPECT_EQ(TheRun.AnnualMetTable[9][6][16], 1.5);  // the 54th line is stored too
        EXPECT_EQ(TheRun.AnnualMetTable[9][6][15], 0.0);
        // After the read, the run's separator is ',' even when the file was read with '.'.
        EXPECT_EQ(RunDecimalSeparator, ',');
    }
}

TEST(MetFiles, AnnualFieldsPerLine) {
    // 12 fields: sectors 13..16 read as 0; fields after the 16th are ignored.
    std::vector<std::string> lines(54, ZeroRow());
    // A line with only 12 fields leaves sectors 13 to 16 at 0.
    lines[0] = "1 2 3 4 5 6 7 8 9 10 11 12";
    // Tabs and repeated blanks both separate fields, and fields 17 and 18 are dropped.
    lines[1] = "\t1  2\t3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18";
    // A quoted field, a field that starts with the separator, and exponents in either case are all
    // accepted, as the values checked below show.
    lines[2] = "\"5\" ,25 1e1 2,5E-1";
    Outcome o = ReadAnnual("fields", lines, ',');
    ASSERT_EQ(o.code, 0) << o.error;
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(TheRun.AnnualMetTable[1][1][k], k);
    for (int k = 13; k <= 16; ++k) EXPECT_EQ(TheRun.AnnualMetTable[1][1][k], 0.0);
    for (int k = 1; k <= 16; ++k) EXPECT_EQ(TheRun.AnnualMetTable[1][2][k], k);
    EXPECT_EQ(TheRun.AnnualMetTable[1][3][1], 5.0);
    EXPECT_EQ(TheRun.AnnualMetTable[1][3][2], 0.25);
    EXPECT_EQ(TheRun.AnnualMetTable[1][3][3], 10.0);
    EXPECT_EQ(TheRun.AnnualMetTable[1][3][4], 0.25);
    // 12 + 16 + 4 = 32 non-zero sectors. The sum is 78 + 136 + 15.5 = 229.5, which the notice
    // prints even though it is not 100.
    EXPECT_EQ(TheRun.NonzeroFreqCount, 32);
    EXPECT_EQ(o.out, "  Tájékoztatásul:  az éves meteorológiai adatok összege 229,5%  ");
}

TEST(MetFiles, AnnualMissingLines) {
    struct Case {
        int lines;
        std::string message;
    };
    // The missing count is 54 minus the data lines found, for example 50 gives 4; each case ends
    // with code 1.
    for (const Case& c : {Case{50, "Hiányzik 4 adatsor a meteorológia fájlból!\r\n"},
                          Case{0, "Hiányzik 54 adatsor a meteorológia fájlból!\r\n"},
                          Case{53, "Hiányzik 1 adatsor a meteorológia fájlból!\r\n"}}) {
        Outcome o = ReadAnnual("missing" + std::to_string(c.lines),
                               std::vector<std::string>(c.lines, ZeroRow()), ',');
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.out, c.message);
        EXPECT_EQ(RunDecimalSeparator, ',');
    }
}

TEST(MetFiles, AnnualNumbersFollowTheInputGrammar) {
    struct Case {
        std::string field;  // written in the 7th field of the 3rd line of wind class 2
        char sep;
        std::string converted;
    };
    const Case cases[] = {
        {"12,5", '.', "012,5"}, {"1.5", ',', "01.5"}, {"-5", ',', "0-5"},   {"+5", ',', "0+5"},
        {"0x1A", ',', "00x1A"}, {"inf", ',', "0inf"}, {"nan", ',', "0nan"}, {"1e", ',', "01e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::vector<std::string> lines(54, ZeroRow());
        std::vector<std::string> f(16, "0");
        f[6] = c.field;
        lines[8] = Row(f);
        Outcome o = ReadAnnual("grammar", lines, c.sep);
        // The message quotes the field with a 0 put in front, the form the reader converts, which
        // is how ",25" reads as 0.25. Signs, hex, inf, nan, a bare exponent and the wrong
        // separator are all refused with code 3 and no notice.
        EXPECT_EQ(o.code, 3);
        EXPECT_EQ(o.error, "meteorologia: szelkat=2 stab=3 irany=7 : '" + c.converted +
                               "' is not a valid floating point value");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(RunDecimalSeparator, ',');
    }
}

TEST(MetFiles, AnnualNoticeLeftOutInRowRangeRuns) {
    ResetRunState();
    const std::string path = WriteMet("rowrange", Annual100(','));
    // RowRangeRun leaves out the sum notice, but the table is still filled.
    TheRun.RowRangeRun = true;
    Outcome o = CapturedOutcome([&] { ReadAnnualMet(path, ','); });
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(TheRun.AnnualMetTable[9][6][16], 1.5);
}

TEST(MetFiles, AnnualOverflowingSumIsAnError) {
    std::vector<std::string> lines(54, ZeroRow());
    // 1e308 + 1e308 overflows the running sum at the second field of the first line, which the
    // error names as class 1, stability 1, direction 2.
    lines[0] = "1e308 1e308";
    Outcome o = ReadAnnual("overflow", lines, ',');
    EXPECT_EQ(o.code, 3);
    EXPECT_EQ(o.error, "meteorologia: szelkat=1 stab=1 irany=2 : Floating point overflow");
}

TEST(MetFiles, ImpactSituations) {
    // Comment and blank lines are skipped, so "fejléc 1" and "fejléc;2" are the two header lines.
    // The comment between the data lines is skipped too.
    const std::vector<std::string> lines = {
        "# hatástávolság",
        "fejléc 1",
        "",
        "fejléc;2",
        "45;3,5;10;0,25;15;0,1;sik",
        "\t \"180;  2 ;12,5;0,3;;1e-1; Domb",
        "# közbenső megjegyzés",
        "270;1;10;0,4;0;0,5;HEGY ",
    };
    Outcome o = ReadImpact("impact3", lines, ',');
    ASSERT_EQ(o.code, 0) << o.error;
    EXPECT_EQ(o.out, "  Tájékoztatásul:  a szélirányok száma 3db   ");
    EXPECT_EQ(TheRun.MetCaseCount, 3);
    // The stored direction is 90 minus the file's: 45 stays 45, 180 becomes -90 and 270 becomes
    // -180.
    EXPECT_EQ(TheRun.MetCases[1].elirany, 45.0);
    EXPECT_EQ(TheRun.MetCases[1].szelsebes, 3.5);
    EXPECT_EQ(TheRun.MetCases[1].szelmag, 10.0);
    EXPECT_EQ(TheRun.MetCases[1].stabertek, 0.25);
    EXPECT_EQ(TheRun.MetCases[1].khom, 15.0);
    EXPECT_EQ(TheRun.MetCases[1].erdesseg, 0.1);
    EXPECT_EQ(TheRun.MetCases[1].dombzat, "sik");
    EXPECT_EQ(TheRun.MetCases[2].elirany, -90.0);
    EXPECT_EQ(TheRun.MetCases[2].szelsebes, 2.0);  // blanks before ";" stay in the field
    // The second line's leading tab, blank and quote are dropped before its first field, as
    // TakeField does.
    EXPECT_EQ(TheRun.MetCases[2].szelmag, 12.5);
    EXPECT_EQ(TheRun.MetCases[2].khom, 0.0);  // an empty field is 0
    EXPECT_EQ(TheRun.MetCases[2].erdesseg, 0.1);
    EXPECT_EQ(TheRun.MetCases[2].dombzat, "domb");  // leading blank removed, case lowered
    EXPECT_EQ(TheRun.MetCases[3].elirany, -180.0);
    EXPECT_EQ(TheRun.MetCases[3].dombzat, "hegy ");  // a trailing blank stays
    EXPECT_EQ(TheRun.MetCases[0].szelsebes, 0.0);    // row 0 belongs to the input file
    EXPECT_EQ(RunDecimalSeparator, ',');

    // A second read as a row-range run prints no notice but still counts the same three
    // situations.
    ResetRunState();
    TheRun.RowRangeRun = true;
    const std::string path = WriteMet("impact3_rows", lines);
    o = CapturedOutcome([&] { ReadImpactMet(path, ','); });
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(TheRun.MetCaseCount, 3);
}

TEST(MetFiles, ImpactCountLimits) {
    // This message is used for 0 and 1 situations and for a file of header lines only.
    const std::string fewer =
        "  2-nél kevesebb szélirányra nincs értelme külön irányonkénti hatásterületet "
        "meghatározni,\r\n"
        "          egy adatsor esetén elegendő a bemeneti fájlban definiálni az értékeket.\r\n";
    struct Case {
        int situations;
        int code;
        std::string out;
    };
    // Counts from 2 to 16 are accepted. Fewer than 2 or more than 16 end with code 1 and a console
    // message, not an error.
    const Case cases[] = {
        {0, 1, fewer},
        {1, 1, fewer},
        {2, 0, "  Tájékoztatásul:  a szélirányok száma 2db   "},
        {16, 0, "  Tájékoztatásul:  a szélirányok száma 16db   "},
        {17, 1,
         "Maximum 16 szélirány adatsora lehet a hatástávolság meteorológia fájlnak, kérem "
         "javítsa!\r\n"},
        {40, 1,
         "Maximum 16 szélirány adatsora lehet a hatástávolság meteorológia fájlnak, kérem "
         "javítsa!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situations);
        Outcome o = ReadImpact("count", ImpactFile(c.situations), ',');
        EXPECT_EQ(o.code, c.code) << o.error;
        EXPECT_EQ(o.out, c.out);
        if (c.code == 0) {
            EXPECT_EQ(TheRun.MetCaseCount, c.situations);
            // The last situation's direction is 10k, so it is stored as 90 - 10k; for example 16
            // situations give -70.
            EXPECT_EQ(TheRun.MetCases[c.situations].elirany, 90.0 - c.situations * 10);
        }
    }
    // Only header lines: nothing to count either.
    Outcome o = ReadImpact("headers_only", {"a"}, ',');
    // The single line is taken as a header, which leaves zero situations.
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, fewer);
}

TEST(MetFiles, ImpactReadErrorsNameTheLine) {
    struct Case {
        std::string line;
        char sep;
        std::string error;
    };
    // The cases are a sign, a comma value read with '.', a hex direction, inf, and a tab before
    // ';'. The tab stays in the field and makes it invalid.
    const Case cases[] = {
        {"90;3;10;0,3;-5;0,1;sik", ',',
         "hatástáv. meteorológia: sorszam=4 : '0-5' is not a valid floating point value"},
        {"90;3;10;0,3;5;0,1;sik", '.',
         "hatástáv. meteorológia: sorszam=4 : '00,3' is not a valid floating point value"},
        {"0x5A;3;10;0.3;5;0.1;sik", '.',
         "hatástáv. meteorológia: sorszam=4 : '00x5A' is not a valid floating point value"},
        {"90;inf;10;0.3;5;0.1;sik", '.',
         "hatástáv. meteorológia: sorszam=4 : '0inf' is not a valid floating point value"},
        {"90;3\t;10;0,3;5;0,1;sik", ',',
         "hatástáv. meteorológia: sorszam=4 : '03\t' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> lines = ImpactFile(0);
        lines.push_back(c.sep == '.' ? "10;3;10;0.3;5;0.1;sik" : "10;3;10;0,3;5;0,1;sik");
        lines.push_back(c.line);
        Outcome o = ReadImpact("errors", lines, c.sep);
        EXPECT_EQ(o.code, 3);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(RunDecimalSeparator, ',');
    }
}

TEST(MetFiles, TakeFieldCutsAtSemicolons) {
    struct Case {
        std::string rest;
        std::string field;
        std::string after;
    };
    // TakeField drops leading blanks, tabs and one quote, returns the text up to the first ';',
    // and leaves what follows in rest; with no ';' the rest is empty. Only the leading quote goes,
    // so "q\"" keeps its closing quote, and blanks at the front of the rest stay there for the
    // next call.
    const Case cases[] = {
        {"a;b", "a", "b"}, {" \t\"a b ;c", "a b ", "c"}, {"abc", "abc", ""},    {";x", "", "x"},
        {"", "", ""},      {"\"q\";r", "q\"", "r"},      {"  ;  ;", "", "  ;"},
    };
    for (const Case& c : cases) {
        std::string rest = c.rest;
        EXPECT_EQ(TakeField(rest), c.field) << c.rest;
        EXPECT_EQ(rest, c.after) << c.rest;
    }
}

TEST(MetFiles, Windows1250TerrainWord) {
    ResetRunState();
    const std::string dir = ScratchDir("metfiles_cp1250");
    // The terrain words are in single non-ASCII bytes, on lines ending in CR LF and in a bare LF.
    // They come back converted to the expected text and lowered.
    WriteFileBytes(dir + "/h.txt",
                   "h1\r\nh2\r\n0;1;10;0,3;5;0,1;S\xCDK\r\n90;1;10;0,3;5;0,1;\xC1rt\xC9r\n");
    Outcome o = CapturedOutcome([&] { ReadImpactMet(dir + "/h.txt", ','); });
    ASSERT_EQ(o.code, 0) << o.error;
    EXPECT_EQ(TheRun.MetCases[1].dombzat, "sík");
    EXPECT_EQ(TheRun.MetCases[2].dombzat, "ártér");
}

// ---- through the built plumcore ----

namespace {

// The project lacks its MET line. RunWithMet appends it last, so its echo follows kAnnualEcho.
const std::vector<std::string> kAnnualProject = {"PRN Teszt",
                                                 "LSZ NO2",
                                                 "POF K1 650000 240000 20 0,5 5000 120 gaz 8760 10",
                                                 "KHM 15",
                                                 "DOM sik",
                                                 "FER 0,5",
                                                 "REC 100 100 10 10 2"};
// Each project line is echoed with its command and "-> OK", and the point source shows as POF#0.
const std::string kAnnualEcho =
    "proj.inp fájl feldolgozása\r\nPRN -> OK\r\nLSZ -> OK\r\nPOF#0 K1 -> OK\r\nKHM -> OK\r\n"
    "DOM -> OK\r\nFER -> OK\r\nREC -> OK\r\n";
// Output of a run that stops with code 3 ends with this block.
const std::string kErrorTail = "\r\n\r\n A program futása NEM folytatható. \r\n\r\n";

RunResult RunWithMet(const std::string& name, std::vector<std::string> project,
                     const std::string& metLine, const std::string& metFile,
                     const std::vector<std::string>& metLines, const std::string& mode) {
    const std::string dir = ScratchDir("metfiles_run_" + name);
    WriteLines(dir + "/" + metFile, metLines);
    project.push_back(metLine);
    WriteLines(dir + "/proj.inp", project);
    return RunPlumcore({dir + "/proj.inp", "NO2", mode});
}

}  // namespace

TEST(MetFilesRun, AnnualFileMessagesByteExact) {
    std::vector<std::string> bad(54, ZeroRow());
    std::vector<std::string> f(16, "0");
    f[6] = "1.5";
    bad[8] = Row(f);
    struct Case {
        std::string name, metLine;
        std::vector<std::string> lines;
        int code;
        std::string out;  // after the echo of the project lines
        bool whole;       // the output ends there
    };
    const Case cases[] = {
        {"ok", "MET met.txt", Annual100(','), 0,
         "MET ->   Tájékoztatásul:  az éves meteorológiai adatok összege 100,0%  OK\r\n"
         "Éves receptorháló számításhoz minden adat rendelkezésre áll. OK\r\n",
         false},
        {"point", "MET met.txt .", Annual100('.'), 0,
         "MET ->   Tájékoztatásul:  az éves meteorológiai adatok összege 100.0%  OK\r\n", false},
        {"fifty", "MET met.txt", Annual100(',', 50), 1,
         "MET -> Hiányzik 4 adatsor a meteorológia fájlból!\r\n", true},
        {"badfield", "MET met.txt", bad, 3,
         "MET -> \r\n parancs=MET : meteorologia: szelkat=2 stab=3 irany=7 : '01.5' is not a "
         "valid floating point value" +
             kErrorTail,
         true},
        {"commas_with_point", "MET met.txt .", Annual100(','), 3,
         "MET -> \r\n parancs=MET : meteorologia: szelkat=9 stab=5 irany=1 : '00,5' is not a "
         "valid floating point value" +
             kErrorTail,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = RunWithMet(c.name, kAnnualProject, c.metLine, "met.txt", c.lines, "eves");
        const std::string expected = kAnnualEcho + c.out;
        if (c.whole) {
            EXPECT_EQ(r.exitCode, c.code);
            EXPECT_EQ(r.out, expected);
        } else {
            // Runs that read the file go on to compute, so only the start of their output is
            // compared; rfind(expected, 0) == 0 means r.out begins with expected.
            EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
        }
    }
}

TEST(MetFilesRun, ImpactFileMessagesByteExact) {
    const std::vector<std::string> project = {"PRN Teszt", "LSZ NO2", "KHE 100", "HSZ 10",
                                              "POF K1 650000 240000 20 0,5 5000 120 gaz 8760 10"};
    const std::string echo =
        "proj.inp fájl feldolgozása\r\nPRN -> OK\r\nLSZ -> OK\r\nKHE -> OK\r\nHSZ -> OK\r\n"
        "POF#0 K1 -> OK\r\n";
    std::vector<std::string> bad = ImpactFile(2);
    bad.push_back("30;3;10;0,3;15;0,1;sik;");
    bad.push_back("40;3;10;0,3;;-0,1;sik");
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        int code;
        std::string out;
        bool whole;
    };
    const Case cases[] = {
        {"three", ImpactFile(3), 0,
         "HMT ->   Tájékoztatásul:  a szélirányok száma 3db   OK\r\n"
         "Több irányú hatástávolság számításhoz minden adat rendelkezésre áll. OK\r\n",
         false},
        {"one", ImpactFile(1), 1,
         "HMT ->   2-nél kevesebb szélirányra nincs értelme külön irányonkénti hatásterületet "
         "meghatározni,\r\n          egy adatsor esetén elegendő a bemeneti fájlban definiálni az "
         "értékeket.\r\n",
         true},
        {"seventeen", ImpactFile(17), 1,
         "HMT -> Maximum 16 szélirány adatsora lehet a hatástávolság meteorológia fájlnak, kérem "
         "javítsa!\r\n",
         true},
        {"bad", bad, 3,
         "HMT -> \r\n parancs=HMT : hatástáv. meteorológia: sorszam=6 : '0-0,1' is not a valid "
         "floating point value" +
             kErrorTail,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The HMT name always gets the input's folder in front, even with a folder of its own.
        const std::string dir = ScratchDir("metfiles_run_impact_" + c.name);
        // The HMT file is put in a subfolder and named with it, so the run finds it only under the
        // input's folder.
        std::filesystem::create_directories(dir + "/sub");
        WriteLines(dir + "/sub/hmt.txt", c.lines);
        std::vector<std::string> lines = project;
        lines.push_back("HMT sub/hmt.txt");
        WriteLines(dir + "/proj.inp", lines);
        // Only the hatastav mode reads the HMT file, so its messages appear right after the echo.
        const RunResult r = RunPlumcore({dir + "/proj.inp", "NO2", "hatastav"});
        if (c.whole) {
            EXPECT_EQ(r.exitCode, c.code);
            EXPECT_EQ(r.out, echo + c.out);
        } else {
            EXPECT_EQ(r.out.rfind(echo + c.out, 0), 0u) << r.out;
        }
    }
}
