// The resume decision and the start of a resumed level, from backup files
// made by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "backup/backup.h"
#include "results/console.h"
#include "backup/md5.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

// Lowercases byte by byte, going through unsigned char because std::tolower is undefined for
// negative char values. It builds a digest that differs from the real one only in letter case,
// which the resume decision must still treat as a changed input.
std::string ToLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An input file "telep.v2.inp" in a folder, a 2 x 2 grid at 5 m and one
// observation point, three sources.
class Resume : public ::testing::Test {
protected:
    // The run state is reset before anything else so that no global value from an earlier test
    // leaks in. The input file is written before it is hashed, so the digest matches the file that
    // DecideResume reads.
    void SetUp() override {
        ResetRunState();
        // The folder is named after the running test, so no two tests share backup or index files.
        dir = ScratchDir(std::string("resume_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        TheRun.InputPath = dir + "/telep.v2.inp";
        WriteLines(TheRun.InputPath, {"PRN proba", "LSZ NO2"});
        digest = Md5ToHex(Md5OfFile(TheRun.InputPath));
        TheRun.OutputBase = dir + "/telep.v2_NO2_oras";
        TheRun.AveragingMode = Averaging::Hourly;
        TheRun.CurrentLevel = 5;
        TheRun.GridRows = 2;
        TheRun.GridCols = 2;
        TheRun.GridReceptorCount = 4;
        TheRun.PointCount = 1;
        // Four grid receptors (2 x 2) plus one observation point give five entries, and index 4 is
        // the point.
        TheRun.Receptors.resize(5);
        TheRun.Sources.resize(3);
        TheRun.LastSourceIndex = 2;
    }
    void TearDown() override { ResetRunState(); }
    // Returns everything DecideResume printed, so the tests can compare the exact console text.
    std::string Decide() {
        ConsoleCaptureBegin();
        DecideResume();
        return ConsoleCaptureEnd();
    }
    std::string dir, digest;
};

}  // namespace

// An empty data file is enough here, because only the index record and its digest decide. The
// message shows the input name without its folder and without ".inp", keeping the inner ".v2".
TEST_F(Resume, UnchangedInputResumesWithTheBareFileName) {
    WriteFileBytes(TheRun.OutputBase + ".bckd", "");
    WriteFileBytes(TheRun.OutputBase + ".bdix", IndexRecord(5, 1, 0, 0, 0, digest));
    EXPECT_EQ(Decide(),
              "\r\nFélbemaradt számítás, automatikus backup fájl létezik: telep.v2\r\n\r\n");
    EXPECT_TRUE(TheRun.ResumeRun);
    EXPECT_EQ(TheRun.BackupIndex.level, 5);
    EXPECT_EQ(TheRun.BackupIndex.source, 1);
}

// An absent or damaged index, or one that does not match this level or mode, prints the index
// notice before the changed-input text. Every case must leave ResumeRun false.
TEST_F(Resume, ChangedMissingOrForeignIndexStartsAfresh) {
    WriteFileBytes(TheRun.OutputBase + ".bckd", "");
    const struct {
        const char* name;
        std::string index;  // empty: no index file
        std::string out;
    } cases[] = {
        {"changed input", IndexRecord(5, 1, 0, 0, 0, "0123456789ABCDEF0123456789ABCDEF"), kChanged},
        {"digest in lower case", IndexRecord(5, 1, 0, 0, 0, ToLower(digest)), kChanged},
        {"no index", "", kIndexInfo + kChanged},
        {"index cut in its digest", IndexRecord(5, 1, 0, 0, 0, digest).substr(0, 40),
         kIndexInfo + kChanged},
        // The whole digest but not the whole record: still damaged, and its
        // fields (here a level far below the height list) are never used.
        {"index cut after its digest", IndexRecord(5, 1, 0, 0, 0, digest).substr(0, 60),
         kIndexInfo + kChanged},
        {"cut index of a foreign level", IndexRecord(INT32_MIN, 1, 0, 0, 0, digest).substr(0, 53),
         kIndexInfo + kChanged},
        {"index of another level", IndexRecord(10, 1, 0, 0, 0, digest), kIndexInfo + kChanged},
        {"index of an annual run", IndexRecord(5, 1, 3, 2, 1, digest), kIndexInfo + kChanged},
    };
    // The index is deleted on each pass, so a case with an empty record really has no file.
    // ResumeRun is set to true first, so the expectation shows that the decision cleared it.
    for (const auto& c : cases) {
        std::filesystem::remove(TheRun.OutputBase + ".bdix");
        if (!c.index.empty()) WriteFileBytes(TheRun.OutputBase + ".bdix", c.index);
        TheRun.BackupIndex = {};
        TheRun.ResumeRun = true;
        EXPECT_EQ(Decide(), c.out) << c.name;
        EXPECT_FALSE(TheRun.ResumeRun) << c.name;
    }
}

// The data file holds four little-endian doubles, 1.5, 4, 0 and 2, one for each grid receptor. The
// expected running maximum of 4 equals the largest of them. Sources 0 and 1, up to and including
// the saved source 1, are skipped, and source 2 is computed.
TEST_F(Resume, ResumedLevelLoadsTheGridAndReturnsThePosition) {
    WriteFileBytes(TheRun.OutputBase + ".bckd",
                   LeDouble(1.5) + LeDouble(4) + LeDouble(0) + LeDouble(2));
    TheRun.ResumeRun = true;
    TheRun.BackupIndex = {5, 1, 0, 0, 0, digest};
    TheRun.Receptors[4].konc = 0;
    ConsoleCaptureBegin();
    const ResumePoint p = LoadBackupForLevel();
    EXPECT_EQ(ConsoleCaptureEnd(), "");
    EXPECT_TRUE(p.active);
    EXPECT_EQ(p.source, 1);
    EXPECT_EQ(TheRun.RunningMax, 4.0);
    EXPECT_EQ(TheRun.Receptors[0].konc, 1.5);
    EXPECT_EQ(TheRun.Receptors[3].konc, 2.0);
    EXPECT_TRUE(p.Skips(0));
    EXPECT_TRUE(p.Skips(1));
    EXPECT_FALSE(p.Skips(2));

    // The next level of a multi-level run starts at its beginning.
    for (auto& r : TheRun.Receptors) r.konc = 0;
    // Level 10 differs from the saved level 5, so nothing is loaded: no skipping, the running
    // maximum is zero and the grid stays at zero.
    TheRun.CurrentLevel = 10;
    const ResumePoint next = LoadBackupForLevel();
    EXPECT_FALSE(next.active);
    EXPECT_FALSE(next.Skips(0));
    EXPECT_EQ(TheRun.RunningMax, 0.0);
    EXPECT_EQ(TheRun.Receptors[1].konc, 0.0);
}

// Three doubles are one short of the four grid receptors, which prints the data notice. Source 3
// lies past LastSourceIndex 2, which prints the index notice. Either way the level restarts from
// zero.
TEST_F(Resume, DamagedDataOrForeignSourceComputesTheLevelFromTheBeginning) {
    const struct {
        const char* name;
        std::string data;
        int source;
        std::string out;
    } cases[] = {
        {"short data file", LeDouble(1.5) + LeDouble(4) + LeDouble(3), 1, kDataInfo},
        {"source beyond the table", LeDouble(1.5) + LeDouble(4) + LeDouble(0) + LeDouble(2), 3,
         kIndexInfo},
    };
    for (const auto& c : cases) {
        WriteFileBytes(TheRun.OutputBase + ".bckd", c.data);
        TheRun.ResumeRun = true;
        TheRun.BackupIndex = {5, c.source, 0, 0, 0, digest};
        // A nonzero starting maximum makes the reset to 0 visible.
        TheRun.RunningMax = 99;
        ConsoleCaptureBegin();
        const ResumePoint p = LoadBackupForLevel();
        EXPECT_EQ(ConsoleCaptureEnd(), c.out) << c.name;
        EXPECT_FALSE(p.active) << c.name;
        EXPECT_EQ(TheRun.RunningMax, 0.0) << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(TheRun.Receptors[k].konc, 0.0) << c.name;
    }
}

// The saved annual position is source 2 with 16, 6 and 4. Skips compares i first, then l against
// 4, then m against 6, then n against 16. So (2,4,6,16) is the saved step and is skipped,
// (2,4,5,16) comes earlier and is skipped, and (2,5,1,1) comes later and is computed.
TEST_F(Resume, AnnualPositionOrder) {
    TheRun.AveragingMode = Averaging::Annual;
    TheRun.OutputBase = dir + "/telep.v2_NO2_eves";
    // 32 zero bytes are four doubles of 0.0, one for each grid receptor.
    WriteFileBytes(TheRun.OutputBase + ".bckd", std::string(32, '\0'));
    TheRun.ResumeRun = true;
    TheRun.BackupIndex = {5, 2, 16, 6, 4, digest};
    const ResumePoint p = LoadBackupForLevel();
    ASSERT_TRUE(p.active);
    const struct {
        int i, l, m, n;
        bool skipped;
    } steps[] = {
        {1, 9, 6, 16, true}, {2, 1, 1, 1, true},  {2, 4, 6, 16, true}, {2, 4, 6, 15, true},
        {2, 4, 5, 16, true}, {2, 5, 1, 1, false}, {2, 9, 1, 1, false}, {3, 1, 1, 1, false},
    };
    for (const auto& s : steps)
        EXPECT_EQ(p.Skips(s.i, s.l, s.m, s.n), s.skipped)
            << s.i << "," << s.l << "," << s.m << "," << s.n;
}

// Saves at sources 0 and 1, which are not past the resumed source 1, must leave the index
// untouched. Only source 2 rewrites it.
TEST_F(Resume, NoSaveAtOrBeforeThePositionOfAResumedLevel) {
    WriteFileBytes(TheRun.OutputBase + ".bckd", std::string(32, '\0'));
    WriteFileBytes(TheRun.OutputBase + ".bdix", IndexRecord(5, 1, 0, 0, 0, digest));
    TheRun.ResumeRun = true;
    TheRun.BackupIndex = {5, 1, 0, 0, 0, digest};
    LoadBackupForLevel();
    Autosave(5, 0);
    Autosave(5, 1);
    EXPECT_EQ(ReadFileBytes(TheRun.OutputBase + ".bdix"), IndexRecord(5, 1, 0, 0, 0, digest));
    Autosave(5, 2);
    EXPECT_EQ(ReadFileBytes(TheRun.OutputBase + ".bdix"), IndexRecord(5, 2, 0, 0, 0, digest));
}
