// The 1-hour and minute transmission: every computing source, in table
// order, adds its contribution to every receptor.
//
// The receptors are cut into fixed blocks that the worker threads compute
// side by side (parallel.h); a block touches only its own receptors, so
// each receptor still receives its sources in table order and the results
// are the same whatever the thread count. A grid call takes the sources one
// by one: after a source's blocks, its bookkeeping (pair count, ruler marks,
// per-cent lines, timing sample) follows on the calling thread, receptor
// range by receptor range as a receptor-by-receptor loop would meet it, so
// the console text is exactly that of such a loop, and then its autosave
// check. A single-source call has no bookkeeping: each block runs through
// all the sources (TransmitSingle).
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
#include "parallel.h"
#include "plumerise.h"
#include "progress.h"
#include "receptorgrid.h"
#include "runstate.h"
#include "shortterm_kernel.h"

namespace {

constexpr int kFaultFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

bool FaultRaised() { return std::fetestexcept(kFaultFlags) != 0; }

// The text CheckFloatingPoint gives for these flags.
std::string FaultText(int flags) {
    if (flags & FE_INVALID) return "Invalid floating point operation";
    if (flags & FE_DIVBYZERO) return "Floating point division by zero";
    return "Floating point overflow";
}

[[noreturn]] void ReceptorFault(const std::string& text, const receptor& r) {
    throw EngineError("HIBA: sor-##11: " + text + "  EOV: " + TruncText(r.x) + "," + TruncText(r.y));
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

// The receptors of a call as the block code reads and writes them: a
// table of records, or the points of a downwind profile.
struct TableReceptors {
    static constexpr bool kAtGround = false;
    static constexpr bool kAllOpen = false;
    TReceptorArray& table;

    int64_t Count() const { return static_cast<int64_t>(table.size()); }
    // Not inside a building.
    bool Open(int64_t j) const { return !table[static_cast<size_t>(j)].aban; }
    void Position(int64_t j, double& x, double& y, double& z) const {
        const receptor& r = table[static_cast<size_t>(j)];
        x = r.x;
        y = r.y;
        z = r.z;
    }
    double Add(int64_t j, double c, double sy, double sz) const {
        receptor& r = table[static_cast<size_t>(j)];
        r.konc += c;
        r.szgmy = sy;
        r.szgmz = sz;
        return r.konc;
    }
    bool Finite(int64_t j) const {
        const receptor& r = table[static_cast<size_t>(j)];
        return std::isfinite(r.konc) && std::isfinite(r.szgmy) && std::isfinite(r.szgmz);
    }
    receptor Record(int64_t j) const { return table[static_cast<size_t>(j)]; }
    void Clear(int64_t, int64_t, bool) const {}
};

struct RayReceptors {
    static constexpr bool kAtGround = true;
    static constexpr bool kAllOpen = true;
    const ProfileRay& ray;

    // Points [from, from + n), as Position gives them.
    void Positions(int64_t from, int n, double* x, double* y, double* z) const {
        for (int i = 0; i < n; ++i) {
            const double d = static_cast<double>(from + i);
            x[i] = ray.x0 + d * ray.cosPhi;
            y[i] = ray.y0 + d * ray.sinPhi;
            z[i] = 0;
        }
    }
    // Add for points [from, from + n); returns the largest konc reached.
    double AddAll(int64_t from, int n, const double* c, const double* sy, const double* sz) const {
        double* konc = ray.konc + from;
        double* ys = ray.szgmy + from;
        double* zs = ray.szgmz + from;
        for (int i = 0; i < n; ++i) {
            konc[i] += c[i];
            ys[i] = sy[i];
            zs[i] = sz[i];
        }
        double largest = 0;
        for (int i = 0; i < n; ++i)
            if (konc[i] > largest) largest = konc[i];
        return largest;
    }

    int64_t Count() const { return ray.count; }
    bool Open(int64_t) const { return true; }
    void Position(int64_t n, double& x, double& y, double& z) const {
        x = ray.X(n);
        y = ray.Y(n);
        z = 0;
    }
    double Add(int64_t n, double c, double sy, double sz) const {
        const size_t k = static_cast<size_t>(n);
        ray.konc[k] += c;
        ray.szgmy[k] = sy;
        ray.szgmz[k] = sz;
        return ray.konc[k];
    }
    bool Finite(int64_t n) const {
        const size_t k = static_cast<size_t>(n);
        return std::isfinite(ray.konc[k]) && std::isfinite(ray.szgmy[k]) && std::isfinite(ray.szgmz[k]);
    }
    receptor Record(int64_t n) const {
        receptor r;
        Position(n, r.x, r.y, r.z);
        return r;
    }
    // Points [from, to) start at 0; their spreads too unless a source
    // will write them.
    void Clear(int64_t from, int64_t to, bool spreads) const {
        std::fill(ray.konc + from, ray.konc + to, 0.0);
        if (!spreads) return;
        std::fill(ray.szgmy + from, ray.szgmy + to, 0.0);
        std::fill(ray.szgmz + from, ray.szgmz + to, 0.0);
    }
};

// What one block of receptors left behind.
struct BlockOutcome {
    double largest = 0;     // largest konc reached
    int64_t computed = 0;   // receptors computed
    int flags = 0;          // floating-point faults raised
};

// The receptor at which a source's computation faulted, and the fault.
struct ReceptorFaultAt {
    int64_t receptor = -1;  // none
    std::string text;
};

// A fault arose in receptors [j0, j1): names the first receptor whose
// contribution faults when computed term by term, or one whose sum is no
// finite number. A flag raised only by a constant that no receptor of the
// block needs, or by a receptor that is not computed, is dropped.
template <class Receptors>
ReceptorFaultAt DiagnoseBlock(const forras& s, const ShortTermSettings& set,
                              const Receptors& receptors, int64_t j0, int64_t j1,
                              int64_t skipBelow, int blockFlags) {
    for (int64_t j = std::max(j0, skipBelow); j < j1; ++j) {
        if (!receptors.Open(j)) continue;
        ClearFloatingPointFlags();
        const Contribution c = ReferenceContribution(s, receptors.Record(j), set);
        volatile double sink = c.c + c.sy + c.sz;
        (void)sink;
        const int flags = std::fetestexcept(kFaultFlags);
        if (flags != 0) {
            ClearFloatingPointFlags();
            return {j, FaultText(flags)};
        }
    }
    ClearFloatingPointFlags();
    for (int64_t j = std::max(j0, skipBelow); j < j1; ++j) {
        if (receptors.Open(j) && !receptors.Finite(j)) return {j, FaultText(blockFlags)};
    }
    return {};
}

// One call's state shared by its sources.
template <class Receptors>
struct CallState {
    TForrasArray& sources;
    Receptors receptors;
    bool single;
    ShortTermSettings set;
    ProgressRuler& ruler;
    PercentLines& percent;
    TimingCountdown& timing;
    ResumePoint resume;
    double perMark;
    std::vector<int64_t> breaks;
    int64_t total;  // pairs of the whole run
    SourceEdgeFan& fan;
    std::vector<BlockOutcome>& outcomes;
};

// Line start of a source, or the element marks of an element.
template <class Receptors>
void StartSourceLine(CallState<Receptors>& call, size_t i, char mark) {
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

// Receptors [j0, j1) of source s (from skipBelow on, those inside a
// building excepted): gathered into a kernel block, evaluated, added.
template <class Receptors>
void ComputeBlock(const Receptors& receptors, const SourceKernel& kernel, const SourceEdgeFan* fan,
                  int64_t j0, int64_t j1, int64_t skipBelow, BlockOutcome& out) {
    KernelBlock b;
    bool open[kKernelBlock];
    const int n = static_cast<int>(j1 - j0);
    if constexpr (Receptors::kAllOpen) {
        // Plain loops over the block, which the compiler runs on vectors.
        receptors.Positions(j0, n, b.x, b.y, b.z);
        for (int i = 0; i < n; ++i) {
            open[i] = true;
            b.building[i] = 0;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const int64_t j = j0 + i;
            open[i] = j >= skipBelow && receptors.Open(j);
            if (!open[i]) {
                kernel.Pad(b, i);
                continue;
            }
            receptors.Position(j, b.x[i], b.y[i], b.z[i]);
            b.building[i] = 0;
        }
    }
    b.count = n;
    kernel.PadFrom(b, n);
    if (fan != nullptr) kernel.BuildingTerms(b, open, *fan);
    if constexpr (Receptors::kAtGround) {
        b.ground = true;
        b.below = false;
    } else {
        kernel.Heights(b);
    }
    kernel.Evaluate(b);

    if constexpr (Receptors::kAllOpen) {
        out.largest = std::max(out.largest, receptors.AddAll(j0, n, b.c, b.sy, b.sz));
        out.computed += n;
    } else {
        for (int i = 0; i < n; ++i) {
            if (!open[i]) continue;
            const double konc = receptors.Add(j0 + i, b.c[i], b.sy[i], b.sz[i]);
            if (konc > out.largest) out.largest = konc;
            ++out.computed;
        }
    }
}

// Every receptor of source s from skipBelow on (those inside a building
// excepted), block by block on the worker threads. Returns the receptor
// at which a floating-point fault arose, if any.
template <class Receptors>
ReceptorFaultAt ComputeReceptors(CallState<Receptors>& call, const forras& s,
                                 const SourceKernel& kernel, int64_t skipBelow, bool constantFault) {
    const Receptors& receptors = call.receptors;
    const int64_t count = receptors.Count();
    const int64_t blocks = (count + kKernelBlock - 1) / kKernelBlock;
    std::vector<BlockOutcome>& outcomes = call.outcomes;
    outcomes.assign(static_cast<size_t>(blocks), BlockOutcome{});
    const SourceEdgeFan* fan = kernel.UsesBuildings() ? &call.fan : nullptr;

    // Each block starts with clear flags (the pool clears them per chunk).
    ParallelFor(blocks, [&](int64_t k) {
        const int64_t j0 = k * kKernelBlock;
        BlockOutcome& out = outcomes[static_cast<size_t>(k)];
        ComputeBlock(receptors, kernel, fan, j0, std::min(count, j0 + kKernelBlock), skipBelow, out);
        out.flags = std::fetestexcept(kFaultFlags);
    });
    ClearFloatingPointFlags();

    for (int64_t k = 0; k < blocks; ++k) {
        const BlockOutcome& out = outcomes[static_cast<size_t>(k)];
        if (out.largest > RunningMax) RunningMax = out.largest;
        // A constant may fault only for the receptors that need it.
        if (out.flags == 0 && !(constantFault && out.computed > 0)) continue;
        const int64_t j0 = k * kKernelBlock;
        const ReceptorFaultAt fault = DiagnoseBlock(s, call.set, receptors, j0,
                                                    std::min(count, j0 + kKernelBlock), skipBelow,
                                                    out.flags);
        if (fault.receptor >= 0) return fault;
    }
    return {};
}

// Pair count, ruler marks, per-cent lines and the timing sample of a
// source's receptors before upTo, as a receptor-by-receptor loop meets
// them.
template <class Receptors>
void FollowProgress(CallState<Receptors>& call, bool element, int64_t skipBelow, char mark,
                    int64_t upTo) {
    const Receptors& receptors = call.receptors;
    const auto computesAt = [&](int64_t j) { return j >= skipBelow && receptors.Open(j); };
    const bool marks = call.ruler.Display() && !element;
    size_t nextBreak = 0;
    for (int64_t j0 = 0; j0 < upTo;) {
        int64_t j1 = upTo;
        if (marks) {
            while (nextBreak < call.breaks.size() && call.breaks[nextBreak] < j0) ++nextBreak;
            if (nextBreak < call.breaks.size()) j1 = std::min(j1, call.breaks[nextBreak] + 1);
        }
        if (call.percent.Active()) {
            if (PairCounter >= call.percent.NextDue()) {
                // Due: the line comes after the next computed pair.
                int64_t j = j0;
                while (j < j1 && !computesAt(j)) ++j;
                if (j < j1) j1 = j + 1;
            } else {
                j1 = std::min(j1, j0 + (call.percent.NextDue() - PairCounter));
            }
        }
        PairCounter += j1 - j0;
        if (marks) call.ruler.MarksTo(ReceptorMarkTarget(j1 - 1, call.perMark), mark, false);
        if (PairCounter >= call.percent.NextDue() && computesAt(j1 - 1)) call.percent.Check();
        if (call.timing.Due(j1 - j0))
            StopTimingRun(call.total, RoundHalfEven(static_cast<double>(call.total) /
                                                    static_cast<double>(PairCounter) * 15));
        j0 = j1;
    }
    // The source's marks were written together: one flush for them all.
    if (marks) OutFlush();
}

template <class Receptors>
void ComputeSource(CallState<Receptors>& call, size_t i) {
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
    if (kernel.UsesBuildings()) call.fan.Build(*call.set.buildings, s.EOVx, s.EOVy);

    const int64_t count = call.receptors.Count();
    // A resumed source has been added to the grid already: only the
    // observation points behind the grid still need it.
    const int64_t skipBelow = resumed ? std::min<int64_t>(GridReceptorCount, count) : 0;
    const ReceptorFaultAt fault = ComputeReceptors(call, s, kernel, skipBelow, constantFault);
    if (!call.single)
        FollowProgress(call, element, skipBelow, mark, fault.receptor >= 0 ? fault.receptor : count);
    if (fault.receptor >= 0) ReceptorFault(fault.text, call.receptors.Record(fault.receptor));

    if (!element || s.utolsoe) call.ruler.LineEnd(RunningMax, 6);
    if (!call.single && !resumed && AutosaveDue()) Autosave(CurrentLevel, static_cast<int>(i));
}

// A computing source of a single-source call, ready for its receptors.
struct PlannedSource {
    size_t index;
    SourceKernel kernel;
    bool constantFault;
    int fan;  // its fan in the call's fans, -1 without buildings
};

// A single-source call prints, counts and saves nothing between its
// sources, so its receptors are not taken source by source: every block of
// receptors runs through all the sources in table order, in one parallel
// loop. A block stops at the first source that raises a floating-point
// flag; the sources are then examined in table order as a source-by-source
// run would, and the blocks go on when a flag turns out to be harmless.
template <class Receptors>
void TransmitSingle(CallState<Receptors>& call, bool clear) {
    static std::vector<SourceEdgeFan> fans;
    std::vector<PlannedSource> planned;
    int fanCount = 0;
    for (size_t i = 0; i < call.sources.size(); ++i) {
        forras& s = call.sources[i];
        if (!Computes(s, call.set)) continue;
        ComputePlumeRise(s, false);
        if (s.tipus == "vonal") SetLineWindFrame(s, WindDirection, 10);
        CheckFloatingPoint();
        SourceKernel kernel(s, call.set);
        const bool constantFault = FaultRaised();
        ClearFloatingPointFlags();
        int fan = -1;
        if (kernel.UsesBuildings()) {
            if (fans.size() <= static_cast<size_t>(fanCount)) fans.resize(static_cast<size_t>(fanCount) + 1);
            fans[static_cast<size_t>(fanCount)].Build(*call.set.buildings, s.EOVx, s.EOVy);
            fan = fanCount++;
        }
        planned.push_back({i, kernel, constantFault, fan});
    }

    const Receptors& receptors = call.receptors;
    const int64_t count = receptors.Count();
    const int64_t blocks = (count + kKernelBlock - 1) / kKernelBlock;
    const size_t none = planned.size();
    struct Progress {
        size_t next = 0;          // first planned source still to do
        size_t flagged = 0;       // where the block stopped (none: it ran through)
        int flags = 0;
        double largest = 0;
        int64_t computed = 0;
    };
    std::vector<Progress> progress(static_cast<size_t>(blocks));
    std::vector<int64_t> pending(static_cast<size_t>(blocks));
    for (int64_t k = 0; k < blocks; ++k) pending[static_cast<size_t>(k)] = k;
    size_t examined = 0;  // planned sources already examined for faults

    while (!pending.empty()) {
        ParallelFor(static_cast<int64_t>(pending.size()), [&](int64_t t) {
            const int64_t k = pending[static_cast<size_t>(t)];
            Progress& p = progress[static_cast<size_t>(k)];
            const int64_t j0 = k * kKernelBlock;
            const int64_t j1 = std::min(count, j0 + kKernelBlock);
            // Every computed source writes the spreads of every point.
            if (clear && p.next == 0) receptors.Clear(j0, j1, planned.empty());
            p.flagged = none;
            for (; p.next < planned.size(); ++p.next) {
                const PlannedSource& source = planned[p.next];
                BlockOutcome out;
                ComputeBlock(receptors, source.kernel,
                             source.fan >= 0 ? &fans[static_cast<size_t>(source.fan)] : nullptr, j0,
                             j1, 0, out);
                if (out.largest > p.largest) p.largest = out.largest;
                p.computed = out.computed;
                p.flags = std::fetestexcept(kFaultFlags);
                if (p.flags != 0) {
                    p.flagged = p.next++;
                    break;
                }
            }
        });
        ClearFloatingPointFlags();

        size_t first = none;
        for (const Progress& p : progress) first = std::min(first, p.flagged);
        // The sources up to the first flagged one, in table order: those with
        // a faulting constant, and the flagged one.
        for (; examined < planned.size() && examined <= first; ++examined) {
            const PlannedSource& source = planned[examined];
            if (!source.constantFault && examined != first) continue;
            const forras& s = call.sources[source.index];
            for (int64_t k = 0; k < blocks; ++k) {
                const Progress& p = progress[static_cast<size_t>(k)];
                const bool flagged = p.flagged == examined;
                if (!flagged && !(source.constantFault && p.computed > 0)) continue;
                const int64_t j0 = k * kKernelBlock;
                const ReceptorFaultAt fault = DiagnoseBlock(
                    s, call.set, receptors, j0, std::min(count, j0 + kKernelBlock), 0,
                    flagged ? p.flags : 0);
                if (fault.receptor >= 0) ReceptorFault(fault.text, receptors.Record(fault.receptor));
            }
        }
        // Harmless flags: the blocks that stopped go on.
        pending.clear();
        if (first == none) break;
        for (int64_t k = 0; k < blocks; ++k)
            if (progress[static_cast<size_t>(k)].flagged == first) pending.push_back(k);
    }
    for (const Progress& p : progress)
        if (p.largest > RunningMax) RunningMax = p.largest;
}

template <class Receptors>
void Transmit(TForrasArray& sources, Receptors receptors, bool single, bool clear) {
    const bool display = !RowRangeRun && !single;
    if (display) PrintTitle();
    if (!single) LoadInputSituation();
    RaiseCalmWind();
    ProgressRuler ruler(display);
    ruler.RulerLine();
    const int64_t count = receptors.Count();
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
    // Kept from call to call: the impact distances make many calls.
    static SourceEdgeFan fan;
    static std::vector<BlockOutcome> outcomes;
    const int64_t total = count * ComputingSourceCount * LevelCount;
    PercentLines percent(RowRangeRun && !single, total);
    TimingCountdown timing(TimingRun && !single);
    CallState<Receptors> call{sources,
                              receptors,
                              single,
                              ShortTermSettings::FromGlobals(single, &buildings),
                              ruler,
                              percent,
                              timing,
                              resume,
                              perMark,
                              display ? MarkBreaks(count, perMark) : std::vector<int64_t>(),
                              total,
                              fan,
                              outcomes};

    CheckFloatingPoint();
    if (single) {
        TransmitSingle(call, clear);
    } else {
        for (size_t i = 0; i < sources.size(); ++i) {
            if (!Computes(sources[i], call.set)) continue;
            ComputeSource(call, i);
        }
    }
    ruler.Finish();
    if (!single) EndTimingTransmission();
}

}  // namespace

void TransmissionShortTerm(TForrasArray& sources, TReceptorArray& receptors, bool single) {
    Transmit(sources, TableReceptors{receptors}, single, false);
}

void TransmissionShortTermProfile(TForrasArray& sources, const ProfileRay& ray) {
    Transmit(sources, RayReceptors{ray}, true, true);
}
