// The annual meteorology file: frequency in per cent of every wind class,
// stability class and wind sector over a year.
#include <cmath>
#include <string>

#include "results/console.h"
#include "base/errors.h"
#include "input/inputfile.h"
#include "input/metfiles.h"
#include "input/metfiletext.h"
#include "base/numtext.h"
#include "run/runstate.h"

namespace {

constexpr int kAnnualDataLines = kWindClasses * kStabilityClasses;  // 54

// Where the reader stands, for the text of a read error.
struct AnnualPosition {
    int windClass = 1;
    int stability = 1;
    int field = 0;  // 0 until the first field of a line is read
};

std::string PositionText(const AnnualPosition& at) {
    return "meteorologia: szelkat=" + IntText(at.windClass) + " stab=" + IntText(at.stability) +
           " irany=" + IntText(at.field) + " : ";
}

// Reads the table; returns the number of data lines found (at most 54)
// and the sum of every value read.
int ReadTable(const std::string& fileName, char separator, double& sum, AnnualPosition& at) {
    const std::vector<std::string> lines = ReadMetDataLines(fileName);
    int read = 0;
    for (const std::string& line : lines) {
        if (read == kAnnualDataLines) break;
        ++read;
        std::string rest = line;
        for (at.field = 1; at.field <= kSectors; ++at.field) {
            const double value = MetNumber(TakeToken(rest), separator);
            TheRun.AnnualMetTable[at.windClass][at.stability][at.field] = value;
            sum += value;
            // Values are finite, but enough huge ones still overflow the sum.
            if (!std::isfinite(sum)) throw EngineError("Floating point overflow");
            if (value > 0) ++TheRun.NonzeroFreqCount;
        }
        at.field = kSectors;
        if (++at.stability > kStabilityClasses) {
            at.stability = 1;
            ++at.windClass;
        }
    }
    return read;
}

}  // namespace

void ReadAnnualMet(const std::string& fileName, char separator) {
    MetSeparatorScope scope(separator);
    TheRun.NonzeroFreqCount = 0;
    double sum = 0;
    AnnualPosition at;
    int read = 0;
    try {
        read = ReadTable(fileName, separator, sum, at);
    } catch (const EngineError& e) {
        throw EngineError(PositionText(at) + e.what());
    }
    if (read < kAnnualDataLines)
        Reject("Hiányzik " + IntText(kAnnualDataLines - read) + " adatsor a meteorológia fájlból!");
    if (!TheRun.RowRangeRun) {
        Out("  Tájékoztatásul:  az éves meteorológiai adatok összege " +
            FormatFixed(sum, 1, separator) + "%  ");
        OutFlush();
    }
}
