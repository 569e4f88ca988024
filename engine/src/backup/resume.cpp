// The resume decision, the start of a resumed level and the autosave of a
// grid transmission.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "backup/backup.h"
#include "backup/backupio.h"
#include "results/console.h"
#include "run/enginemain.h"
#include "base/errors.h"
#include "backup/md5.h"
#include "run/runstate.h"

namespace {

bool BeforeOrAtResumePoint(int level, int source, int sector, int stability, int windclass) {
    const ResumePoint& resume = TheRun.LevelResume;
    if (!TheRun.ResumeRun || !resume.active || level != TheRun.LevelResumeLevel) return false;
    return TheRun.AveragingMode == Averaging::Annual
               ? resume.Skips(source, windclass, stability, sector)
               : resume.Skips(source);
}

std::string TempPath(const std::string& path) { return path + ".tmp"; }

// Makes renames and removals in the folder durable in their order.
void SyncFolderOf(const std::string& path) {
    std::string folder = FolderOf(path);
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // not every file system can; the order then rests on the kernel
    ::close(fd);
}

void RenameInto(const std::string& from, const std::string& to, const char* tag) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw EngineError(tag + FileErrorText("Cannot rename file", from, errno) + " -> \"" + to +
                          "\"");
}

// The input file's name without folder and extension.
std::string BareInputName() {
    std::string name = TheRun.InputPath.substr(FolderOf(TheRun.InputPath).size());
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

}  // namespace

void DecideResume() {
    // A damaged index may still hold the whole digest (a file cut short
    // after it); its other fields were never checked, so it is not used.
    const bool usable = LoadBackupIndex(BackupIndexPath());
    if (usable && TheRun.BackupIndex.digest == Md5ToHex(Md5OfFile(TheRun.InputPath))) {
        OutLn();
        OutLn("Félbemaradt számítás, automatikus backup fájl létezik: " + BareInputName());
        OutLn();
        TheRun.ResumeRun = true;
    } else {
        OutLn();
        OutLn("Félbemaradt egy számítás, de a bemeneti fájl azóta megváltozott,");
        OutLn(" így a részeredmények nem lesznek figyelembe véve!");
        OutLn();
        TheRun.ResumeRun = false;
    }
    OutFlush();
}

ResumePoint LoadBackupForLevel() {
    TheRun.LevelResume = ResumePoint{};
    TheRun.LevelResumeLevel = TheRun.CurrentLevel;
    TheRun.RunningMax = 0;
    if (!TheRun.ResumeRun || TheRun.BackupIndex.level != TheRun.CurrentLevel)
        return TheRun.LevelResume;

    // The sources are prepared only after the resume decision: the source
    // of the index can be checked against the whole table only now.
    if (TheRun.BackupIndex.source > TheRun.LastSourceIndex) {
        PrintIndexDamaged();
        OutFlush();
        return TheRun.LevelResume;
    }
    const double largest = LoadBackupData(BackupDataPath());
    if (largest < 0) {
        // Damaged data: the level is computed from the beginning.
        const auto grid = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(TheRun.GridRows) * TheRun.GridCols,
                              static_cast<int64_t>(TheRun.Receptors.size())));
        for (size_t k = 0; k < grid; ++k) TheRun.Receptors[k].konc = 0;
        OutFlush();
        return TheRun.LevelResume;
    }
    TheRun.RunningMax = largest;
    TheRun.LevelResume.active = true;
    TheRun.LevelResume.source = TheRun.BackupIndex.source;
    if (TheRun.AveragingMode == Averaging::Annual) {
        TheRun.LevelResume.windclass = TheRun.BackupIndex.windclass;
        TheRun.LevelResume.stability = TheRun.BackupIndex.stability;
        TheRun.LevelResume.sector = TheRun.BackupIndex.sector;
    }
    return TheRun.LevelResume;
}

bool AutosaveDue() {
    // Without a run name (a transmission driven on its own) there is nothing
    // that could be resumed.
    if (TheRun.TimingRun || TheRun.AveragingMode == Averaging::ImpactDistance ||
        TheRun.OutputBase.empty())
        return false;
    return MinutesBetween(Now(), TheRun.LastSaveTime) >= TheRun.AutosaveMinutes;
}

void Autosave(int level, int source, int sector, int stability, int windclass) {
    if (BeforeOrAtResumePoint(level, source, sector, stability, windclass)) return;

    const std::string data = BackupDataPath();
    const std::string index = BackupIndexPath();
    SaveBackupData(TempPath(data));
    TheRun.BackupIndex.level = level;
    TheRun.BackupIndex.source = source;
    TheRun.BackupIndex.sector = sector;
    TheRun.BackupIndex.stability = stability;
    TheRun.BackupIndex.windclass = windclass;
    SaveBackupIndex(TempPath(index));

    // Without an index the data file is never used; so the old index goes
    // first and the new one comes last.
    if (std::remove(index.c_str()) != 0 && errno != ENOENT)
        throw EngineError(std::string("HIBA: sor-##3: ") +
                          FileErrorText("Cannot delete file", index, errno));
    SyncFolderOf(index);
    RenameInto(TempPath(data), data, "HIBA: sor-##1: ");
    RenameInto(TempPath(index), index, "HIBA: sor-##3: ");
    SyncFolderOf(index);
    TheRun.LastSaveTime = Now();
}

void DeleteBackupFiles() {
    for (const std::string& path : {BackupDataPath(), BackupIndexPath()}) {
        std::remove(path.c_str());
        std::remove(TempPath(path).c_str());
    }
}
