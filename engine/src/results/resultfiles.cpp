/*
 * Writes the result files of a finished level or phase, and prints the console text that goes with
 * them. WriteResultFiles lists the observation points, then chooses the files from the averaging
 * mode and the phase: the grid and its maximum, the impact-distance files (under a base with the
 * mode word cut off), and the observation-point file. Grid-like files write each receptor through
 * PutGridLine, which formats its concentration with ConcCell9. Row-range runs leave out the
 * headings, the grid marks and the maximum file. All data comes from TheRun.
 */
#include "results/resultfiles.h"

#include <cstdint>

#include "results/console.h"
#include "run/enginemain.h"
#include "results/impactfiles.h"
#include "base/numtext.h"
#include "results/resultwriter.h"
#include "run/runstate.h"

namespace {

// Impact-distance runs lay out no grid nodes, so they write no grid file.
bool WritesGrid() {
    return TheRun.AveragingMode == Averaging::Hourly ||
           TheRun.AveragingMode == Averaging::Minutes || TheRun.AveragingMode == Averaging::Annual;
}

void ConsoleLine(const std::string& text) {
    OutLn(text);
    OutFlush();
}

// Observation points on the console, with the console's decimal comma.
void ListPointsOnConsole() {
    ConsoleLine("Vizsgálati pontok: ");
    for (int i = 0; i < TheRun.PointCount; ++i) {
        // Observation points follow the grid nodes in Receptors.
        const receptor& p = TheRun.Receptors[static_cast<size_t>(TheRun.GridReceptorCount + i)];
        ConsoleLine("\t" + p.id + "\t X=" + F1(p.x) + "m  Y=" + F1(p.y) +
                    "m  észl.mag.=" + F1(p.z) + "m  konc.=" + F3(p.konc) + TheRun.ConcUnit + "/m3");
    }
}

// The grid rows north to south, an empty line after each row; up to nine
// progress marks on the console while the file fills.
void WriteGridFile(const std::string& path) {
    if (!TheRun.RowRangeRun) {
        Out(FileNameOf(path) + "\t\t |");
        OutFlush();
    }
    ResultFileWriter file(path, "sor-##5: ");
    const int64_t total = static_cast<int64_t>(TheRun.GridRows) * TheRun.GridCols;
    // step rounds total / 10 up, so the mark test fires at m = step, 2 * step, and so on, at most
    // nine times. With 95 nodes, step is 10 and marks come at 10 through 90.
    const int64_t step = (total + 9) / 10;
    int64_t marks = 0;
    int64_t m = 0;
    for (int r = 0; r < TheRun.GridRows; ++r) {
        for (int64_t c = 0; c < TheRun.GridCols; ++c, ++m) {
            // Nodes are read in storage order, which is row by row from north to south.
            PutGridLine(file, TheRun.Receptors[static_cast<size_t>(m)]);
            if (m / step > marks) {
                ++marks;
                if (!TheRun.RowRangeRun) {
                    Out(">");
                    OutFlush();
                }
            }
        }
        file.Line();
    }
    file.Close();
    if (!TheRun.RowRangeRun) ConsoleLine("|");
}

void WriteGridMaximumFile(const std::string& path) {
    ConsoleLine(FileNameOf(path));
    ResultFileWriter file(path, "sor-##6: ");
    // The running maximum is written alone, with three decimals.
    file.Line(FormatFixed(TheRun.RunningMax, 3, '.'));
    file.Close();
}

// id, x, y, z and the concentration of every observation point, in full
// metres whatever KRV says.
void WritePointResultFile(const std::string& path) {
    ConsoleLine(FileNameOf(path));
    ResultFileWriter file(path, "sor-##10: ");
    for (int i = 0; i < TheRun.PointCount; ++i) {
        const receptor& p = TheRun.Receptors[static_cast<size_t>(TheRun.GridReceptorCount + i)];
        file.Put(p.id);
        file.Put("  ");
        // Point coordinates are written as stored; OutputMultiplier is not applied to them, unlike
        // in grid lines.
        file.Put(FormatFixed(p.x, 2, '.'));
        file.Put(' ');
        file.Put(FormatFixed(p.y, 2, '.'));
        file.Put(' ');
        file.Put(FormatFixed(p.z, 1, '.'));
        file.Put("  ");
        file.Line(FormatFixed(p.konc, 3, '.'));
    }
    file.Close();
}

}  // namespace

std::string ConcCell9(double value) {
    std::string s = FormatFixed(value, 3, '.');
    // Values are zero-padded on the left to nine characters: 1.5 becomes "00001.500". Longer text
    // stays as it is.
    if (s.size() < 9) s.insert(0, 9 - s.size(), '0');
    return s;
}

void PutGridLine(ResultFileWriter& file, const receptor& r) {
    // Grid coordinates are scaled by OutputMultiplier before formatting.
    file.Put(FormatFixed(r.x * TheRun.OutputMultiplier, 2, '.'));
    file.Put('\t');
    file.Put(FormatFixed(r.y * TheRun.OutputMultiplier, 2, '.'));
    file.Put('\t');
    file.Line(ConcCell9(r.konc));
}

std::string ImpactBaseOf(const std::string& outputBase, const std::string& mode) {
    const std::string word = "_" + mode;
    // Cuts at the last "_" + mode and drops everything after it: base "a_m_x" with mode "m" gives
    // "a". Without that word the base is kept whole.
    const auto at = outputBase.rfind(word);
    return at == std::string::npos ? outputBase : outputBase.substr(0, at);
}

void WriteResultFiles(Averaging phase) {
    if (TheRun.PointCount > 0) ListPointsOnConsole();
    if (!TheRun.RowRangeRun) {
        ConsoleLine("");
        ConsoleLine("EREDMÉNYEK FÁJLBA ÍRÁSA");
        ConsoleLine("-----------------------");
        ConsoleLine("");
    }
    if (WritesGrid()) {
        WriteGridFile(TheRun.OutputBase + TheRun.LevelSuffix + ".dat");
        if (!TheRun.RowRangeRun)
            WriteGridMaximumFile(TheRun.OutputBase + TheRun.LevelSuffix + ".mxc");
    }
    // Impact files are written only for hourly or impact-distance runs, and only in the hourly
    // phase. The diagram is always attempted; the outline needs impact meteorology and the annual
    // file needs annual meteorology.
    if ((TheRun.AveragingMode == Averaging::Hourly ||
         TheRun.AveragingMode == Averaging::ImpactDistance) &&
        phase == Averaging::Hourly) {
        const std::string impactBase =
            ImpactBaseOf(TheRun.OutputBase, AveragingText(TheRun.AveragingMode));
        WriteImpactDiagramFile(impactBase);
        if (TheRun.ImpactMetLoaded) WriteImpactAreaOutlineFile(impactBase);
        if (TheRun.AnnualMetLoaded) WriteImpactAreaAnnualFile(impactBase);
    }
    if (TheRun.PointCount > 0) {
        // The point file's name comes from the input path, the pollutant and the phase's text
        // rather than the run's mode.
        WritePointResultFile(MakeOutputBase(TheRun.InputPath,
                                            TheRun.Pollutants[TheRun.SelectedPollutant].nev,
                                            AveragingText(phase), "") +
                             ".vdat");
    }
    if (!TheRun.RowRangeRun) ConsoleLine("");
}
