// The 1-hour and minute transmission: every computing source, in table
// order, adds its contribution to every receptor.
//
// A source's receptors are taken in blocks: the block kernel touches only
// the receptors of its block (each receptor still receives its sources in
// table order), and the bookkeeping between blocks (pair count, ruler
// marks, per-cent lines, timing sample, fault test) runs once per block.
// Blocks end where a mark or a per-cent line falls due, so the console text
// is exactly that of a receptor-by-receptor loop.
#include "shortterm.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "backup.h"
#include "buildingroughness.h"
#include "console.h"
#include "errors.h"
#include "fpcheck.h"
#include "linewindframe.h"
#include "numtext.h"
#include "plumerise.h"
#include "progress.h"
#include "receptorgrid.h"
#include "runstate.h"
#include "shortterm_kernel.h"

namespace {

constexpr int64_t kBlockReceptors = 1024;
constexpr int kFaultFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

bool FaultRaised() { return std::fetestexcept(kFaultFlags) != 0; }

// The text CheckFloatingPoint gives for the raised flags (flags cleared).
std::string FaultText() {
    try {
        CheckFloatingPoint();
    } catch (const EngineError& e) {
        return e.what();
    }
    return "Floating point error";
}

[[noreturn]] void ReceptorFault(const std::string& text, const receptor& r) {
    throw EngineError("HIBA: sor-##11: " + text + "  EOV: " +
                      IntText(static_cast<int64_t>(std::trunc(r.x))) + "," +
                      IntText(static_cast<int64_t>(std::trunc(r.y))));
}

bool IsSplitKind(const std::string& kind) { return kind == "terület" || kind == "felület"; }

bool IsElement(const forras& s) {
    return IsSplitKind(s.tipus) && s.id.find("@e") != std::string::npos;
}

// A wall element emits only on its windward face.
bool WallFacesWind(const forras& s, const ShortTermSettings& set) {
    const double w1 = (s.EOVy1 - s.EOVy) * set.cosT - (s.EOVx1 - s.EOVx) * set.sinT;
    const double w2 = (s.EOVy2 - s.EOVy) * set.cosT - (s.EOVx2 - s.EOVx) * set.sinT;
    return w2 > w1;
}

bool Computes(const forras& s, const ShortTermSettings& set) {
    if (s.emisszio == 0 || s.id.empty()) return false;
    if (IsSplitKind(s.tipus) && !IsElement(s)) return false;  // its elements emit
    if (s.tipus == "felület" && !WallFacesWind(s, set)) return false;
    return true;
}

void LoadInputSituation() {
    const hatmetadat& m = MetCases[0];
    WindDirection = m.elirany;
    WindSpeed = m.szelsebes;
    WindHeight = m.szelmag;
    StabilityP = m.stabertek;
    AmbientTemp = m.khom;
    Roughness = m.erdesseg;
    Terrain = m.dombzat;
    TerrainSigmaCorr = TerrainSigmaRule(StabilityP, Terrain);
}

void PrintTitle() {
    const std::string span = AveragingMode == "oras" || AveragingMode == "hatastav"
                                 ? std::string("1 ÓRÁS ")
                                 : IntText(Minutes) + " PERCES ";
    OutLn();
    OutLn(span + "ÁTLAGOLÁSI IDEJŰ TRANSZMISSZIÓ SZÁMÍTÁS (RECz=" + IntText(CurrentLevel) + ")");
    OutLn(std::string(62, '-'));
    OutLn();
    OutFlush();
}

// The receptor indices after which a source line reaches a new column.
std::vector<int64_t> MarkBreaks(int64_t count, double perMark) {
    std::vector<int64_t> breaks;
    if (count <= 0) return breaks;
    for (int64_t column = 2; column <= kRulerColumns; ++column) {
        if (ReceptorMarkTarget(count - 1, perMark) < column) break;
        int64_t lo = 0, hi = count - 1;  // the target only grows with j
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (ReceptorMarkTarget(mid, perMark) >= column) hi = mid;
            else lo = mid + 1;
        }
        if (breaks.empty() || breaks.back() != lo) breaks.push_back(lo);
    }
    return breaks;
}

struct BlockResult {
    int64_t computed = 0;
    double largest = 0;  // largest konc reached in the block
};

// Receptors [j0, j1) of one source; those below skipBelow (the grid of a
// resumed source) and those inside a building are left alone.
BlockResult AddBlock(const SourceKernel& kernel, receptor* receptors, int64_t j0, int64_t j1,
                     int64_t skipBelow) {
    BlockResult result;
    for (int64_t j = std::max(j0, skipBelow); j < j1; ++j) {
        receptor& r = receptors[j];
        if (r.aban) continue;
        const Contribution c = kernel.At(r.x, r.y, r.z);
        r.konc += c.c;
        if (r.konc > result.largest) result.largest = r.konc;
        r.szgmy = c.sy;
        r.szgmz = c.sz;
        ++result.computed;
    }
    return result;
}

// A fault arose in a block: names the first receptor whose contribution
// faults when computed term by term, or one whose sum is no finite number.
// A flag raised only by a constant that no receptor of the block needs is
// dropped.
void DiagnoseBlock(const forras& s, const ShortTermSettings& set, const TReceptorArray& receptors,
                   int64_t j0, int64_t j1, int64_t skipBelow) {
    const std::string blockText = FaultRaised() ? FaultText() : std::string();
    for (int64_t j = std::max(j0, skipBelow); j < j1; ++j) {
        const receptor& r = receptors[static_cast<size_t>(j)];
        if (r.aban) continue;
        ClearFloatingPointFlags();
        const Contribution c = ReferenceContribution(s, r, set);
        volatile double sink = c.c + c.sy + c.sz;
        (void)sink;
        if (FaultRaised()) ReceptorFault(FaultText(), r);
    }
    ClearFloatingPointFlags();
    for (int64_t j = std::max(j0, skipBelow); j < j1; ++j) {
        const receptor& r = receptors[static_cast<size_t>(j)];
        if (r.aban) continue;
        if (!std::isfinite(r.konc) || !std::isfinite(r.szgmy) || !std::isfinite(r.szgmz))
            ReceptorFault(blockText.empty() ? std::string("Floating point overflow") : blockText, r);
    }
}

// One call's state shared by its sources.
struct CallState {
    TForrasArray& sources;
    TReceptorArray& receptors;
    bool single;
    ShortTermSettings set;
    ProgressRuler& ruler;
    PercentLines& percent;
    TimingCountdown& timing;
    ResumePoint resume;
    double perMark;
    std::vector<int64_t> breaks;
    int64_t total;  // pairs of the whole run
};

// Line start of a source, or the element marks of an element.
void StartSourceLine(CallState& call, size_t i, char mark) {
    if (!call.ruler.Display()) return;
    const forras& s = call.sources[i];
    if (!IsElement(s)) {
        call.ruler.LineStart(s.id);
        return;
    }
    const bool parentKnown = s.szulo_sorsz >= 0 && static_cast<size_t>(s.szulo_sorsz) < call.sources.size();
    const forras& parent = parentKnown ? call.sources[static_cast<size_t>(s.szulo_sorsz)] : s;
    const int64_t number = parentKnown ? static_cast<int64_t>(i) - parent.elsoesorsz + 1 : 1;
    if (number == 1) call.ruler.LineStart(parent.id);
    if (parent.elemszam > 0)
        call.ruler.MarksTo(ElementMarkTarget(number, parent.elemszam / 40.0), mark);
}

void ComputeSource(CallState& call, size_t i) {
    forras& s = call.sources[i];
    const bool element = IsElement(s);
    const bool resumed = !call.single && call.resume.Skips(static_cast<int>(i));
    const char mark = resumed ? '#' : '>';

    StartSourceLine(call, i, mark);
    ComputePlumeRise(s, false);
    if (s.tipus == "vonal") SetLineWindFrame(s, WindDirection, 10);
    CheckFloatingPoint();

    // A constant may fault only for the receptors that need it: remember the
    // flag and let the blocks with computed receptors decide.
    const SourceKernel kernel(s, call.set);
    const bool constantFault = FaultRaised();
    ClearFloatingPointFlags();

    TReceptorArray& receptors = call.receptors;
    const int64_t count = static_cast<int64_t>(receptors.size());
    // A resumed source has been added to the grid already: only the
    // observation points behind the grid still need it.
    const int64_t skipBelow = resumed ? std::min<int64_t>(GridReceptorCount, count) : 0;
    const auto computesAt = [&](int64_t j) {
        return j >= skipBelow && !receptors[static_cast<size_t>(j)].aban;
    };
    const bool marks = call.ruler.Display() && !element;
    size_t nextBreak = 0;

    for (int64_t j0 = 0; j0 < count;) {
        int64_t j1 = std::min(count, j0 + kBlockReceptors);
        if (marks) {
            while (nextBreak < call.breaks.size() && call.breaks[nextBreak] < j0) ++nextBreak;
            if (nextBreak < call.breaks.size()) j1 = std::min(j1, call.breaks[nextBreak] + 1);
        }
        if (!call.single && call.percent.Active()) {
            if (PairCounter >= call.percent.NextDue()) {
                // Due: the line comes after the next computed pair.
                int64_t j = j0;
                while (j < j1 && !computesAt(j)) ++j;
                if (j < j1) j1 = j + 1;
            } else {
                j1 = std::min(j1, j0 + (call.percent.NextDue() - PairCounter));
            }
        }

        const BlockResult block = AddBlock(kernel, receptors.data(), j0, j1, skipBelow);
        if (FaultRaised() || (constantFault && block.computed > 0))
            DiagnoseBlock(s, call.set, receptors, j0, j1, skipBelow);
        if (block.largest > RunningMax) RunningMax = block.largest;

        if (!call.single) {
            PairCounter += j1 - j0;
            if (marks) call.ruler.MarksTo(ReceptorMarkTarget(j1 - 1, call.perMark), mark);
            if (PairCounter >= call.percent.NextDue() && computesAt(j1 - 1)) call.percent.Check();
            if (call.timing.Due(j1 - j0))
                StopTimingRun(call.total,
                              RoundHalfEven(static_cast<double>(call.total) /
                                            static_cast<double>(PairCounter) * 15));
        }
        j0 = j1;
    }

    if (!element || s.utolsoe) call.ruler.LineEnd(RunningMax, 6);
    if (!call.single && !resumed && AutosaveDue()) Autosave(CurrentLevel, static_cast<int>(i));
}

}  // namespace

void TransmissionShortTerm(TForrasArray& sources, TReceptorArray& receptors, bool single) {
    const bool display = !RowRangeRun && !single;
    if (display) PrintTitle();
    if (!single) LoadInputSituation();
    RaiseCalmWind();
    ProgressRuler ruler(display);
    ruler.RulerLine();
    const int64_t count = static_cast<int64_t>(receptors.size());
    const double perMark = static_cast<double>(count) / kRulerColumns;

    ResumePoint resume;
    if (!single) {
        SetupReceptorGrid();
        resume = LoadBackupForLevel();
    } else {
        RunningMax = 0;
    }
    MarkTransmissionStart();

    BuildingEdgeIndex buildings;
    buildings.Build();
    const int64_t total = count * ComputingSourceCount * LevelCount;
    PercentLines percent(RowRangeRun && !single, total);
    TimingCountdown timing(TimingRun && !single);
    CallState call{sources,
                   receptors,
                   single,
                   ShortTermSettings::FromGlobals(single, &buildings),
                   ruler,
                   percent,
                   timing,
                   resume,
                   perMark,
                   display ? MarkBreaks(count, perMark) : std::vector<int64_t>(),
                   total};

    CheckFloatingPoint();
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!Computes(sources[i], call.set)) continue;
        ComputeSource(call, i);
    }
    ruler.Finish();
    if (!single) EndTimingTransmission();
}
