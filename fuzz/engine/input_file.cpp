// Fuzz target: the engine's input file with its keywords. The first byte
// picks the command line (pollutant, averaging word, fourth argument), the
// rest is the file. The harness does what plumcore does up to the
// calculation: arguments, reading and checking the file (with the
// meteorology files it names), the pollutant's units, preparing buildings
// and sources, the run report and the grid centre.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/enginemain.h"
#include "enginerun.h"
#include "base/fpcheck.h"
#include "input/inputfile.h"
#include "prepare/preparation.h"
#include "prepare/receptorgrid.h"
#include "results/runreport.h"
#include "run/runstate.h"
#include "scratch.h"

namespace {

const std::vector<std::vector<std::string>> kCommandLines = {
    {"NO2", "oras"},   {"NO2", "eves"},        {"NO2", "hatastav"},    {"NO2", "perc", "30"},
    {"PM10*", "oras"}, {"NO2", "oras", "1-3"}, {"SO2", "eves", "2-2"}, {"NO2", "orasteszt"},
    {"BŰZ", "oras"},   {"NO2", "evesteszt"},   {"PM10", "hatastav"},   {"NO2", "oras", "5-2"},
};

// Splitting a large area or wall source into elements takes time and
// memory without bound today (a fault being mended in the engine: a typo in
// one corner coordinate makes millions of elements). An input whose split
// would make more elements than this is read and checked but not prepared,
// so that the fuzzer does not stall on that one known fault.
constexpr double kMostElements = 100000;

double ElementsOfSplit(const forras& s) {
    if (s.tipus == SourceKind::Area && s.sarokszam >= 1) {
        double minx = s.sarok[1].x, maxx = minx, miny = s.sarok[1].y, maxy = miny;
        for (int k = 2; k <= s.sarokszam; ++k) {
            minx = std::min(minx, s.sarok[k].x);
            maxx = std::max(maxx, s.sarok[k].x);
            miny = std::min(miny, s.sarok[k].y);
            maxy = std::max(maxy, s.sarok[k].y);
        }
        return ((maxx - minx) / TheRun.GridStepX + 1) * ((maxy - miny) / TheRun.GridStepY + 1);
    }
    if (s.tipus == SourceKind::Wall)
        return (std::hypot(s.EOVx2 - s.EOVx1, s.EOVy2 - s.EOVy1) + 1) * (s.H_eff + 1);
    return 1;
}

bool SplitTooLarge() {
    for (int i = 0; i <= TheRun.LastSourceIndex; ++i)
        if (!(ElementsOfSplit(TheRun.Sources[i]) <= kMostElements)) return true;
    return false;
}

void RunUpToTheCalculation(const std::string& inputPath, const std::vector<std::string>& line) {
    std::vector<std::string> args = {inputPath};
    args.insert(args.end(), line.begin(), line.end());
    TheRun.InputPath = inputPath;
    TheRun.MassUnit = "mg";
    TheRun.ConcUnit = "µg";
    ApplyArguments(args);
    ParseInputFile();
    CheckFloatingPoint();
    if (IsOdourPollutant(TheRun.Pollutants[TheRun.SelectedPollutant].nev))
        TheRun.MassUnit = TheRun.ConcUnit = "SZE";
    TheRun.OutputBase =
        MakeOutputBase(TheRun.InputPath, TheRun.Pollutants[TheRun.SelectedPollutant].nev,
                       AveragingText(TheRun.AveragingMode), TheRun.RowRangeSuffix);
    if (SplitTooLarge()) return;
    for (int b = 0; b <= TheRun.LastBuildingIndex; ++b) PrepareBuilding(b);
    const int inputSources = TheRun.LastSourceIndex + 1;
    for (int i = 0; i < inputSources; ++i) PrepareSource(i);
    CheckFloatingPoint();
    if (TheRun.TimingRun) return;
    if (!TheRun.RowRangeRun) WriteRunReport();
    if (TheRun.AveragingMode != Averaging::ImpactDistance) ComputeGridCentre();
    CheckFloatingPoint();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The meteorology files that the seed inputs name lie beside the input.
    for (const char* met : {"examples/telep/telep.met", "examples/telep/telep.hmt",
                            "engine/tests/data/annual/evi.met", "engine/tests/data/impact/ket.hmt",
                            "engine/tests/data/annual/egycella.met"})
        CopyIntoScratch(std::string(PLUMORA_SOURCE_DIR) + "/" + met);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<std::string>& line = kCommandLines[data[0] % kCommandLines.size()];
    const std::string path = WriteScratchFile("fuzz.inp", data + 1, size - 1);
    RunEngineStep([&] { RunUpToTheCalculation(path, line); });
    return 0;
}
