// Fuzz target: the backup index (.bdix) and data (.bckd) files of an
// interrupted run. The first byte picks the run (short-term or annual, one
// receptor level or a height range); the next 64 bytes are the index, the
// rest the data file. The input file is fixed, so an index whose digest is
// that file's digest resumes. The harness decides the resume and starts
// each level of the run as the level loop does, then checks what the run
// would continue from.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "backup/backup.h"
#include "results/console.h"
#include "enginerun.h"
#include "run/runstate.h"
#include "scratch.h"

namespace {

const std::string kInput = "PRN \"Mentés\"\r\nLSZ NO2\r\n";
constexpr int kGridRows = 3, kGridCols = 4, kPoints = 1, kSources = 3;

void SetUpRun(uint8_t choice) {
    TheRun.InputPath = ScratchFolder() + "/fuzz.inp";
    const bool annual = choice & 1;
    TheRun.AveragingMode = annual ? Averaging::Annual : Averaging::Hourly;
    TheRun.OutputBase = ScratchFolder() + "/fuzz_NO2_" + AveragingText(TheRun.AveragingMode);
    TheRun.MultiLevel = choice & 2;
    if (TheRun.MultiLevel) {
        TheRun.LevelFrom = 2;
        TheRun.LevelTo = 10;
        TheRun.LevelStep = 4;
    }
    TheRun.CurrentLevel = 2;
    TheRun.GridRows = kGridRows;
    TheRun.GridCols = kGridCols;
    TheRun.GridReceptorCount = kGridRows * kGridCols;
    TheRun.PointCount = kPoints;
    TheRun.Receptors.resize(TheRun.GridReceptorCount + kPoints);
    TheRun.Sources.resize(kSources);
    TheRun.LastSourceIndex = kSources - 1;
}

bool LevelOnTheList(int level) {
    if (!TheRun.MultiLevel) return level == TheRun.CurrentLevel;
    return level >= TheRun.LevelFrom && level <= TheRun.LevelTo &&
           (level - TheRun.LevelFrom) % TheRun.LevelStep == 0;
}

// The grid as one level starts: the saved values of a resumed level, else
// nothing.
void CheckLevelStart(const ResumePoint& p) {
    double largest = 0;
    for (int64_t k = 0; k < TheRun.GridReceptorCount; ++k) {
        const double v = TheRun.Receptors[static_cast<size_t>(k)].konc;
        if (!std::isfinite(v)) Finding("grid value not finite after loading");
        if (!p.active && v != 0) Finding("a level started afresh keeps loaded values");
        largest = std::max(largest, v);
    }
    if (TheRun.RunningMax != largest)
        Finding("running maximum differs from the grid's largest value");
    if (!p.active) return;
    if (!TheRun.ResumeRun) Finding("a level resumes although the run does not");
    if (p.source < 0 || p.source > TheRun.LastSourceIndex)
        Finding("resumed source not in the table");
    if (TheRun.AveragingMode == Averaging::Annual &&
        (p.sector < 1 || p.sector > kSectors || p.stability < 1 ||
         p.stability > kStabilityClasses || p.windclass < 1 || p.windclass > kWindClasses))
        Finding("resumed annual position out of range");
}

void StartLevel() {
    for (int64_t k = 0; k < TheRun.GridReceptorCount; ++k)
        TheRun.Receptors[static_cast<size_t>(k)].konc = 0;
    CheckLevelStart(LoadBackupForLevel());
}

void DecideAndStartLevels(const std::string& indexBytes) {
    DecideResume();
    const std::string decided = ConsoleCaptureEnd();
    ConsoleCaptureBegin();
    if (!TheRun.ResumeRun) return;
    if (decided.find("INFO: ") != std::string::npos)
        Finding("the run resumes from an index it called damaged");
    if (!LevelOnTheList(TheRun.BackupIndex.level))
        Finding("the run resumes at a level off the height list");
    if (indexBytes.size() < static_cast<size_t>(kBackupIndexSize))
        Finding("the run resumes from a short index");
    // The level loop of a height range starts at the saved level.
    if (!TheRun.MultiLevel) return StartLevel();
    for (TheRun.CurrentLevel = TheRun.BackupIndex.level; TheRun.CurrentLevel <= TheRun.LevelTo;
         TheRun.CurrentLevel += TheRun.LevelStep)
        StartLevel();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WriteScratchFile("fuzz.inp", kInput);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t indexSize = std::min<size_t>(size - 1, kBackupIndexSize);
    const std::string index(reinterpret_cast<const char*>(data + 1), indexSize);
    const std::string grid(reinterpret_cast<const char*>(data + 1 + indexSize),
                           size - 1 - indexSize);
    RunEngineStep([&] {
        SetUpRun(data[0]);
        WriteScratchFile("fuzz_NO2_" + AveragingText(TheRun.AveragingMode) + ".bdix", index);
        WriteScratchFile("fuzz_NO2_" + AveragingText(TheRun.AveragingMode) + ".bckd", grid);
        DecideAndStartLevels(index);
    });
    return 0;
}
