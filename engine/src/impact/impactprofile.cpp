// The profiles of the impact distances, in their turn or ahead of it.
#include "impact/impactprofile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <cfenv>
#include <string>

#include "transmission/buildingroughness.h"
#include "base/errors.h"
#include "base/fpcheck.h"
#include "input/metfiles.h"
#include "transmission/parallel.h"
#include "prepare/plumerise.h"
#include "prepare/preparation.h"
#include "results/progress.h"
#include "run/runstate.h"

namespace {

constexpr int kFaultFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
// A batch ends with the profile that brings its points or its computing
// sources (elements count one by one) to this many.
constexpr int64_t kBatchPoints = 1000000;
constexpr int64_t kBatchSources = 65536;

bool IsSplit(const forras& s) { return IsSplitKind(s.tipus); }

// The profile sources of s into table, and the profile's points (arrays
// not set).
ProfileRay FillProfileTables(const forras& s, TForrasArray& table) {
    if (IsSplit(s)) {
        const size_t first = static_cast<size_t>(s.elsoesorsz);
        const size_t count = static_cast<size_t>(std::max(s.elemszam, 0));
        table.resize(count + 1);
        table[0] = s;
        for (size_t e = 0; e < count; ++e) {
            table[e + 1] = TheRun.Sources[first + e];
            table[e + 1].szulo_sorsz = 0;
        }
    } else {
        table.resize(1);
        table[0] = s;
    }
    const WindFrame frame(TheRun.WindDirection);
    return ProfileRay{s.EOVx, s.EOVy, frame.cosPhi, frame.sinPhi, ProfilePointCount(s)};
}

// Room for the ray's points in the three arrays, which the ray then uses.
void AttachArrays(ProfileRay& ray, ProfileValues& konc, ProfileValues& sy, ProfileValues& sz) {
    ray.konc = konc.Room(ray.count);
    ray.szgmy = sy.Room(ray.count);
    ray.szgmz = sz.Room(ray.count);
}

// The scan of a computed profile, whose values it prepares first. A ray
// without spreads takes those of its findings from the plan.
ImpactScan ScanProfile(bool area, const ProfileRay& ray, const ProfilePlan* plan) {
    const szennyezo& pollutant = TheRun.Pollutants[static_cast<size_t>(TheRun.SelectedPollutant)];
    ZeroUnderflowedValues(ray.konc, ray.count);
    if (area) FlattenBetweenPeaks(ray.konc, ray.count);
    ImpactScan scan = ScanImpactProfile(ray.konc, ray.szgmy, ray.szgmz, ray.count,
                                        pollutant.korny_hatert, pollutant.hattersz, "", false);
    if (ray.szgmy == nullptr)
        for (ScanFinding& f : scan.findings)
            if (f.spreads) ProfileSpreadsAt(*plan, ray, f.distance, f.sy, f.sz);
    return scan;
}

// A profile computed ahead of its turn, without its spreads: the scan
// finds those of the points it reports again. The task that ends the last
// part of a profile scans it there and then.
struct AheadProfile {
    int source = -1, k = 0;
    bool computed = false;  // false: left to its turn
    bool area = false;
    ProfilePlan plan;
    ProfileValues konc;
    ProfileRay ray;  // konc attached, no spreads
    double largest = 0;
    ImpactScan scan;
    int scanFlags = 0;  // fault flags that joining the peaks or the scan raised
    // While its batch is computed: parts not yet ended, and whether one
    // of them met a fault flag.
    std::atomic<int64_t> partsLeft{0};
    std::atomic<bool> faulted{false};
};

// One task of a batch: points [from, to) of one profile (all of them, or
// a part).
struct Part {
    size_t profile;
    int64_t from, to;
    double largest = 0;
};

// Profiles computed ahead of their turns, together, and where the profiles
// after them begin.
struct Batch {
    std::deque<AheadProfile> ahead;  // ahead[0..count); kept with its storage
    size_t count = 0;
    BuildingEdgeIndex buildings;  // what the batch was prepared with
    std::vector<Part> parts;
    int loop = -1;          // its background loop while the workers compute it
    bool more = false;      // profiles are left after this batch:
    size_t nextSource = 0;  // from upcoming[nextSource],
    int nextCase = 1;       // case nextCase on

    void operator()(int64_t task);  // computes parts[task]
};

// The working state of the impact profiles, kept with its storage from
// profile to profile: the profile of the case being reported, and the
// batches in their order, the first being reported and up to two after it
// computed by the worker threads meanwhile.
struct ImpactProfiles {
    CaseProfile current;
    std::array<Batch, 3> batches;
    std::deque<Batch*> queue;
    BuildingEdgeIndex turnBuildings;  // what a profile in its turn is prepared with
    TForrasArray scratch;             // the profile sources of a batch's profile
    // The sources whose profiles are computed ahead, in their order (none
    // when the profiles are computed in their turns).
    std::vector<int> upcoming;
};

ImpactProfiles profiles;

// The profile of source i, case k, in batch b; nullptr when it is not.
AheadProfile* InBatch(Batch& b, int i, int k) {
    for (size_t p = 0; p < b.count; ++p)
        if (b.ahead[p].source == i && b.ahead[p].k == k) return &b.ahead[p];
    return nullptr;
}

// The meteorology that the batch's preparation changes.
struct SavedSituation {
    double direction = TheRun.WindDirection, speed = TheRun.WindSpeed, height = TheRun.WindHeight,
           p = TheRun.StabilityP, temperature = TheRun.AmbientTemp, roughness = TheRun.Roughness,
           sigma = TheRun.TerrainSigmaCorr;
    std::string terrain = TheRun.Terrain;
    void Restore() const {
        TheRun.WindDirection = direction;
        TheRun.WindSpeed = speed;
        TheRun.WindHeight = height;
        TheRun.StabilityP = p;
        TheRun.AmbientTemp = temperature;
        TheRun.Roughness = roughness;
        TheRun.TerrainSigmaCorr = sigma;
        TheRun.Terrain = terrain;
    }
};

// Prepares into b the cases of source i from case `first` on, each under
// its meteorology, up to the first that its turn would not compute without
// an error, or until the batch is full; the case it is full at, or 0.
int PrepareCasesOf(Batch& b, int i, int first, int64_t& points, int64_t& sources) {
    forras s = TheRun.Sources[static_cast<size_t>(i)];
    for (int k = first; k <= std::min(TheRun.MetCaseCount, kMaxImpactCases); ++k) {
        if (b.count > 0 && (points >= kBatchPoints || sources >= kBatchSources)) return k;
        LoadMetCase(k);
        if (s.tipus == SourceKind::Wall && WallFacesAway(s)) continue;
        ClearFloatingPointFlags();
        ComputePlumeRise(s, false);
        if (std::fetestexcept(kFaultFlags) != 0) return 0;
        if (b.ahead.size() <= b.count) b.ahead.emplace_back();
        AheadProfile& a = b.ahead[b.count];
        a.source = i;
        a.k = k;
        a.area = s.tipus == SourceKind::Area;
        a.computed = false;
        a.ray = FillProfileTables(s, profiles.scratch);
        try {
            PrepareProfile(profiles.scratch, a.ray, b.buildings, a.plan);
        } catch (...) {
            return 0;  // its turn meets the error
        }
        a.ray.konc = a.konc.Room(a.ray.count);
        a.ray.szgmy = a.ray.szgmz = nullptr;
        ++b.count;
        points += a.ray.count;
        sources += static_cast<int64_t>(a.plan.sources.size());
    }
    return 0;
}

// The scan of a profile computed ahead.
void ScanAhead(AheadProfile& a) {
    a.scan = ScanProfile(a.area, a.ray, &a.plan);
    a.scanFlags = std::fetestexcept(kFaultFlags);
    ClearFloatingPointFlags();
}

// Computes the points of one task; the last part of a profile to end scans it.
void Batch::operator()(int64_t task) {
    Part& part = parts[static_cast<size_t>(task)];
    AheadProfile& a = ahead[part.profile];
    if (!ComputeProfilePoints(a.plan, a.ray, part.from, part.to, part.largest, nullptr))
        a.faulted.store(true, std::memory_order_relaxed);
    if (a.partsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
        !a.faulted.load(std::memory_order_relaxed))
        ScanAhead(a);
}

// The tasks of the batch: a profile is cut into parts of whole blocks when
// it holds much more work than the batch's share of one thread.
void PlanParts(Batch& b) {
    const auto work = [](const AheadProfile& a) {
        return a.ray.count * static_cast<int64_t>(std::max<size_t>(a.plan.sources.size(), 1));
    };
    int64_t total = 0;
    for (size_t p = 0; p < b.count; ++p) total += work(b.ahead[p]);
    const int64_t share = std::max<int64_t>(total / (2 * ThreadCount()), 1);
    b.parts.clear();
    for (size_t p = 0; p < b.count; ++p) {
        AheadProfile& a = b.ahead[p];
        const int64_t blocks = (a.ray.count + kKernelBlock - 1) / kKernelBlock;
        const int64_t pieces = std::clamp<int64_t>((work(a) + share - 1) / share, 1, blocks);
        const int64_t per = (blocks + pieces - 1) / pieces;
        a.partsLeft.store((blocks + per - 1) / per);
        a.faulted.store(false);
        for (int64_t bl = 0; bl < blocks; bl += per)
            b.parts.push_back(
                {p, bl * kKernelBlock, std::min(a.ray.count, (bl + per) * kKernelBlock)});
    }
    // The largest tasks first, so that the last ones to end are short.
    const auto partWork = [&](const Part& part) {
        return (part.to - part.from) *
               static_cast<int64_t>(std::max<size_t>(b.ahead[part.profile].plan.sources.size(), 1));
    };
    std::stable_sort(b.parts.begin(), b.parts.end(),
                     [&](const Part& x, const Part& y) { return partWork(x) > partWork(y); });
}

// Prepares the batch of profiles from upcoming[q], case k, on, on the
// calling thread, and plans its tasks. The globals and the floating-point
// flags stay as they were.
void PrepareBatch(Batch& b, size_t q, int k) {
    const SavedSituation situation;
    fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    b.buildings.Build();
    b.count = 0;
    b.more = false;
    int64_t points = 0, sources = 0;
    for (int first = k; q < profiles.upcoming.size(); ++q, first = 1) {
        const int fullAt = PrepareCasesOf(b, profiles.upcoming[q], first, points, sources);
        if (fullAt != 0) {
            b.more = true;
            b.nextSource = q;
            b.nextCase = fullAt;
            break;
        }
    }
    situation.Restore();
    ClearFloatingPointFlags();
    PlanParts(b);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
}

// Which profiles of the computed batch are whole, and their largest values.
void SumUpParts(Batch& b) {
    for (size_t p = 0; p < b.count; ++p) {
        b.ahead[p].computed = !b.ahead[p].faulted.load(std::memory_order_relaxed);
        b.ahead[p].largest = 0;
    }
    for (const Part& part : b.parts) {
        AheadProfile& a = b.ahead[part.profile];
        a.largest = std::max(a.largest, part.largest);
    }
}

// Waits for a batch computed in the background (the caller taking the
// tasks still left). The flags stay as they were.
void FinishBatch(Batch& b) {
    if (b.loop < 0) return;
    fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    const int loop = b.loop;
    b.loop = -1;
    FinishBackgroundLoop(loop);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
    SumUpParts(b);
}

// A batch that is not in the queue.
Batch& FreeBatch() {
    for (Batch& b : profiles.batches)
        if (std::find(profiles.queue.begin(), profiles.queue.end(), &b) == profiles.queue.end())
            return b;
    throw EngineError("Range check error");  // the queue never holds all three
}

// The batches after the last one in the queue, started on the worker
// threads while there is room for them.
void StartBatchesAhead() {
    while (profiles.queue.size() < profiles.batches.size() && BackgroundLoopPossible()) {
        const Batch& last = *profiles.queue.back();
        if (!last.more) return;
        Batch& b = FreeBatch();
        PrepareBatch(b, last.nextSource, last.nextCase);
        b.loop = StartBackgroundLoop(static_cast<int64_t>(b.parts.size()), b);
        profiles.queue.push_back(&b);
    }
}

// The batch from upcoming[q], case k, on, prepared and computed.
void ComputeBatch(Batch& b, size_t q, int k) {
    PrepareBatch(b, q, k);
    fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    ParallelFor(static_cast<int64_t>(b.parts.size()), b);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
    SumUpParts(b);
}

// The profile of source i, case k, computed ahead: found in the queue (the
// batches before its own are reported and leave it), or computed now in a
// batch from it on. The batches after it are then started on the worker
// threads.
AheadProfile* ComputedAhead(int i, int k) {
    if (profiles.upcoming.empty()) return nullptr;
    AheadProfile* a = nullptr;
    while (!profiles.queue.empty() && a == nullptr) {
        Batch& b = *profiles.queue.front();
        a = InBatch(b, i, k);
        FinishBatch(b);
        if (a == nullptr) profiles.queue.pop_front();
    }
    if (a == nullptr) {
        const auto q = std::find(profiles.upcoming.begin(), profiles.upcoming.end(), i);
        if (q == profiles.upcoming.end()) return nullptr;
        Batch& b = FreeBatch();
        ComputeBatch(b, static_cast<size_t>(q - profiles.upcoming.begin()), k);
        profiles.queue.push_back(&b);
        a = InBatch(b, i, k);
    }
    StartBatchesAhead();
    return a;
}

}  // namespace

bool WallFacesAway(const forras& s) {
    const WindFrame frame(TheRun.WindDirection);
    const double c1 = frame.Cross(s.EOVx1 - s.EOVx, s.EOVy1 - s.EOVy);
    const double c2 = frame.Cross(s.EOVx2 - s.EOVx, s.EOVy2 - s.EOVy);
    return !(c2 > c1);
}

double* ProfileValues::Room(int64_t n) {
    if (size_ < n) {
        values_.reset(new double[static_cast<size_t>(n)]);
        size_ = n;
    }
    return values_.get();
}

const CaseProfile& CurrentCaseProfile() { return profiles.current; }

TForrasArray& CurrentProfileSources() { return profiles.current.sources; }

double ProfileBytesPerElement() {
    constexpr double kEntry = sizeof(ProfilePlan::Source);
    if (ThreadCount() <= 1) return kElementRecordBytes + kEntry;  // no batches
    return 2 * kElementRecordBytes + (1.0 + static_cast<double>(profiles.batches.size())) * kEntry;
}

ImpactScan ComputeCaseProfile(int i, int k, const forras& s) {
    profiles.current.ray = FillProfileTables(s, profiles.current.sources);
    AttachArrays(profiles.current.ray, profiles.current.konc, profiles.current.sy,
                 profiles.current.sz);
    AheadProfile* a = ComputedAhead(i, k);
    const bool area = s.tipus == SourceKind::Area;
    if (a == nullptr || !a->computed) {
        // In its turn: first without the spreads, as ahead; a fault flag
        // sends it through the transmission, which names the fault.
        TheRun.RunningMax = 0;
        MarkTransmissionStart();
        profiles.turnBuildings.Build();
        CheckFloatingPoint();
        ProfilePlan plan;
        PrepareProfile(profiles.current.sources, profiles.current.ray, profiles.turnBuildings,
                       plan);
        ProfileRay bare = profiles.current.ray;
        bare.szgmy = bare.szgmz = nullptr;
        double largest = 0;
        if (ComputeProfilePoints(plan, bare, 0, bare.count, largest, nullptr)) {
            TheRun.RunningMax = largest;
            CheckFloatingPoint();
            return ScanProfile(area, bare, &plan);
        }
        ComputeProfilePoints(plan, profiles.current.ray, 0, profiles.current.ray.count, largest,
                             &profiles.current.sources);
        TheRun.RunningMax = largest;
        CheckFloatingPoint();
        return ScanProfile(area, profiles.current.ray, nullptr);
    }
    // As the transmission would: the same start, the sources prepared the
    // same way, the values computed ahead.
    TheRun.RunningMax = 0;
    MarkTransmissionStart();
    ProfilePlan plan;
    PrepareProfile(profiles.current.sources, profiles.current.ray,
                   profiles.queue.front()->buildings, plan);
    TheRun.RunningMax = a->largest;
    CheckFloatingPoint();
    // The values change places with the current table's.
    profiles.current.konc.swap(a->konc);
    AttachArrays(profiles.current.ray, profiles.current.konc, profiles.current.sy,
                 profiles.current.sz);
    a->ray.konc = nullptr;
    if (a->scanFlags != 0) std::feraiseexcept(a->scanFlags);
    return a->scan;
}

void BeginProfilesAhead(const std::vector<int>& order) {
    profiles.upcoming = order;
    profiles.queue.clear();
}

void EndProfilesAhead() {
    // A run that ends early waits for the workers; what they found no
    // longer matters.
    fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    for (Batch* b : profiles.queue) {
        try {
            FinishBatch(*b);
        } catch (...) {
        }
    }
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
    profiles.upcoming.clear();
    profiles.queue.clear();
}
