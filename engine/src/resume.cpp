// The resume decision, the start of a resumed level and the autosave of a
// grid transmission.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "backup.h"
#include "backupio.h"
#include "console.h"
#include "enginemain.h"
#include "errors.h"
#include "md5.h"
#include "runstate.h"

namespace {

// The position the current level resumed from. A save at or before it
// would pair the loaded grid with an earlier position and count sources
// twice after the next resume, so such a save is refused.
ResumePoint levelResume;
int levelResumeLevel = 0;

bool BeforeOrAtResumePoint(int level, int source, int sector, int stability, int windclass) {
    if (!ResumeRun || !levelResume.active || level != levelResumeLevel) return false;
    return AveragingMode == Averaging::Annual ? levelResume.Skips(source, windclass, stability, sector)
                                   : levelResume.Skips(source);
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
        throw EngineError(tag + FileErrorText("Cannot rename file", from, errno) + " -> \"" +
                          to + "\"");
}

// The input file's name without folder and extension.
std::string BareInputName() {
    std::string name = InputPath.substr(FolderOf(InputPath).size());
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

}  // namespace

void DecideResume() {
    // A damaged index may still hold the whole digest (a file cut short
    // after it); its other fields were never checked, so it is not used.
    const bool usable = LoadBackupIndex(BackupIndexPath());
    if (usable && BackupIndex.digest == Md5ToHex(Md5OfFile(InputPath))) {
        OutLn();
        OutLn("Félbemaradt számítás, automatikus backup fájl létezik: " + BareInputName());
        OutLn();
        ResumeRun = true;
    } else {
        OutLn();
        OutLn("Félbemaradt egy számítás, de a bemeneti fájl azóta megváltozott,");
        OutLn(" így a részeredmények nem lesznek figyelembe véve!");
        OutLn();
        ResumeRun = false;
    }
    OutFlush();
}

ResumePoint LoadBackupForLevel() {
    levelResume = ResumePoint{};
    levelResumeLevel = CurrentLevel;
    RunningMax = 0;
    if (!ResumeRun || BackupIndex.level != CurrentLevel) return levelResume;

    // The sources are prepared only after the resume decision: the source
    // of the index can be checked against the whole table only now.
    if (BackupIndex.source > LastSourceIndex) {
        PrintIndexDamaged();
        OutFlush();
        return levelResume;
    }
    const double largest = LoadBackupData(BackupDataPath());
    if (largest < 0) {
        // Damaged data: the level is computed from the beginning.
        const auto grid = static_cast<size_t>(std::min<int64_t>(
            static_cast<int64_t>(GridRows) * GridCols, static_cast<int64_t>(Receptors.size())));
        for (size_t k = 0; k < grid; ++k) Receptors[k].konc = 0;
        OutFlush();
        return levelResume;
    }
    RunningMax = largest;
    levelResume.active = true;
    levelResume.source = BackupIndex.source;
    if (AveragingMode == Averaging::Annual) {
        levelResume.windclass = BackupIndex.windclass;
        levelResume.stability = BackupIndex.stability;
        levelResume.sector = BackupIndex.sector;
    }
    return levelResume;
}

bool AutosaveDue() {
    // Without a run name (a transmission driven on its own) there is nothing
    // that could be resumed.
    if (TimingRun || AveragingMode == Averaging::ImpactDistance || OutputBase.empty()) return false;
    return MinutesBetween(Now(), LastSaveTime) >= AutosaveMinutes;
}

void Autosave(int level, int source, int sector, int stability, int windclass) {
    if (BeforeOrAtResumePoint(level, source, sector, stability, windclass)) return;

    const std::string data = BackupDataPath();
    const std::string index = BackupIndexPath();
    SaveBackupData(TempPath(data));
    BackupIndex.level = level;
    BackupIndex.source = source;
    BackupIndex.sector = sector;
    BackupIndex.stability = stability;
    BackupIndex.windclass = windclass;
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
    LastSaveTime = Now();
}

void DeleteBackupFiles() {
    for (const std::string& path : {BackupDataPath(), BackupIndexPath()}) {
        std::remove(path.c_str());
        std::remove(TempPath(path).c_str());
    }
}
