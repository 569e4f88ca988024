/*
 * Writes the three impact-distance result files beside the run's output, reading only TheRun. The
 * diagram file takes the source at MaxSourceIndex and its worst case, writes header lines built
 * from that case and the selected pollutant, then the shared MaxImpactProfile, padded with zeros.
 * The outline file draws one closed polygon per emitting source that is not an element, with three
 * vertices per meteorological case. The annual file lists AreaReceptors in the grid-file line
 * form. Each writer first puts the file name on the console, then writes through a
 * ResultFileWriter carrying its own tag.
 */
#include "results/impactfiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "results/console.h"
#include "base/errors.h"
#include "base/numtext.h"
#include "results/resultfiles.h"
#include "results/resultwriter.h"
#include "run/runstate.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Result files always use a decimal point and three decimals, whatever separator the console uses.
std::string P3(double v) { return FormatFixed(v, 3, '.'); }

void Announce(const std::string& path) {
    OutLn(FileNameOf(path));
    OutFlush();
}

// The worst case of the source with the largest impact distance. A source
// whose distance was never settled (no case chosen) shows the first case
// that was computed, kept in slot 0 together with its profile.
const ImpactCase& WorstCase(const forras& s) {
    const int k = s.hatasirany;
    return k >= 1 && k <= kMaxImpactCases ? s.hataster[static_cast<size_t>(k)] : s.hataster[0];
}

// A diagram left from an earlier run must not pass for this run's result.
void RemoveStaleFile(const std::string& path, const char* tag) {
    // A missing file (ENOENT) is the wanted state; any other failure throws EngineError with the
    // tag, the path and the system's error text.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        throw EngineError(std::string("HIBA: ") + tag + "a(z) \"" + path +
                          "\" fájl nem törölhető: " + std::strerror(errno));
    }
}

// Vertex of the outline at angle a (degrees from east) and distance r.
void PutVertex(ResultFileWriter& file, const forras& s, double a, double r) {
    // Degrees to radians, counted from east towards growing y: a = 90 and r = 100 keeps x (up to
    // the rounding of cos) and adds 100 to y.
    const double rad = a * kPi / 180;
    file.Put(P3(s.EOVx + r * std::cos(rad)));
    file.Put("  ");
    file.Put(P3(s.EOVy + r * std::sin(rad)));
    file.Line("  0");
}

}  // namespace

void WriteImpactDiagramFile(const std::string& impactBase) {
    const std::string path = impactBase + "_hatastav-diagram.dtd";
    // An index outside Sources means no emitting source was chosen: the old diagram is removed and
    // nothing is announced.
    if (TheRun.MaxSourceIndex < 0 ||
        TheRun.MaxSourceIndex >= static_cast<int>(TheRun.Sources.size())) {
        // No source emits the pollutant: there is no diagram to draw.
        RemoveStaleFile(path, "sor-##7: ");
        return;
    }
    Announce(path);
    const forras& s = TheRun.Sources[static_cast<size_t>(TheRun.MaxSourceIndex)];
    const ImpactCase& c = WorstCase(s);
    const szennyezo& p = TheRun.Pollutants[static_cast<size_t>(TheRun.SelectedPollutant)];

    ResultFileWriter file(path, "sor-##7: ");
    file.Line(TheRun.ProjectName);
    // The case angle is counted from east, as in PutVertex; the diagram shows 90 - irany instead,
    // so irany 30 prints "60.0fok".
    file.Line(s.id + "(" + FormatFixed(90 - c.irany, 1, '.') + "fok)");
    // A trailing "*" on the pollutant name marks a daily-averaged run.
    file.Line(TheRun.DailyAveraging ? p.nev + "*" : p.nev);
    file.Line(IntText(s.hatastav));
    file.Line(P3(c.cav));
    file.Line(P3(c.cgmax));
    file.Line(P3(c.cga));
    file.Line(P3(c.cgb));
    file.Line(P3(c.cgc));
    file.Line(IntText(c.cdist));
    file.Line(FormatFixed(p.korny_hatert - p.hattersz, 1, '.'));
    file.Line();
    // The profile runs to three times the larger of hatastav and cdist, capped at kProfileLength -
    // 1 and then raised to at least 10000. With hatastav 2000 and cdist 1500, reach is 6000 and
    // last becomes 10000, so 10001 values follow; positions past the stored profile print 0.000.
    const int64_t reach = std::max<int64_t>(3LL * s.hatastav, 3LL * c.cdist);
    const int64_t last = std::max<int64_t>(10000, std::min<int64_t>(kProfileLength - 1, reach));
    const int64_t held = static_cast<int64_t>(TheRun.MaxImpactProfile.size());
    for (int64_t i = 0; i <= last; ++i)
        file.Line(P3(i < held ? TheRun.MaxImpactProfile[static_cast<size_t>(i)] : 0.0));
    file.Close();
}

void WriteImpactAreaOutlineFile(const std::string& impactBase) {
    const std::string path = impactBase + "_hatastav-terulet.ktr";
    Announce(path);
    ResultFileWriter file(path, "sor-##8: ");
    file.Line();
    file.Line("# hatasterulet");
    file.Line();
    file.Line();
    file.Line("# Contour 0, label:       0");
    // n = 36 cases gives half = 5, so each case spans its own 10 degrees: vertices at irany + 5,
    // irany and irany - 5, all at the case's distance tav.
    const int n = std::min(TheRun.MetCaseCount, kMaxImpactCases);
    if (n > 0) {
        const double half = 180.0 / n;
        for (const forras& s : TheRun.Sources) {
            // Sources with zero emission and split elements (ids containing "@e") get no outline.
            if (s.emisszio == 0 || s.id.find("@e") != std::string::npos) continue;
            for (int k = 1; k <= n; ++k) {
                const ImpactCase& c = s.hataster[static_cast<size_t>(k)];
                PutVertex(file, s, c.irany + half, c.tav);
                PutVertex(file, s, c.irany, c.tav);
                PutVertex(file, s, c.irany - half, c.tav);
            }
            // The ring is closed by repeating the first vertex of case 1, on a line that starts
            // with a blank; the empty line then ends this source's contour.
            file.Put(' ');
            PutVertex(file, s, s.hataster[1].irany + half, s.hataster[1].tav);
            file.Line();
        }
    }
    file.Close();
}

void WriteImpactAreaAnnualFile(const std::string& impactBase) {
    const std::string path = impactBase + "_hataster-eves.dat";
    Announce(path);
    ResultFileWriter file(path, "sor-##9: ");
    // Each receptor of the impact area becomes a line in the grid-file form.
    for (const receptor& r : TheRun.AreaReceptors) PutGridLine(file, r);
    file.Close();
}
