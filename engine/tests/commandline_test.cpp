// The command line of plumcore: arguments, naming, units and exit codes,
// through the built program where the console text matters.
#include <gtest/gtest.h>

#include "run/enginemain.h"
#include "base/errors.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

// The fixed closing text of every fatal error block: CRLF line ends and blank lines around the
// closing sentence. ErrorBlocksAreByteExact appends it to each expected message, so any change in
// spacing or line ends fails there.
const std::string kErrorTail = "\r\n\r\n A program futása NEM folytatható. \r\n\r\n";

// Writes an input file into dir and returns its path. The error and name tests run against it so
// that the arguments, not a missing input file, decide where the run stops.
std::string MinimalProject(const std::string& dir) {
    const std::string path = dir + "/telep.inp";
    WriteLines(path, {"PRN Teszt", "LSZ NO2 PM2.5 bűz", "KHE 100 50 1", "HSZ 10 10 0",
                      "POF K1 650000 240000 20 0,5 5000 120 gaz 8760 100 10 5", "SZS 3 10",
                      "ELI 90", "KHM 15", "STE 0,3", "DOM sik", "FER 0,5"});
    return path;
}

}  // namespace

// Each row gives the arguments (input, pollutant, mode, optional fourth) and the run values
// ApplyArguments must set. "NO2*" and "NO2*x" both give pollutant "NO2" with DailyAveraging on, so
// the star and anything after it are cut from the name. A "teszt" ending sets TimingRun and is
// dropped from the mode. With "perc", the fourth argument becomes Minutes.
TEST(CommandLine, ArgumentsSetTheRunValues) {
    // from, to and steps are checked only when rowRange is set. suffix is always checked and is
    // empty without a row range.
    struct Case {
        std::vector<std::string> args;
        std::string pollutant;
        bool daily;
        std::string mode;
        bool timing;
        int minutes;
        bool rowRange;
        int from, to, steps;
        std::string suffix;
    };
    // Steps follow (to - from) / 20, raised to at least 5. "0-119" gives 119 / 20 = 5 and "0-120"
    // gives 6; "0-300" gives 15; "0-9" gives 0, raised to 5. A range is taken only with oras or
    // eves and no timing run. With "orasteszt", "hatastav" or a fifth argument it leaves
    // RowRangeRun off and the suffix empty.
    const Case cases[] = {
        {{"a.inp", "NO2", "oras"}, "NO2", false, "oras", false, 0, false, 0, 0, 0, ""},
        {{"a.inp", "NO2*", "hatastav"}, "NO2", true, "hatastav", false, 0, false, 0, 0, 0, ""},
        {{"a.inp", "NO2*x", "oras"}, "NO2", true, "oras", false, 0, false, 0, 0, 0, ""},
        {{"a.inp", "NO2", "perc"}, "NO2", false, "perc", false, 0, false, 0, 0, 0, ""},
        {{"a.inp", "NO2", "perc", "30"}, "NO2", false, "perc", false, 30, false, 0, 0, 0, ""},
        {{"a.inp", "NO2", "percteszt", "10"}, "NO2", false, "perc", true, 10, false, 0, 0, 0, ""},
        {{"a.inp", "NO2", "oras", "0-9"}, "NO2", false, "oras", false, 0, true, 0, 9, 5, "_0-9"},
        {{"a.inp", "NO2", "eves", "0-300"},
         "NO2",
         false,
         "eves",
         false,
         0,
         true,
         0,
         300,
         15,
         "_0-300"},
        // Twenty rows a progress step, never fewer than five steps: 4 is raised.
        {{"a.inp", "NO2", "oras", "5-85"}, "NO2", false, "oras", false, 0, true, 5, 85, 5, "_5-85"},
        {{"a.inp", "NO2", "oras", "0-119"},
         "NO2",
         false,
         "oras",
         false,
         0,
         true,
         0,
         119,
         5,
         "_0-119"},
        {{"a.inp", "NO2", "oras", "0-120"},
         "NO2",
         false,
         "oras",
         false,
         0,
         true,
         0,
         120,
         6,
         "_0-120"},
        {{"a.inp", "NO2", "orasteszt", "0-9"}, "NO2", false, "oras", true, 0, false, 0, 0, 0, ""},
        {{"a.inp", "NO2", "hatastav", "0-9"},
         "NO2",
         false,
         "hatastav",
         false,
         0,
         false,
         0,
         0,
         0,
         ""},
        {{"a.inp", "NO2", "oras", "0-9", "x"}, "NO2", false, "oras", false, 0, false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        // ApplyArguments writes into the shared TheRun. Without the reset, a value left by an
        // earlier row could make the next row pass or fail.
        ResetRunState();
        ApplyArguments(c.args);
        SCOPED_TRACE(c.args[2] + (c.args.size() > 3 ? " " + c.args[3] : std::string()));
        EXPECT_EQ(TheRun.PollutantArg, c.pollutant);
        EXPECT_EQ(TheRun.DailyAveraging, c.daily);
        // The mode is compared by its text, which matches the command-line word without its
        // "teszt" ending.
        EXPECT_EQ(AveragingText(TheRun.AveragingMode), c.mode);
        EXPECT_EQ(TheRun.TimingRun, c.timing);
        EXPECT_EQ(TheRun.Minutes, c.minutes);
        EXPECT_EQ(TheRun.RowRangeRun, c.rowRange);
        if (c.rowRange) {
            EXPECT_EQ(TheRun.RowFrom, c.from);
            EXPECT_EQ(TheRun.RowTo, c.to);
            EXPECT_EQ(TheRun.ProgressSteps, c.steps);
        }
        EXPECT_EQ(TheRun.RowRangeSuffix, c.suffix);
    }
}

// ApplyArguments must throw EngineError with exactly this text. The mode must match in lower case,
// with "teszt" at most once and nothing after it, not even a space. For a row range, a fourth
// argument not in "a-b" form reports an empty quoted value: "12", "-5" and "3-" alike.
TEST(CommandLine, BadFourthArgumentOrModeIsAnError) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {{"a", "NO2", "ORAS"}, "HIBA: nem értelmezhető az átlagolási idő."},
        // The impact distances have no timing run; "teszt" alone names no mode.
        {{"a", "NO2", "hatastavteszt"}, "HIBA: nem értelmezhető az átlagolási idő."},
        {{"a", "NO2", "teszt"}, "HIBA: nem értelmezhető az átlagolási idő."},
        {{"a", "NO2", "orastesztteszt"}, "HIBA: nem értelmezhető az átlagolási idő."},
        {{"a", "NO2", "orasteszt "}, "HIBA: nem értelmezhető az átlagolási idő."},
        {{"a", "NO2", "perc", "abc"}, "'abc' is not a valid integer value"},
        {{"a", "NO2", "oras", "12"}, "'' is not a valid integer value"},
        {{"a", "NO2", "oras", "-5"}, "'' is not a valid integer value"},
        {{"a", "NO2", "eves", "3-"}, "'' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        ResetRunState();
        try {
            ApplyArguments(c.args);
            // ADD_FAILURE rather than FAIL, so a row that is wrongly accepted does not stop the
            // remaining rows from being checked.
            ADD_FAILURE() << "accepted " << c.args[2];
        } catch (const EngineError& e) {
            EXPECT_EQ(e.what(), c.text);
        }
    }
}

// Only the extension of the file name is removed; dots in a directory ("/a.b/") or earlier in the
// stem ("x.y") stay. The row-range suffix brings its own underscore.
TEST(CommandLine, OutputBaseDropsOnlyTheFileExtension) {
    EXPECT_EQ(MakeOutputBase("/proj/telep.inp", "NO2", "oras", ""), "/proj/telep_NO2_oras");
    EXPECT_EQ(MakeOutputBase("/proj/telep.inp", "NO2", "oras", "_5-9"), "/proj/telep_NO2_oras_5-9");
    EXPECT_EQ(MakeOutputBase("telep", "NO2", "oras", ""), "telep_NO2_oras");
    EXPECT_EQ(MakeOutputBase("/a.b/telep", "PM2.5", "eves", ""), "/a.b/telep_PM2.5_eves");
    EXPECT_EQ(MakeOutputBase("/p/x.y.inp", "SO2", "hatastav", ""), "/p/x.y_SO2_hatastav");
}

// The match ignores case, also for the accented letter, and accepts "Buz" without the accent. The
// whole name must match, so "bűzös" and "SZ" are not odour pollutants.
TEST(CommandLine, OdourPollutantsInAnyCase) {
    for (const char* name : {"bűz", "BŰZ", "Buz", "szag", "SZAG"})
        EXPECT_TRUE(IsOdourPollutant(name)) << name;
    for (const char* name : {"NO2", "bűzös", "SZ"}) EXPECT_FALSE(IsOdourPollutant(name)) << name;
}

// Runs the built program and compares the exit code and the whole console text byte for byte. A
// missing file, a directory given as input, and each argument error all end with code 3 and the
// error text after CRLF and a space.
TEST(CommandLine, ErrorBlocksAreByteExact) {
    const std::string dir = ScratchDir("cmdline_errors");
    const std::string inp = MinimalProject(dir);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {{dir + "/nincs.inp", "NO2", "oras"},
         3,
         "\r\n HIBA: nem elérhető a \"" + dir + "/nincs.inp\"  bemeneti fájl." + kErrorTail},
        {{dir, "NO2", "oras"},
         3,
         "\r\n HIBA: nem elérhető a \"" + dir + "\"  bemeneti fájl." + kErrorTail},
        {{inp, "NO2", "ORAS"}, 3, "\r\n HIBA: nem értelmezhető az átlagolási idő." + kErrorTail},
        {{inp, "NO2", "perc", "abc"}, 3, "\r\n 'abc' is not a valid integer value" + kErrorTail},
        {{inp, "NO2", "oras", "12"}, 3, "\r\n '' is not a valid integer value" + kErrorTail},
    };
    for (const Case& c : cases) {
        RunResult r = RunPlumcore(c.args);
        // The console text goes with a code mismatch, so the failure shows what the program
        // printed.
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(CommandLine, PollutantNamesThatLeaveTheFolderAreRejected) {
    const std::string dir = ScratchDir("cmdline_names");
    const std::string inp = MinimalProject(dir);
    // Slashes, a backslash, "." and ".." could lead outside the folder; the tab stands for the
    // control characters. Each is refused with code 1 and a single line.
    for (const std::string& name :
         std::vector<std::string>{"../x", "a/b", "a\\b", ".", "..", std::string("a\tb")}) {
        RunResult r = RunPlumcore({inp, name, "oras"});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.out,
                  "Hibás szennyezőanyag név: \"" + name +
                      "\", a név nem tartalmazhat / \\ vagy vezérlő karaktert, kérem javítsa!\r\n")
            << name;
    }
    // A lone "*" leaves an empty name, which never selects an empty slot.
    RunResult r = RunPlumcore({inp, "*", "hatastav"});
    EXPECT_EQ(r.exitCode, 1);
    // find rather than equality, since the file's processing echo comes first in the output.
    EXPECT_NE(r.out.find("\r\nHiba: Nincs \"\" nevű szennyezőanyag a bemeneti fájlban!\r\n"),
              std::string::npos)
        << r.out;
}
