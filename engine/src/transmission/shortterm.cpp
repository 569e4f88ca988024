// The 1-hour and minute transmission: every computing source, in table
// order, adds its contribution to every receptor.
//
// The receptors are cut into fixed blocks that the worker threads compute
// side by side (parallel.h); a block touches only its own receptors, so
// each receptor still receives its sources in table order and the results
// are the same whatever the thread count. A grid call takes its sources in
// groups: each block runs through a group's sources, then every source's
// bookkeeping (pair count, ruler marks, per-cent lines, timing sample)
// follows on the calling thread in table order, receptor range by receptor
// range as a receptor-by-receptor loop would meet it, so the console text is
// exactly that of such a loop; a due backup is saved after the group. A
// single-source call has no bookkeeping: each block runs through all the
// sources (TransmitSingle). A downwind profile is computed source by source
// over its points, on one thread or in parts (ComputeProfilePoints).
#include "transmission/shortterm.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup.h"
#include "transmission/buildingroughness.h"
#include "results/console.h"
#include "base/errors.h"
#include "base/fpcheck.h"
#include "prepare/linewindframe.h"
#include "input/metfiles.h"
#include "base/numtext.h"
#include "transmission/parallel.h"
#include "prepare/plumerise.h"
#include "results/progress.h"
#include "prepare/receptorgrid.h"
#include "run/runstate.h"
#include "transmission/shortterm_kernel.h"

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
    throw EngineError("HIBA: sor-##11: " + text + "  EOV: " + TruncText(r.x) + "," +
                      TruncText(r.y));
}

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
    if (s.tipus == SourceKind::Wall && !WallFacesWind(s, set)) return false;
    return true;
}

void PrintTitle() {
    const std::string span = TheRun.AveragingMode == Averaging::Hourly ||
                                     TheRun.AveragingMode == Averaging::ImpactDistance
                                 ? std::string("1 ÓRÁS ")
                                 : IntText(TheRun.Minutes) + " PERCES ";
    OutLn();
    OutLn(span + "ÁTLAGOLÁSI IDEJŰ TRANSZMISSZIÓ SZÁMÍTÁS (RECz=" + IntText(TheRun.CurrentLevel) +
          ")");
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
            if (ReceptorMarkTarget(mid, perMark) >= column)
                hi = mid;
            else
                lo = mid + 1;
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
};

// The largest of the values (those with open[i], when given) above 0, or
// 0: four chains of comparisons side by side, whose result is the one of a
// single chain (no order of comparing changes a maximum).
double LargestOf(const double* v, int n, const bool* open) {
    double best[4] = {0, 0, 0, 0};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            if ((open == nullptr || open[i + k]) && v[i + k] > best[k]) best[k] = v[i + k];
    for (; i < n; ++i)
        if ((open == nullptr || open[i]) && v[i] > best[0]) best[0] = v[i];
    double largest = best[0];
    for (int k = 1; k < 4; ++k)
        if (best[k] > largest) largest = best[k];
    return largest;
}

// The receptors of a grid call, field by field: positions and the
// inside-building flag read once from the table, the values kept here
// during the call and stored back into the table at its end and before a
// backup is saved. A block then reads a few dense arrays, not records.
// The arrays start on a cache line, so that the blocks that the threads
// write side by side share none. Growing an array leaves its new values
// unset: Load writes every one, on the worker threads.
template <class T>
struct LineAligned {
    using value_type = T;
    LineAligned() = default;
    template <class U>
    LineAligned(const LineAligned<U>&) {}
    T* allocate(size_t n) {
        return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{64}));
    }
    void deallocate(T* p, size_t) { ::operator delete (p, std::align_val_t{64}); }
    template <class U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    bool operator==(const LineAligned&) const { return true; }
};

// Receptors per chunk of the table's packing and unpacking.
constexpr int64_t kPackChunk = 16384;

// Calls copy(from, to) for the receptors [0, n) in chunks, side by side.
template <class Copy>
void ForReceptorChunks(size_t n, Copy&& copy) {
    const int64_t chunks = (static_cast<int64_t>(n) + kPackChunk - 1) / kPackChunk;
    ParallelFor(chunks, [&](int64_t c) {
        const size_t from = static_cast<size_t>(c * kPackChunk);
        copy(from, std::min(n, from + static_cast<size_t>(kPackChunk)));
    });
}
using AlignedDoubles = std::vector<double, LineAligned<double>>;

struct PackedGrid {
    AlignedDoubles x, y, z, konc, sy, sz;
    std::vector<uint8_t> open;
};

struct PackedReceptors {
    static constexpr bool kAtGround = false;
    static constexpr bool kAllOpen = false;
    TReceptorArray& table;
    PackedGrid& grid;

    // Takes the table as it is now (laid out, a resumed level loaded).
    void Load() const {
        const size_t n = table.size();
        for (AlignedDoubles* v : {&grid.x, &grid.y, &grid.z, &grid.konc, &grid.sy, &grid.sz})
            v->resize(n);
        grid.open.resize(n);
        ForReceptorChunks(n, [&](size_t from, size_t to) {
            for (size_t j = from; j < to; ++j) {
                const receptor& r = table[j];
                grid.x[j] = r.x;
                grid.y[j] = r.y;
                grid.z[j] = r.z;
                grid.konc[j] = r.konc;
                grid.sy[j] = r.szgmy;
                grid.sz[j] = r.szgmz;
                grid.open[j] = !r.aban;
            }
        });
    }
    void StoreBack() const {
        ForReceptorChunks(table.size(), [&](size_t from, size_t to) {
            for (size_t j = from; j < to; ++j) {
                receptor& r = table[j];
                r.konc = grid.konc[j];
                r.szgmy = grid.sy[j];
                r.szgmz = grid.sz[j];
            }
        });
    }
    int64_t Count() const { return static_cast<int64_t>(table.size()); }
    bool Open(int64_t j) const { return grid.open[static_cast<size_t>(j)] != 0; }
    void Position(int64_t j, double& x, double& y, double& z) const {
        const size_t k = static_cast<size_t>(j);
        x = grid.x[k];
        y = grid.y[k];
        z = grid.z[k];
    }
    double Add(int64_t j, double c, double sy, double sz) const {
        const size_t k = static_cast<size_t>(j);
        grid.konc[k] += c;
        grid.sy[k] = sy;
        grid.sz[k] = sz;
        return grid.konc[k];
    }
    // Add for the open ones of receptors [from, from + n), in plain loops
    // that the compiler runs on vectors; returns the largest konc reached
    // (at least 0) and counts the receptors added to.
    double AddOpen(int64_t from, int n, const bool* open, const double* c, const double* sy,
                   const double* sz, int64_t& computed) const {
        double* __restrict konc = grid.konc.data() + from;
        double* __restrict ys = grid.sy.data() + from;
        double* __restrict zs = grid.sz.data() + from;
        for (int i = 0; i < n; ++i) {
            const double sum = konc[i] + c[i];
            konc[i] = open[i] ? sum : konc[i];
            ys[i] = open[i] ? sy[i] : ys[i];
            zs[i] = open[i] ? sz[i] : zs[i];
        }
        int64_t added = 0;
        for (int i = 0; i < n; ++i) added += open[i] ? 1 : 0;
        computed += added;
        return LargestOf(konc, n, open);
    }
    bool Finite(int64_t j) const {
        const size_t k = static_cast<size_t>(j);
        return std::isfinite(grid.konc[k]) && std::isfinite(grid.sy[k]) &&
               std::isfinite(grid.sz[k]);
    }
    receptor Record(int64_t j) const { return table[static_cast<size_t>(j)]; }
};

struct RayReceptors {
    static constexpr bool kAtGround = true;
    static constexpr bool kAllOpen = true;
    const ProfileRay& ray;
    // The points' konc are not cleared: the first source adds to 0 itself.
    bool first = false;
    // The point whose values are at the start of the ray's arrays.
    int64_t base = 0;

    // Points [from, from + n), as Position gives them: the point numbers as
    // doubles from a table (exact sums), so that the loop runs on vectors.
    void Positions(int64_t from, int n, double* x, double* y, double* z) const {
        static const std::array<double, kKernelBlock> steps = [] {
            std::array<double, kKernelBlock> a{};
            for (int i = 0; i < kKernelBlock; ++i) a[static_cast<size_t>(i)] = i;
            return a;
        }();
        const double base = static_cast<double>(from);
        const double x0 = ray.x0, y0 = ray.y0, c = ray.cosPhi, s = ray.sinPhi;
        for (int i = 0; i < n; ++i) {
            const double d = base + steps[static_cast<size_t>(i)];
            x[i] = x0 + d * c;
            y[i] = y0 + d * s;
            z[i] = 0;
        }
    }
    // Add for points [from, from + n); returns the largest konc reached.
    // A ray without spread arrays keeps no spreads.
    double AddAll(int64_t from, int n, const double* c, const double* sy, const double* sz) const {
        double* konc = ray.konc + (from - base);
        for (int i = 0; i < n; ++i) konc[i] = (first ? 0.0 : konc[i]) + c[i];
        if (ray.szgmy != nullptr) {
            std::copy(sy, sy + n, ray.szgmy + (from - base));
            std::copy(sz, sz + n, ray.szgmz + (from - base));
        }
        return LargestOf(konc, n, nullptr);
    }

    int64_t Count() const { return ray.count; }
    bool Open(int64_t) const { return true; }
    void Position(int64_t n, double& x, double& y, double& z) const {
        x = ray.X(n);
        y = ray.Y(n);
        z = 0;
    }
    bool Finite(int64_t n) const {
        const size_t k = static_cast<size_t>(n);
        return std::isfinite(ray.konc[k]) && std::isfinite(ray.szgmy[k]) &&
               std::isfinite(ray.szgmz[k]);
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
        if (!spreads || ray.szgmy == nullptr) return;
        std::fill(ray.szgmy + from, ray.szgmy + to, 0.0);
        std::fill(ray.szgmz + from, ray.szgmz + to, 0.0);
    }
};

// What one block of receptors left behind.
struct BlockOutcome {
    double largest = 0;    // largest konc reached
    int64_t computed = 0;  // receptors computed
    int flags = 0;         // floating-point faults raised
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
                              const Receptors& receptors, int64_t j0, int64_t j1, int64_t skipBelow,
                              int blockFlags) {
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
    // The grid records before this one stand for each other: only the
    // first of them is computed (UnplacedGridEnd).
    int64_t unplacedEnd;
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
    const bool parentKnown =
        s.szulo_sorsz >= 0 && static_cast<size_t>(s.szulo_sorsz) < call.sources.size();
    const forras& parent = parentKnown ? call.sources[static_cast<size_t>(s.szulo_sorsz)] : s;
    const int64_t number = parentKnown ? static_cast<int64_t>(i) - parent.elsoesorsz + 1 : 1;
    if (number == 1) call.ruler.LineStart(parent.id);
    if (parent.elemszam > 0)
        call.ruler.MarksTo(ElementMarkTarget(number, parent.elemszam / 40.0), mark);
}

// Where a source's building terms come from: the fan of its point, or the
// edge runs of a profile seen from it; neither without buildings.
struct SourceBuildings {
    const SourceEdgeFan* fan = nullptr;
    const ProfileEdgeRuns* runs = nullptr;
};

// Receptors [j0, j1) of source s (from skipBelow on, those inside a
// building excepted): gathered into a kernel block, evaluated, added.
template <class Receptors>
void ComputeBlock(const Receptors& receptors, const SourceKernel& kernel,
                  const SourceBuildings& buildings, int64_t j0, int64_t j1, int64_t skipBelow,
                  BlockOutcome& out) {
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
    if (buildings.runs != nullptr)
        kernel.BuildingTermsAlong(b, *buildings.runs, j0);
    else if (buildings.fan != nullptr)
        kernel.BuildingTerms(b, open, *buildings.fan);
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
    } else if constexpr (requires {
                             receptors.AddOpen(j0, n, open, b.c, b.sy, b.sz, out.computed);
                         }) {
        out.largest =
            std::max(out.largest, receptors.AddOpen(j0, n, open, b.c, b.sy, b.sz, out.computed));
    } else {
        for (int i = 0; i < n; ++i) {
            if (!open[i]) continue;
            const double konc = receptors.Add(j0 + i, b.c[i], b.sy[i], b.sz[i]);
            if (konc > out.largest) out.largest = konc;
            ++out.computed;
        }
    }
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
            if (TheRun.PairCounter >= call.percent.NextDue()) {
                // Due: the line comes after the next computed pair.
                int64_t j = j0;
                while (j < j1 && !computesAt(j)) ++j;
                if (j < j1) j1 = j + 1;
            } else {
                j1 = std::min(j1, j0 + (call.percent.NextDue() - TheRun.PairCounter));
            }
        }
        TheRun.PairCounter += j1 - j0;
        if (marks) call.ruler.MarksTo(ReceptorMarkTarget(j1 - 1, call.perMark), mark, false);
        if (TheRun.PairCounter >= call.percent.NextDue() && computesAt(j1 - 1))
            call.percent.Check();
        if (call.timing.Due(j1 - j0))
            StopTimingRun(call.total, RoundHalfEven(static_cast<double>(call.total) /
                                                    static_cast<double>(TheRun.PairCounter) * 15));
        j0 = j1;
    }
    // The source's marks were written together: one flush for them all.
    if (marks) OutFlush();
}

// Bookkeeping of a grid call's source once its receptors are computed, as a
// source-by-source run meets it: the line start or element marks, the
// running maximum, the pair count, marks, per-cent lines and timing sample,
// the error of the receptor at which a fault arose, the line end.
template <class Receptors>
void FinishSource(CallState<Receptors>& call, size_t i, bool resumed, int64_t skipBelow,
                  const double* largest, int64_t blocks, const ReceptorFaultAt& fault) {
    const forras& s = call.sources[i];
    const bool element = IsElement(s);
    const char mark = resumed ? '#' : '>';
    StartSourceLine(call, i, mark);
    for (int64_t k = 0; k < blocks; ++k)
        if (largest[k] > TheRun.RunningMax) TheRun.RunningMax = largest[k];
    const int64_t count = call.receptors.Count();
    FollowProgress(call, element, skipBelow, mark, fault.receptor >= 0 ? fault.receptor : count);
    if (fault.receptor >= 0) ReceptorFault(fault.text, call.receptors.Record(fault.receptor));
    if (!element || s.utolsoe) call.ruler.LineEnd(TheRun.RunningMax, 6);
}

// A computing source of a grid call, ready for its receptors.
struct GridSource {
    size_t index;
    SourceKernel kernel;
    bool constantFault;  // a constant raised a fault flag
    bool resumed;        // added to the grid before an interruption: only the points
    int64_t skipBelow;
};

// Sources of a grid call taken together: each receptor block runs through
// all of them in one parallel loop.
constexpr size_t kGroupSources = 8;
// Source-receptor pairs below which a loop is not worth the worker threads
// (about a millisecond of work).
constexpr int64_t kPairsWorthThreads = int64_t{1} << 18;

// How far a receptor block got through a group's sources; on a cache line
// of its own: the threads write them side by side.
struct alignas(64) GroupBlockProgress {
    size_t next = 0;     // first source of the group still to do
    size_t stopped = 0;  // where the block stopped (sources: it ran through)
    int flags = 0;
    std::array<double, kGroupSources> largest{};  // konc reached, per source
};

// Room the calls keep from one to the next, so that a call allocates only
// when it needs more than any before it. Only capacity carries over: each
// call fills what it reads.
struct ShortTermRoom {
    PackedGrid grid;                           // the receptors of a grid call
    std::vector<SourceEdgeFan> groupFans;      // the sources of a group
    std::vector<SourceEdgeFan> singleFans;     // the sources of a single-source call
    std::vector<GroupBlockProgress> progress;  // per receptor block of a group
    std::vector<double> largest;               // per source and block
    std::vector<int64_t> pending;              // the blocks still running
};
ShortTermRoom room;

// One group of a grid call. Every receptor block runs through the group's
// sources in table order, and stops after a source that raised a
// floating-point flag (or whose constant did). The sources are then
// finished in table order: those that every block has passed, then the
// first one a block stopped at, whose stopped blocks are examined as a
// source-by-source run would; a harmless flag lets them go on.
template <class Receptors>
void ComputeGroup(CallState<Receptors>& call, const std::vector<GridSource>& group) {
    std::vector<SourceEdgeFan>& fans = room.groupFans;
    const size_t sources = group.size();
    const bool buildings = group.front().kernel.UsesBuildings();
    const int64_t pairs = call.receptors.Count() * static_cast<int64_t>(sources);
    if (buildings) {
        if (fans.size() < sources) fans.resize(sources);
        ParallelFor(
            static_cast<int64_t>(sources),
            [&](int64_t g) {
                const forras& s = call.sources[group[static_cast<size_t>(g)].index];
                fans[static_cast<size_t>(g)].Build(*call.set.buildings, s.EOVx, s.EOVy);
            },
            sources > 1 && pairs >= kPairsWorthThreads);
        ClearFloatingPointFlags();
    }

    const Receptors& receptors = call.receptors;
    const int64_t count = receptors.Count();
    const int64_t blocks = (count + kKernelBlock - 1) / kKernelBlock;
    // Of the unplaced grid records only the first block is computed: the
    // blocks after it that hold nothing else are passed over.
    const int64_t passed = std::max<int64_t>(call.unplacedEnd / kKernelBlock - 1, 0);
    const auto blockOf = [&](int64_t t) { return t == 0 ? 0 : t + passed; };
    std::vector<GroupBlockProgress>& progress = room.progress;
    std::vector<double>& largest = room.largest;
    std::vector<int64_t>& pending = room.pending;
    progress.assign(static_cast<size_t>(blocks), GroupBlockProgress{});
    largest.assign(sources * static_cast<size_t>(blocks), 0.0);
    pending.clear();
    for (int64_t t = 0; t < blocks - passed; ++t) pending.push_back(blockOf(t));

    size_t finished = 0;
    while (!pending.empty()) {
        ParallelFor(
            static_cast<int64_t>(pending.size()),
            [&](int64_t t) {
                const int64_t k = pending[static_cast<size_t>(t)];
                GroupBlockProgress& p = progress[static_cast<size_t>(k)];
                const int64_t j0 = k * kKernelBlock;
                const int64_t j1 = std::min(count, j0 + kKernelBlock);
                p.stopped = sources;
                for (; p.next < sources; ++p.next) {
                    const GridSource& source = group[p.next];
                    BlockOutcome out;
                    ComputeBlock(receptors, source.kernel,
                                 SourceBuildings{buildings ? &fans[p.next] : nullptr, nullptr}, j0,
                                 j1, source.skipBelow, out);
                    p.largest[p.next] = out.largest;
                    p.flags = std::fetestexcept(kFaultFlags);
                    // A constant may fault only for the receptors that need it.
                    if (p.flags != 0 || (source.constantFault && out.computed > 0)) {
                        p.stopped = p.next++;
                        break;
                    }
                }
            },
            pending.size() > 2 && static_cast<int64_t>(pending.size() * sources) * kKernelBlock >=
                                      kPairsWorthThreads);
        ClearFloatingPointFlags();
        for (const int64_t k : pending) {
            const GroupBlockProgress& p = progress[static_cast<size_t>(k)];
            for (size_t g = 0; g < sources; ++g)
                largest[g * static_cast<size_t>(blocks) + static_cast<size_t>(k)] = p.largest[g];
        }

        size_t first = sources;
        for (const int64_t k : pending)
            first = std::min(first, progress[static_cast<size_t>(k)].stopped);
        for (; finished < first; ++finished) {
            const GridSource& source = group[finished];
            FinishSource(call, source.index, source.resumed, source.skipBelow,
                         largest.data() + finished * static_cast<size_t>(blocks), blocks, {});
        }
        if (first == sources) break;
        // The first source a block stopped at, its stopped blocks in order.
        const GridSource& source = group[first];
        ReceptorFaultAt fault;
        std::vector<int64_t> stopped;
        for (int64_t t = 0; t < blocks - passed; ++t) {
            const int64_t k = blockOf(t);
            const GroupBlockProgress& p = progress[static_cast<size_t>(k)];
            if (p.stopped != first) continue;
            stopped.push_back(k);
            if (fault.receptor >= 0) continue;
            const int64_t j0 = k * kKernelBlock;
            fault = DiagnoseBlock(call.sources[source.index], call.set, receptors, j0,
                                  std::min(count, j0 + kKernelBlock), source.skipBelow, p.flags);
        }
        FinishSource(call, source.index, source.resumed, source.skipBelow,
                     largest.data() + first * static_cast<size_t>(blocks), blocks, fault);
        ++finished;
        // Harmless: the stopped blocks go on.
        pending = stopped;
    }
    for (; finished < sources; ++finished) {
        const GridSource& source = group[finished];
        FinishSource(call, source.index, source.resumed, source.skipBelow,
                     largest.data() + finished * static_cast<size_t>(blocks), blocks, {});
    }
}

// A grid call: its computing sources in groups, each prepared (plume rise,
// constants) on the calling thread in table order, then computed together;
// an error of a preparation comes after the sources before it are finished.
// A backup is saved after a group, when one is due.
template <class Receptors>
void TransmitGrid(CallState<Receptors>& call) {
    const int64_t count = call.receptors.Count();
    std::vector<GridSource> group;
    size_t i = 0;
    while (i < call.sources.size()) {
        group.clear();
        std::exception_ptr error;
        size_t failed = 0;
        for (; i < call.sources.size() && group.size() < kGroupSources; ++i) {
            forras& s = call.sources[i];
            if (!Computes(s, call.set)) continue;
            try {
                ComputePlumeRise(s, false);
                if (s.tipus == SourceKind::Line) SetLineWindFrame(s, TheRun.WindDirection, 10);
                CheckFloatingPoint();
            } catch (...) {
                error = std::current_exception();
                failed = i++;
                break;
            }
            // A constant may fault only for the receptors that need it:
            // remember the flag and let the blocks with computed receptors decide.
            const SourceKernel kernel(s, call.set);
            const bool constantFault = FaultRaised();
            ClearFloatingPointFlags();
            const bool resumed = call.resume.Skips(static_cast<int>(i));
            // A resumed source has been added to the grid already: only the
            // observation points behind the grid still need it.
            const int64_t skipBelow =
                resumed ? std::min<int64_t>(TheRun.GridReceptorCount, count) : 0;
            group.push_back({i, kernel, constantFault, resumed, skipBelow});
        }
        if (!group.empty()) {
            ComputeGroup(call, group);
            const GridSource& last = group.back();
            if (!last.resumed && AutosaveDue()) {
                call.receptors.StoreBack();
                Autosave(TheRun.CurrentLevel, static_cast<int>(last.index));
            }
        }
        if (error) {
            StartSourceLine(call, failed, call.resume.Skips(static_cast<int>(failed)) ? '#' : '>');
            std::rethrow_exception(error);
        }
    }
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
void TransmitSingle(CallState<Receptors>& call) {
    std::vector<SourceEdgeFan>& fans = room.singleFans;
    std::vector<PlannedSource> planned;
    int fanCount = 0;
    for (size_t i = 0; i < call.sources.size(); ++i) {
        forras& s = call.sources[i];
        if (!Computes(s, call.set)) continue;
        ComputePlumeRise(s, false);
        if (s.tipus == SourceKind::Line) SetLineWindFrame(s, TheRun.WindDirection, 10);
        CheckFloatingPoint();
        SourceKernel kernel(s, call.set);
        const bool constantFault = FaultRaised();
        ClearFloatingPointFlags();
        int fan = -1;
        if (kernel.UsesBuildings()) {
            if (fans.size() <= static_cast<size_t>(fanCount))
                fans.resize(static_cast<size_t>(fanCount) + 1);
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
        size_t next = 0;     // first planned source still to do
        size_t flagged = 0;  // where the block stopped (none: it ran through)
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
            p.flagged = none;
            for (; p.next < planned.size(); ++p.next) {
                const PlannedSource& source = planned[p.next];
                BlockOutcome out;
                ComputeBlock(receptors, source.kernel,
                             source.fan >= 0
                                 ? SourceBuildings{&fans[static_cast<size_t>(source.fan)], nullptr}
                                 : SourceBuildings{},
                             j0, j1, 0, out);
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
                const ReceptorFaultAt fault =
                    DiagnoseBlock(s, call.set, receptors, j0, std::min(count, j0 + kKernelBlock), 0,
                                  flagged ? p.flags : 0);
                if (fault.receptor >= 0)
                    ReceptorFault(fault.text, receptors.Record(fault.receptor));
            }
        }
        // Harmless flags: the blocks that stopped go on.
        pending.clear();
        if (first == none) break;
        for (int64_t k = 0; k < blocks; ++k)
            if (progress[static_cast<size_t>(k)].flagged == first) pending.push_back(k);
    }
    for (const Progress& p : progress)
        if (p.largest > TheRun.RunningMax) TheRun.RunningMax = p.largest;
}

template <class Receptors>
void Transmit(TForrasArray& sources, Receptors receptors, bool single) {
    const bool display = !TheRun.RowRangeRun && !single;
    if (display) PrintTitle();
    if (!single) LoadMetCase(0);  // the input file's own situation
    RaiseCalmWind();
    ProgressRuler ruler(display);
    ruler.RulerLine();
    const int64_t count = receptors.Count();
    const double perMark = static_cast<double>(count) / kRulerColumns;

    ResumePoint resume;
    if (!single) {
        SetupReceptorGrid();
        resume = LoadBackupForLevel();
        if constexpr (requires { receptors.Load(); }) receptors.Load();
    } else {
        TheRun.RunningMax = 0;
    }
    MarkTransmissionStart();

    BuildingEdgeIndex buildings;
    buildings.Build();
    const int64_t total = count * TheRun.ComputingSourceCount * TheRun.LevelCount;
    PercentLines percent(TheRun.RowRangeRun && !single, total);
    TimingCountdown timing(TheRun.TimingRun && !single);
    CallState<Receptors> call{
        sources, receptors,
        single,  ShortTermSettings::FromGlobals(single, &buildings),
        ruler,   percent,
        timing,  resume,
        perMark, display ? MarkBreaks(count, perMark) : std::vector<int64_t>(),
        total,   single ? 0 : UnplacedGridEnd()};

    CheckFloatingPoint();
    if constexpr (requires { receptors.StoreBack(); }) {
        TransmitGrid(call);
        receptors.StoreBack();
    } else {
        TransmitSingle(call);
    }
    ruler.Finish();
    if (!single) {
        SpreadUnplacedGrid();
        EndTimingTransmission();
    }
}

}  // namespace

void TransmissionShortTerm(TForrasArray& sources, TReceptorArray& receptors, bool single) {
    if (single) {
        Transmit(sources, TableReceptors{receptors}, true);
        return;
    }
    Transmit(sources, PackedReceptors{receptors, room.grid}, false);
}

void PrepareProfile(TForrasArray& sources, const ProfileRay& ray,
                    const BuildingEdgeIndex& buildings, ProfilePlan& plan) {
    RaiseCalmWind();
    plan.set = ShortTermSettings::FromGlobals(true, &buildings);
    plan.ray = ray;
    plan.sources.clear();
    for (size_t i = 0; i < sources.size(); ++i) {
        forras& s = sources[i];
        if (!Computes(s, plan.set)) continue;
        ComputePlumeRise(s, false);
        if (s.tipus == SourceKind::Line) SetLineWindFrame(s, TheRun.WindDirection, 10);
        CheckFloatingPoint();
        const SourceKernel kernel(s, plan.set);
        const bool constantFault = FaultRaised();
        ClearFloatingPointFlags();
        plan.sources.push_back({kernel, i, constantFault});
    }
}

// Source by source over the points of [from, to), block by block: each
// point still receives the sources in table order, and a block's numbers
// are those of a call over the whole profile. The building terms come from
// the edge runs of each source, found for this range.
bool ComputeProfilePoints(const ProfilePlan& plan, const ProfileRay& ray, int64_t from, int64_t to,
                          double& largest, const TForrasArray* diagnose) {
    thread_local ProfileEdgeRuns runs;
    largest = 0;
    if (plan.sources.empty()) RayReceptors{ray}.Clear(from, to, true);
    for (const ProfilePlan::Source& source : plan.sources) {
        const RayReceptors receptors{ray, &source == &plan.sources.front()};
        // A constant that faulted may matter at any point: looked at on the
        // calling thread.
        if (source.constantFault && diagnose == nullptr) return false;
        SourceBuildings buildings;
        if (source.kernel.UsesBuildings()) {
            runs.Build(*plan.set.buildings, source.kernel.X(), source.kernel.Y(), ray.x0, ray.y0,
                       ray.cosPhi, ray.sinPhi, ray.count);
            buildings.runs = &runs;
        }
        for (int64_t j0 = from; j0 < to; j0 += kKernelBlock) {
            const int64_t j1 = std::min(to, j0 + kKernelBlock);
            BlockOutcome out;
            ComputeBlock(receptors, source.kernel, buildings, j0, j1, 0, out);
            if (out.largest > largest) largest = out.largest;
            const int flags = std::fetestexcept(kFaultFlags);
            if (flags == 0 && !source.constantFault) continue;
            if (diagnose == nullptr) {
                ClearFloatingPointFlags();
                return false;
            }
            const ReceptorFaultAt fault =
                DiagnoseBlock((*diagnose)[source.index], plan.set, receptors, j0, j1, 0, flags);
            if (fault.receptor >= 0) ReceptorFault(fault.text, receptors.Record(fault.receptor));
        }
    }
    return true;
}

void ProfileSpreadsAt(const ProfilePlan& plan, const ProfileRay& ray, int64_t n, double& sy,
                      double& sz) {
    sy = sz = 0;
    if (plan.sources.empty()) return;
    // The point alone, as its block took it.
    const ProfilePlan::Source& last = plan.sources.back();
    thread_local ProfileEdgeRuns runs;
    SourceBuildings buildings;
    if (last.kernel.UsesBuildings()) {
        runs.Build(*plan.set.buildings, last.kernel.X(), last.kernel.Y(), ray.x0, ray.y0,
                   ray.cosPhi, ray.sinPhi, ray.count);
        buildings.runs = &runs;
    }
    double konc = 0, ys = 0, zs = 0;
    ProfileRay point = ray;
    point.konc = &konc;
    point.szgmy = &ys;
    point.szgmz = &zs;
    BlockOutcome out;
    ComputeBlock(RayReceptors{point, true, n}, last.kernel, buildings, n, n + 1, 0, out);
    ClearFloatingPointFlags();
    sy = ys;
    sz = zs;
}
