// Fuzz targets: the annual (MET) and the impact-distance (HMT) meteorology
// files. The first byte is the decimal separator that the input file's MET
// or HMT line gives; the rest is the file. Built twice, once per reader
// (READ_ANNUAL picks the annual one).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "enginerun.h"
#include "input/metfiles.h"
#include "run/runstate.h"
#include "scratch.h"

namespace {

// What a table that was read whole must hold: finite frequencies that are
// not negative (a field cannot carry a sign).
void CheckAnnualTable() {
    for (int w = 1; w <= kWindClasses; ++w)
        for (int s = 1; s <= kStabilityClasses; ++s)
            for (int n = 1; n <= kSectors; ++n) {
                const double v = TheRun.AnnualMetTable[w][s][n];
                if (!std::isfinite(v) || v < 0) Finding("annual frequency not finite or negative");
            }
    if (TheRun.NonzeroFreqCount < 0 ||
        TheRun.NonzeroFreqCount > kWindClasses * kStabilityClasses * kSectors)
        Finding("count of nonzero frequencies out of range");
}

// 2 to 16 situations, every number finite.
void CheckImpactCases() {
    if (TheRun.MetCaseCount < 2 || TheRun.MetCaseCount > kMaxImpactCases)
        Finding("situation count out of range");
    for (int k = 1; k <= TheRun.MetCaseCount; ++k) {
        const hatmetadat& m = TheRun.MetCases[k];
        for (double v : {m.elirany, m.szelsebes, m.szelmag, m.stabertek, m.khom, m.erdesseg})
            if (!std::isfinite(v)) Finding("situation value not finite");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char separator = static_cast<char>(data[0]);
    const std::string path = WriteScratchFile("fuzz.met", data + 1, size - 1);
    RunEngineStep([&] {
#ifdef READ_ANNUAL
        ReadAnnualMet(path, separator);
        CheckAnnualTable();
#else
        ReadImpactMet(path, separator);
        CheckImpactCases();
#endif
    });
    return 0;
}
