/*
 * Runs the built plumcore with no arguments and with two arguments, and checks that each run exits
 * with code 1 and prints the usage text after a leading CR LF.
 */
#include <gtest/gtest.h>

#include "testutil.h"

TEST(CommandLine, TooFewArgumentsPrintUsageAndExit1) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"a.inp", "NO2"}}) {
        RunResult r = RunPlumcore(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out.rfind("\r\nHasználat: ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("plumcore  bemeneti_fájlnév  szennyező_neve  átlagolási_idő(oras/perc/eves)  [hány_perc]\r\n\r\n"), std::string::npos) << r.out;
    }
}
