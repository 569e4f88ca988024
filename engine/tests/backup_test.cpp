// The backup files: their byte layout, damaged and short files, the safe
// replacement of the pair and the consistency of the pair when the process
// is killed while it saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "backup/backup.h"
#include "results/console.h"
#include "base/errors.h"
#include "run/runstate.h"
#include "testutil.h"

namespace {

const std::string kDigest = "0123456789ABCDEF0123456789ABCDEF";

// A 64-byte index record as the engine writes it.
// A 2 x 3 grid and one observation point; backups named in a scratch folder.
class BackupFiles : public ::testing::Test {
protected:
    // Each test starts from a reset TheRun, and TearDown resets it again, so grid sizes, modes and
    // the backup index never carry over between tests. The grid is 2 x 3, giving 6 receptors, and
    // the observation point is appended after them. That makes 7 receptors, and the point sits at
    // index 6.
    void SetUp() override {
        ResetRunState();
        // A scratch folder per test name keeps the files of one test out of every other test's
        // directory listings and checks.
        dir = ScratchDir(std::string("backup_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Autosave and AutosaveDue work from this prefix: the pair is the prefix plus ".bckd" and
        // ".bdix", and the temporary files add ".tmp".
        TheRun.OutputBase = dir + "/telep_NO2_oras";
        TheRun.AveragingMode = Averaging::Hourly;
        TheRun.GridRows = 2;
        TheRun.GridCols = 3;
        TheRun.GridReceptorCount = 6;
        TheRun.PointCount = 1;
        TheRun.Receptors.resize(7);
        // Level 2 is the level that single-level index records must carry to be accepted.
        TheRun.CurrentLevel = 2;
    }
    void TearDown() override { ResetRunState(); }
    // Only the first values.size() receptors are written, so a shorter list leaves the later
    // receptors untouched.
    void FillGrid(const std::vector<double>& values) {
        for (size_t k = 0; k < values.size(); ++k) TheRun.Receptors[k].konc = values[k];
    }
    std::string dir;
};

}  // namespace

TEST_F(BackupFiles, DataFileHoldsTheGridAsLittleEndianDoublesWithoutThePoints) {
    // The seventh value lands on the observation point, which the save must skip, so the file
    // holds 6 doubles, or 48 bytes.
    FillGrid({1.0, 2.5, 0.0, 1e-300, 3.25, 7.0, 99.0});  // the last one is the point
    SaveBackupData(dir + "/a.bckd");
    std::string expected;
    for (double v : {1.0, 2.5, 0.0, 1e-300, 3.25, 7.0}) expected += LeDouble(v);
    EXPECT_EQ(ReadFileBytes(dir + "/a.bckd"), expected);
    // Checking the first eight bytes against fixed bytes ties LeDouble itself to little-endian
    // order, so the comparison above cannot pass with a helper of the wrong byte order.
    EXPECT_EQ(expected.substr(0, 8), std::string("\0\0\0\0\0\0\xF0\x3F", 8));

    FillGrid({0, 0, 0, 0, 0, 0, 5.0});
    ConsoleCaptureBegin();
    // The load returns the largest value read, 7.0 here, and prints nothing on success.
    EXPECT_EQ(LoadBackupData(dir + "/a.bckd"), 7.0);
    EXPECT_EQ(ConsoleCaptureEnd(), "");
    EXPECT_EQ(TheRun.Receptors[3].konc, 1e-300);
    EXPECT_EQ(TheRun.Receptors[5].konc, 7.0);
    EXPECT_EQ(TheRun.Receptors[6].konc, 5.0) << "the observation point is not in the file";
}

// Six grid values of 8 bytes each give 48 bytes, and a grid with no positive value gives a maximum
// of 0.0.
TEST_F(BackupFiles, DataOfZerosGivesZeroMaximum) {
    SaveBackupData(dir + "/z.bckd");
    EXPECT_EQ(ReadFileBytes(dir + "/z.bckd").size(), 48u);
    EXPECT_EQ(LoadBackupData(dir + "/z.bckd"), 0.0);
}

TEST_F(BackupFiles, DamagedDataFilesPrintTheInfoLine) {
    const struct {
        const char* name;
        std::string bytes;  // empty name of bytes: file missing
        bool exists;
        // Receptors 0 to keptValues-1 must hold 4, 5, 6 and so on after the failed load. So a
        // damaged file still writes every value read before the bad one: one value before the NaN,
        // five before the infinity.
        int keptValues;  // values loaded before the damage
    } cases[] = {
        {"missing", "", false, 0},
        {"empty", "", true, 0},
        {"short by one value", LeDouble(4) + LeDouble(5) + LeDouble(6) + LeDouble(7) + LeDouble(8),
         true, 5},
        {"short by some bytes", LeDouble(4) + LeDouble(5) + "\1\2\3", true, 2},
        {"not a number",
         LeDouble(4) + LeDouble(std::nan("")) + LeDouble(6) + LeDouble(7) + LeDouble(8) +
             LeDouble(9),
         true, 1},
        {"infinite",
         LeDouble(4) + LeDouble(5) + LeDouble(6) + LeDouble(7) + LeDouble(8) + LeDouble(HUGE_VAL),
         true, 5},
    };
    for (const auto& c : cases) {
        // Zeroing the grid first ensures that the kept values were loaded by this case and not
        // left by the previous one.
        FillGrid({0, 0, 0, 0, 0, 0});
        const std::string path = dir + "/d.bckd";
        // Removing the file makes the "missing" case really missing and stops an earlier case's
        // bytes from being read.
        std::filesystem::remove(path);
        if (c.exists) WriteFileBytes(path, c.bytes);
        ConsoleCaptureBegin();
        // Every kind of damage gives the same result, -1.0 and the kDataInfo line, whether the
        // file is missing, empty, short, NaN or infinite.
        EXPECT_EQ(LoadBackupData(path), -1.0) << c.name;
        EXPECT_EQ(ConsoleCaptureEnd(), kDataInfo) << c.name;
        for (int k = 0; k < c.keptValues; ++k)
            EXPECT_EQ(TheRun.Receptors[k].konc, 4.0 + k) << c.name;
    }
}

TEST_F(BackupFiles, LongerDataFileIsReadUpToTheGrid) {
    std::string bytes;
    // The file holds 8 values, 0 to 7, but only the 6 grid values are read, so the maximum is 5.0.
    // Values 6 and 7 never reach the point receptor, which stays 0.0.
    for (int k = 0; k < 8; ++k) bytes += LeDouble(k);
    WriteFileBytes(dir + "/l.bckd", bytes);
    EXPECT_EQ(LoadBackupData(dir + "/l.bckd"), 5.0);
    EXPECT_EQ(TheRun.Receptors[6].konc, 0.0);
}

TEST_F(BackupFiles, IndexRecordLayout) {
    TheRun.BackupIndex = {5, 1234, 16, 6, 9, kDigest};
    SaveBackupIndex(dir + "/i.bdix");
    EXPECT_EQ(ReadFileBytes(dir + "/i.bdix"), IndexRecord(5, 1234, 16, 6, 9, kDigest));

    // Negative numbers in two's complement, a digest cut to 40 characters.
    TheRun.BackupIndex = {-3, 70000, 0, 0, 0, std::string(45, 'X')};
    // This second record carries a negative level and a digest longer than the 40-character limit.
    SaveBackupIndex(dir + "/j.bdix");
    const std::string j = ReadFileBytes(dir + "/j.bdix");
    // The size is asserted before any substr calls, so a short file stops the test instead of
    // throwing out of range.
    ASSERT_EQ(j.size(), 64u);
    // The five numbers fill bytes 0 to 19 as little-endian 32-bit values. For example, -3 is
    // 0xFFFFFFFD and 70000 is 0x00011170.
    EXPECT_EQ(j.substr(0, 8), std::string("\xFD\xFF\xFF\xFF\x70\x11\x01\x00", 8));
    // Byte 20 is the digest length: 45 characters are cut to 40, which fill bytes 21 to 60.
    EXPECT_EQ(static_cast<uint8_t>(j[20]), 40);
    EXPECT_EQ(j.substr(21, 40), std::string(40, 'X'));
    // 21 + 40 = 61, so bytes 61 to 63 are zero padding up to 64.
    EXPECT_EQ(j.substr(61), std::string(3, '\0'));
}

TEST_F(BackupFiles, IndexIsReadOnlyWhenItBelongsToThisRun) {
    const struct {
        const char* name;
        Averaging mode;
        bool multiLevel;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"short-term on the single level", Averaging::Hourly, false,
         IndexRecord(2, 3, 0, 0, 0, kDigest), true},
        {"other single level", Averaging::Hourly, false, IndexRecord(5, 3, 0, 0, 0, kDigest),
         false},
        {"level on the height list", Averaging::Minutes, true, IndexRecord(10, 3, 0, 0, 0, kDigest),
         true},
        {"level between two heights", Averaging::Minutes, true, IndexRecord(7, 3, 0, 0, 0, kDigest),
         false},
        {"level above the list", Averaging::Minutes, true, IndexRecord(15, 3, 0, 0, 0, kDigest),
         false},
        {"negative source", Averaging::Hourly, false, IndexRecord(2, -1, 0, 0, 0, kDigest), false},
        {"short-term with a sector", Averaging::Hourly, false, IndexRecord(2, 3, 4, 0, 0, kDigest),
         false},
        {"annual position", Averaging::Annual, false, IndexRecord(2, 3, 16, 6, 9, kDigest), true},
        {"annual without a sector", Averaging::Annual, false, IndexRecord(2, 3, 0, 6, 9, kDigest),
         false},
        {"annual wind class 10", Averaging::Annual, false, IndexRecord(2, 3, 1, 1, 10, kDigest),
         false},
        {"length byte over 40", Averaging::Hourly, false, IndexRecord(2, 3, 0, 0, 0, kDigest, 41),
         false},
        {"length byte 40", Averaging::Hourly, false,
         IndexRecord(2, 3, 0, 0, 0, std::string(40, 'A')), true},
    };
    for (const auto& c : cases) {
        TheRun.AveragingMode = c.mode;
        TheRun.MultiLevel = c.multiLevel;
        TheRun.LevelFrom = 0;
        TheRun.LevelTo = 10;
        TheRun.LevelStep = 5;
        // Clearing the index first lets the failure branch show that a rejected full record leaves
        // no digest behind.
        TheRun.BackupIndex = {};
        WriteFileBytes(dir + "/i.bdix", c.bytes);
        ConsoleCaptureBegin();
        EXPECT_EQ(LoadBackupIndex(dir + "/i.bdix"), c.ok) << c.name;
        EXPECT_EQ(ConsoleCaptureEnd(), c.ok ? "" : kIndexInfo) << c.name;
        // An accepted record must encode back to exactly its own 64 bytes, so no field is changed
        // while it is read.
        if (c.ok) {
            uint8_t again[64];
            EncodeBackupIndex(TheRun.BackupIndex, again);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(again), 64), c.bytes) << c.name;
        } else {
            EXPECT_EQ(TheRun.BackupIndex.digest, "") << c.name << ": nothing of it is used";
        }
    }
}

TEST_F(BackupFiles, ShortOrMissingIndexKeepsTheBytesRead) {
    // Cut inside the digest text: the fields and the first digest characters stay.
    WriteFileBytes(dir + "/s.bdix", IndexRecord(2, 7, 0, 0, 0, kDigest).substr(0, 30));
    ConsoleCaptureBegin();
    EXPECT_FALSE(LoadBackupIndex(dir + "/s.bdix"));
    EXPECT_EQ(ConsoleCaptureEnd(), kIndexInfo);
    EXPECT_EQ(TheRun.BackupIndex.source, 7);
    // The length byte still says 32, so the digest keeps that size. Only its first 9 characters
    // come from the file, which is why it differs from kDigest. Unlike a rejected full record, a
    // short one keeps what it read.
    EXPECT_EQ(TheRun.BackupIndex.digest.size(), 32u);
    EXPECT_EQ(TheRun.BackupIndex.digest.substr(0, 9), kDigest.substr(0, 9));
    EXPECT_NE(TheRun.BackupIndex.digest, kDigest);

    TheRun.BackupIndex = {};
    ConsoleCaptureBegin();
    EXPECT_FALSE(LoadBackupIndex(dir + "/none.bdix"));
    EXPECT_EQ(ConsoleCaptureEnd(), kIndexInfo);
    EXPECT_EQ(TheRun.BackupIndex.digest, "");
}

TEST_F(BackupFiles, AutosaveReplacesThePairAndLeavesNoTemporaryFile) {
    TheRun.BackupIndex.digest = kDigest;
    FillGrid({1, 2, 3, 4, 5, 6});
    TheRun.LastSaveTime = 0;
    // The first save must set LastSaveTime, which starts at 0, to a positive time.
    Autosave(2, 4);
    EXPECT_GT(TheRun.LastSaveTime, 0);
    FillGrid({10, 20, 30, 40, 50, 60});
    Autosave(2, 9);
    std::string data;
    for (double v : {10, 20, 30, 40, 50, 60}) data += LeDouble(v);
    EXPECT_EQ(ReadFileBytes(TheRun.OutputBase + ".bckd"), data);
    EXPECT_EQ(ReadFileBytes(TheRun.OutputBase + ".bdix"), IndexRecord(2, 9, 0, 0, 0, kDigest));
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    // Exactly two entries, the pair itself, show that no ".tmp" file is left after a successful
    // save.
    EXPECT_EQ(files, 2);

    TheRun.AveragingMode = Averaging::Annual;
    // In annual mode the three extra arguments appear in the record as the last three numbers.
    Autosave(2, 9, 16, 6, 4);
    EXPECT_EQ(ReadFileBytes(TheRun.OutputBase + ".bdix"), IndexRecord(2, 9, 16, 6, 4, kDigest));

    DeleteBackupFiles();
    // The second call must also remove a temporary file that a killed save left beside the prefix.
    WriteFileBytes(TheRun.OutputBase + ".bckd.tmp", "x");  // left by a killed save
    DeleteBackupFiles();
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(BackupFiles, FailedSavesNameTheirFileAndKeepTheOldPair) {
    TheRun.BackupIndex.digest = kDigest;
    FillGrid({1, 2, 3, 4, 5, 6});
    Autosave(2, 4);
    const std::string oldData = ReadFileBytes(TheRun.OutputBase + ".bckd");
    const std::string oldIndex = ReadFileBytes(TheRun.OutputBase + ".bdix");

    const struct {
        std::string blocked;  // a folder where the temporary file should go
        std::string text;
    } cases[] = {
        {TheRun.OutputBase + ".bckd.tmp", "HIBA: sor-##1: Cannot create file \"" +
                                              TheRun.OutputBase + ".bckd.tmp\". Is a directory"},
        {TheRun.OutputBase + ".bdix.tmp", "HIBA: sor-##3: Cannot create file \"" +
                                              TheRun.OutputBase + ".bdix.tmp\". Is a directory"},
    };
    for (const auto& c : cases) {
        // A directory at the temporary path makes creating that file fail. Blocking ".bdix.tmp"
        // comes after the data temporary could be written. The check on ".bckd" then shows that
        // the data file is still not replaced when the index temporary fails.
        std::filesystem::create_directory(c.blocked);
        FillGrid({9, 9, 9, 9, 9, 9});
        try {
            Autosave(2, 5);
            ADD_FAILURE() << "no error for " << c.blocked;
        } catch (const EngineError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_EQ(ReadFileBytes(TheRun.OutputBase + ".bckd"), oldData);
        EXPECT_EQ(ReadFileBytes(TheRun.OutputBase + ".bdix"), oldIndex);
        // Removing the blocker lets the next case fail only at its own temporary file.
        std::filesystem::remove_all(c.blocked);
    }
}

TEST_F(BackupFiles, AutosaveDueAfterWholeMinutesOfANamedGridRun) {
    TheRun.AutosaveMinutes = 2;
    // AutosaveMinutes of 2 means a 120-second threshold, so 119.5 seconds is not due and 120.5 is
    // due.
    TheRun.LastSaveTime = Now() - 119.5;
    EXPECT_FALSE(AutosaveDue());
    TheRun.LastSaveTime = Now() - 120.5;
    EXPECT_TRUE(AutosaveDue());
    TheRun.LastSaveTime = Now() + 120.5;  // the difference counts either way
    EXPECT_TRUE(AutosaveDue());
    // An old save time that is otherwise due isolates each following condition: a timing run,
    // impact-distance averaging and an empty output prefix each block the save alone.
    TheRun.LastSaveTime = Now() - 1000;
    TheRun.TimingRun = true;
    EXPECT_FALSE(AutosaveDue());
    TheRun.TimingRun = false;
    TheRun.AveragingMode = Averaging::ImpactDistance;
    EXPECT_FALSE(AutosaveDue());
    TheRun.AveragingMode = Averaging::Hourly;
    TheRun.OutputBase.clear();
    EXPECT_FALSE(AutosaveDue());
}

// A process killed at any instant of its saves leaves either no index or an
// index whose position matches the data beside it: here every save writes
// the grid filled with its own source number.
TEST_F(BackupFiles, KilledWhileSavingLeavesAConsistentPairOrNoIndex) {
    // 100000 receptors of 8 bytes make the 800000-byte data file checked below, large enough that
    // each save takes measurable time.
    TheRun.GridRows = 200;
    TheRun.GridCols = 500;
    TheRun.GridReceptorCount = 100000;
    TheRun.Receptors.assign(100000, receptor{});
    TheRun.BackupIndex.digest = kDigest;
    // The fixed seed repeats the same 40 kill delays on every run.
    std::mt19937 random(12345);
    int pairsSeen = 0;
    for (int round = 0; round < 40; ++round) {
        // The child reports its first save; the kill then falls anywhere in
        // the cycle of the following saves (a few milliseconds each).
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child saves forever, filling the whole grid with the current source number before
        // each save, so only the kill can end it.
        if (child == 0) {
            ::close(ready[0]);
            for (int source = 0;; ++source) {
                for (auto& r : TheRun.Receptors) r.konc = source;
                Autosave(2, source);
                // The child signals only after save 0 has completed, so the kill lands during the
                // later saves.
                if (source == 0 && ::write(ready[1], "x", 1) != 1) ::_exit(1);
            }
        }
        ::close(ready[1]);
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // A random delay of 0 to 15 ms spreads the kill across several save cycles.
        const int micros = std::uniform_int_distribution<int>(0, 15000)(random);
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself";

        // Having no index is an accepted outcome. An index that is present must be whole and must
        // match its data.
        if (!FileExists(TheRun.OutputBase + ".bdix")) continue;
        const std::string index = ReadFileBytes(TheRun.OutputBase + ".bdix");
        ASSERT_EQ(index.size(), 64u) << "round " << round;
        ++pairsSeen;
        int32_t source;
        // The source number is read from bytes 4 to 7 of the index, the second field.
        std::memcpy(&source, index.data() + 4, 4);
        const std::string data = ReadFileBytes(TheRun.OutputBase + ".bckd");
        ASSERT_EQ(data.size(), 800000u) << "round " << round;
        // Every 997th double, a stride of 7976 bytes, is sampled, which is about 101 reads per
        // round. It is enough to catch data from a different save.
        for (size_t k = 0; k < data.size(); k += 8 * 997) {
            double v;
            std::memcpy(&v, data.data() + k, 8);
            ASSERT_EQ(v, source) << "round " << round << ": data of another save";
        }
    }
    // At least one of the 40 rounds must leave an index, or the consistency check never ran.
    EXPECT_GT(pairsSeen, 0);
}
