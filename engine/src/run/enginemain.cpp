#include "run/enginemain.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "transmission/annual.h"
#include "backup/backup.h"
#include "results/console.h"
#include "base/errors.h"
#include "base/fpcheck.h"
#include "impact/impact.h"
#include "input/inputfile.h"
#include "backup/md5.h"
#include "base/numtext.h"
#include "prepare/preparation.h"
#include "base/readonlyfile.h"
#include "prepare/receptorgrid.h"
#include "results/resultfiles.h"
#include "run/runlock.h"
#include "results/runreport.h"
#include "run/runstate.h"
#include "transmission/shortterm.h"
#include "base/textcodec.h"

namespace {

void PrintUsage(const std::string& programPath) {
    OutLn();
    OutLn("Használat: " + programPath +
          "  bemeneti_fájlnév  szennyező_neve  átlagolási_idő(oras/perc/eves)  [hány_perc]");
    OutLn();
}

void PrintErrorBlock(const std::string& text, void (*line)(std::string_view) = OutLn) {
    line({});
    line(" " + text);
    line({});
    line(" A program futása NEM folytatható. ");
    line({});
}

// A pollutant name becomes part of file names beside the input: it must not
// lead out of the input's folder.
bool IsSafeFileNamePart(const std::string& name) {
    if (name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

void ParseRowRange(const std::string& arg) {
    const auto dash = arg.find('-');
    const std::string before = dash == std::string::npos ? std::string() : arg.substr(0, dash);
    const std::string after = dash == std::string::npos ? std::string() : arg.substr(dash + 1);
    TheRun.RowFrom = ParseInt(before);
    TheRun.RowTo = ParseInt(after);
    // The largest grid (extent 2147483646 m in steps of 1 m) ends with this
    // row; beyond it the row arithmetic would overflow.
    constexpr int kLastRow = 2147483646;
    if (TheRun.RowFrom > kLastRow || TheRun.RowTo < 0 || TheRun.RowTo > kLastRow)
        Reject("Hibás sortartomány: \"" + arg + "\", a sorszámok 0 és " + IntText(kLastRow) +
               " között lehetnek, kérem javítsa!");
    TheRun.RowRangeRun = true;
    TheRun.ProgressSteps = (TheRun.RowTo - TheRun.RowFrom) / 20;
    if (TheRun.ProgressSteps < 5) TheRun.ProgressSteps = 5;
    TheRun.RowRangeSuffix = "_" + arg;
}

void ComputeSourceCount() {
    TheRun.ComputingSourceCount = 0;
    for (const forras& s : TheRun.Sources) {
        if (!(s.emisszio > 0)) continue;
        const bool simple = s.tipus == SourceKind::Point || s.tipus == SourceKind::Line;
        const bool element = IsSplitKind(s.tipus) && s.id.find("@e") != std::string::npos;
        if (simple || element) ++TheRun.ComputingSourceCount;
    }
}

using Transmission = void (*)(TForrasArray&, TReceptorArray&, bool);

void LevelLoop(Transmission transmit) {
    if (!TheRun.MultiLevel) {
        TheRun.LevelSuffix.clear();
        transmit(TheRun.Sources, TheRun.Receptors, false);
        CheckFloatingPoint();
        WriteResultFiles(TheRun.AveragingMode);
        return;
    }
    // Counted in 64 bits: a step past the last level may lie beyond the
    // range of a level height.
    const int64_t first = TheRun.ResumeRun ? TheRun.BackupIndex.level : TheRun.LevelFrom;
    for (int64_t level = first; level <= TheRun.LevelTo; level += TheRun.LevelStep) {
        TheRun.CurrentLevel = static_cast<int>(level);
        TheRun.LevelSuffix = "_" + IntText(TheRun.CurrentLevel);
        transmit(TheRun.Sources, TheRun.Receptors, false);
        CheckFloatingPoint();
        WriteResultFiles(TheRun.AveragingMode);
    }
}

void PrintTimingLine() {
    OutLn(IntText(TheRun.StartTicks) + ":" + IntText(SecondsBetween(Now(), TheRun.CalcStartTime)) +
          ":" + IntText(TheRun.ComputingSourceCount));
}

void RunFlow(const std::string& programPath, const std::vector<std::string>& args) {
    // Conventions of the whole run: decimal comma on the console, units,
    // the start tick and clean floating-point flags.
    RunDecimalSeparator = ',';
    TheRun.StartTicks = TickCount();
    TheRun.MassUnit = "mg";
    TheRun.ConcUnit = "µg";
    TheRun.GridStepX = TheRun.GridStepY = 1;
    TheRun.TabStops = 1;
    ClearFloatingPointFlags();

    // The arguments: input file, pollutant, averaging mode and its option.
    if (args.size() < 3) {
        PrintUsage(programPath);
        RejectQuietly();
    }
    TheRun.InputPath = args[0];
    if (!IsExistingFile(TheRun.InputPath))
        throw EngineError("HIBA: nem elérhető a \"" + TheRun.InputPath + "\"  bemeneti fájl.");
    ApplyArguments(args);
    if (!IsSafeFileNamePart(TheRun.PollutantArg))
        Reject("Hibás szennyezőanyag név: \"" + TheRun.PollutantArg +
               "\", a név nem tartalmazhat / \\ vagy vezérlő karaktert, kérem javítsa!");

    // The input file, the units of the pollutant and the name of the
    // result files; the run then holds its lock.
    ParseInputFile();
    CheckFloatingPoint();
    const std::string& pollutant = TheRun.Pollutants[TheRun.SelectedPollutant].nev;
    if (IsOdourPollutant(pollutant)) TheRun.MassUnit = TheRun.ConcUnit = "SZE";
    TheRun.OutputBase = MakeOutputBase(TheRun.InputPath, pollutant,
                                       AveragingText(TheRun.AveragingMode), TheRun.RowRangeSuffix);
    // A timing run writes nothing and may run beside the real one.
    if (!TheRun.TimingRun) LockRun(TheRun.OutputBase);

    // Whether an interrupted run goes on, and the digest of the input that
    // its backups carry.
    TheRun.ResumeRun = false;
    if (!TheRun.TimingRun && TheRun.AveragingMode != Averaging::ImpactDistance &&
        IsExistingFile(TheRun.OutputBase + ".bckd"))
        DecideResume();
    TheRun.InputDigest = Md5ToHex(Md5OfFile(TheRun.InputPath));
    TheRun.BackupIndex.digest = TheRun.InputDigest.substr(0, 40);

    // Preparation: buildings, then the sources (plume data, emission,
    // split area and wall sources).
    for (int b = 0; b <= TheRun.LastBuildingIndex; ++b) PrepareBuilding(b);
    const int inputSources = TheRun.LastSourceIndex + 1;
    for (int i = 0; i < inputSources; ++i) PrepareSource(i);
    CheckFloatingPoint();
    ComputeSourceCount();
    TheRun.PairCounter = 0;
    TheRun.ProgressDone = 0;

    if (TheRun.TimingRun) {
        // A timing run: no report, no grid centre, no files.
        if (TheRun.AveragingMode == Averaging::Annual) {
            TransmissionAnnual(TheRun.Sources, TheRun.Receptors, false);
        } else {
            RunImpactDistances();
            TransmissionShortTerm(TheRun.Sources, TheRun.Receptors, false);
        }
        CheckFloatingPoint();
        PrintTimingLine();
        return;
    }

    // The calculation of the mode, with its report first.
    if (!TheRun.RowRangeRun) WriteRunReport();
    if (TheRun.AveragingMode != Averaging::ImpactDistance) ComputeGridCentre();
    TheRun.LastSaveTime = Now();
    const Averaging mode = TheRun.AveragingMode;
    if (mode == Averaging::Hourly || mode == Averaging::Minutes) {
        RunImpactDistances();
        CheckFloatingPoint();
        LevelLoop(TransmissionShortTerm);
    } else if (mode == Averaging::Annual) {
        LevelLoop(TransmissionAnnual);
    } else {
        RunImpactDistances();
        if (TheRun.PointCount > 0) TransmissionShortTerm(TheRun.Sources, TheRun.Receptors, false);
        CheckFloatingPoint();
        WriteResultFiles(Averaging::Hourly);
        if (TheRun.AnnualMetLoaded && TheRun.PointCount > 0) {
            TransmissionAnnual(TheRun.Sources, TheRun.Receptors, false);
            CheckFloatingPoint();
            WriteResultFiles(Averaging::Annual);
        }
    }

    // A finished run needs its backups no more.
    DeleteBackupFiles();
}

}  // namespace

void ApplyArguments(const std::vector<std::string>& args) {
    const std::string& pollutant = args[1];
    const auto star = pollutant.find('*');
    TheRun.DailyAveraging = star != std::string::npos;
    TheRun.PollutantArg = TheRun.DailyAveraging ? pollutant.substr(0, star) : pollutant;

    // A mode word with "teszt" after it asks for a timing run of that mode;
    // the impact distances have none.
    std::string_view word = args[2];
    constexpr std::string_view kTiming = "teszt";
    TheRun.TimingRun = word.size() > kTiming.size() && word.ends_with(kTiming);
    if (TheRun.TimingRun) word.remove_suffix(kTiming.size());
    const std::optional<Averaging> mode = ParseAveraging(word);
    if (!mode || (TheRun.TimingRun && *mode == Averaging::ImpactDistance))
        throw EngineError("HIBA: nem értelmezhető az átlagolási idő.");
    TheRun.AveragingMode = *mode;

    TheRun.Minutes = 0;
    TheRun.RowRangeRun = false;
    TheRun.RowRangeSuffix.clear();
    if (args.size() != 4) return;
    if (TheRun.AveragingMode == Averaging::Minutes) {
        TheRun.Minutes = ParseInt(args[3]);
    } else if ((TheRun.AveragingMode == Averaging::Hourly ||
                TheRun.AveragingMode == Averaging::Annual) &&
               !TheRun.TimingRun) {
        ParseRowRange(args[3]);
    }
}

bool IsExistingFile(const std::string& path) { return IsRegularFile(path); }

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string MakeOutputBase(const std::string& inputPath, const std::string& pollutant,
                           const std::string& mode, const std::string& rowRangeSuffix) {
    const std::string folder = FolderOf(inputPath);
    std::string name = inputPath.substr(folder.size());
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return folder + name + "_" + pollutant + "_" + mode + rowRangeSuffix;
}

bool IsOdourPollutant(const std::string& name) {
    const std::string up = UpperCase(name);
    return up == "BŰZ" || up == "BUZ" || up == "SZAG";
}

int EngineMain(const std::string& programPath, const std::vector<std::string>& args) {
    int code = 0;
    try {
        RunFlow(programPath, args);
    } catch (const RunRejected&) {
        code = 1;
    } catch (const RunFinished&) {
        code = 0;
    } catch (const EngineError& e) {
        PrintErrorBlock(e.what());
        code = 3;
    } catch (const std::bad_alloc&) {
        PrintErrorBlock("Out of memory");
        code = 3;
    } catch (const std::exception& e) {
        PrintErrorBlock(e.what());
        code = 3;
    }
    OutFlush();
    UnlockRun();
    if (const int err = ConsoleWriteError()) {
        // Whatever the run said was lost: its caller must not take it for a
        // normal end. The result files stand as they were written.
        PrintErrorBlock(std::string("HIBA: a konzolra nem lehet írni: ") + std::strerror(err),
                        ErrLn);
        code = 3;
    }
    return code;
}
