// The profiles of the impact distances, in their turn or ahead of it.
#include "impact/impactprofile.h"

#include <algorithm>
#include <cfenv>
#include <string>

#include "transmission/buildingroughness.h"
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
constexpr int64_t kBatchPoints = 4000000;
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
// finds those of the points it reports again. A profile computed in one
// task is scanned there and then.
struct AheadProfile {
    int source = -1, k = 0;
    bool computed = false;  // false: left to its turn
    bool area = false;
    bool parts = false;  // computed in several tasks
    ProfilePlan plan;
    ProfileValues konc;
    ProfileRay ray;  // konc attached, no spreads
    double largest = 0;
    ImpactScan scan;
    int scanFlags = 0;  // fault flags that joining the peaks or the scan raised
};

// One task of a batch: points [from, to) of one profile (all of them, or
// a part).
struct Part {
    size_t profile;
    int64_t from, to;
    double largest = 0;
    bool computed = false;
};

// The working state of the impact profiles, kept with its storage from
// profile to profile: the profile of the case being reported, and the batch
// of profiles computed ahead of their turns.
struct ImpactProfiles {
    CaseProfile current;
    std::vector<AheadProfile> ahead;  // the batch; ahead[0..aheadCount)
    size_t aheadCount = 0;
    BuildingEdgeIndex aheadBuildings;  // what the batch was prepared with
    BuildingEdgeIndex turnBuildings;   // what a profile in its turn is prepared with
    TForrasArray scratch;              // the profile sources of a batch's profile
    // The sources whose profiles are computed ahead, in their order (none
    // when the profiles are computed in their turns).
    std::vector<int> upcoming;
};

ImpactProfiles profiles;

// The profile of source i, case k, in the batch; nullptr when it is not.
AheadProfile* InBatch(int i, int k) {
    for (size_t p = 0; p < profiles.aheadCount; ++p)
        if (profiles.ahead[p].source == i && profiles.ahead[p].k == k) return &profiles.ahead[p];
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

// Prepares the cases of source i from case `first` on, each under its
// meteorology, up to the first that its turn would not compute without an
// error, or until the batch is full; false when it is full.
bool PrepareCasesOf(int i, int first, int64_t& points, int64_t& sources) {
    forras s = TheRun.Sources[static_cast<size_t>(i)];
    for (int k = first; k <= std::min(TheRun.MetCaseCount, kMaxImpactCases); ++k) {
        if (profiles.aheadCount > 0 && (points >= kBatchPoints || sources >= kBatchSources))
            return false;
        LoadMetCase(k);
        if (s.tipus == SourceKind::Wall && WallFacesAway(s)) continue;
        ClearFloatingPointFlags();
        ComputePlumeRise(s, false);
        if (std::fetestexcept(kFaultFlags) != 0) return true;
        if (profiles.ahead.size() <= profiles.aheadCount) profiles.ahead.emplace_back();
        AheadProfile& a = profiles.ahead[profiles.aheadCount];
        a.source = i;
        a.k = k;
        a.area = s.tipus == SourceKind::Area;
        a.computed = false;
        a.ray = FillProfileTables(s, profiles.scratch);
        try {
            PrepareProfile(profiles.scratch, a.ray, profiles.aheadBuildings, a.plan);
        } catch (...) {
            return true;  // its turn meets the error
        }
        a.ray.konc = a.konc.Room(a.ray.count);
        a.ray.szgmy = a.ray.szgmz = nullptr;
        ++profiles.aheadCount;
        points += a.ray.count;
        sources += static_cast<int64_t>(a.plan.sources.size());
    }
    return true;
}

// The scan of a profile computed ahead.
void ScanAhead(AheadProfile& a) {
    a.scan = ScanProfile(a.area, a.ray, &a.plan);
    a.scanFlags = std::fetestexcept(kFaultFlags);
    ClearFloatingPointFlags();
}

// Computes (and, when it is the whole profile, scans) the points of one task.
void ComputeAheadPart(Part& part) {
    AheadProfile& a = profiles.ahead[part.profile];
    part.computed = ComputeProfilePoints(a.plan, a.ray, part.from, part.to, part.largest, nullptr);
    if (part.computed && !a.parts) ScanAhead(a);
}

// The tasks of the batch: a profile is cut into parts of whole blocks when
// it holds much more work than the batch's share of one thread.
std::vector<Part> PlanParts() {
    const auto work = [](const AheadProfile& a) {
        return a.ray.count * static_cast<int64_t>(std::max<size_t>(a.plan.sources.size(), 1));
    };
    int64_t total = 0;
    for (size_t p = 0; p < profiles.aheadCount; ++p) total += work(profiles.ahead[p]);
    const int64_t share = std::max<int64_t>(total / (2 * ThreadCount()), 1);
    std::vector<Part> parts;
    for (size_t p = 0; p < profiles.aheadCount; ++p) {
        const AheadProfile& a = profiles.ahead[p];
        const int64_t blocks = (a.ray.count + kKernelBlock - 1) / kKernelBlock;
        const int64_t pieces = std::clamp<int64_t>((work(a) + share - 1) / share, 1, blocks);
        const int64_t per = (blocks + pieces - 1) / pieces;
        profiles.ahead[p].parts = per < blocks;
        for (int64_t b = 0; b < blocks; b += per)
            parts.push_back({p, b * kKernelBlock, std::min(a.ray.count, (b + per) * kKernelBlock)});
    }
    // The largest tasks first, so that the last ones to end are short.
    const auto partWork = [&](const Part& part) {
        return (part.to - part.from) * static_cast<int64_t>(std::max<size_t>(
                                           profiles.ahead[part.profile].plan.sources.size(), 1));
    };
    std::stable_sort(parts.begin(), parts.end(),
                     [&](const Part& a, const Part& b) { return partWork(a) > partWork(b); });
    return parts;
}

// The batch of profiles from source i, case k, on: prepared on the calling
// thread, computed and scanned on the worker threads. The globals and the
// floating-point flags stay as they were.
void ComputeBatchFrom(int i, int k) {
    const SavedSituation situation;
    fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    profiles.aheadBuildings.Build();
    profiles.aheadCount = 0;
    int64_t points = 0, sources = 0;
    auto q = std::find(profiles.upcoming.begin(), profiles.upcoming.end(), i);
    for (int first = k; q != profiles.upcoming.end(); ++q, first = 1)
        if (!PrepareCasesOf(*q, first, points, sources)) break;
    situation.Restore();
    ClearFloatingPointFlags();

    std::vector<Part> parts = PlanParts();
    ParallelFor(static_cast<int64_t>(parts.size()),
                [&](int64_t t) { ComputeAheadPart(parts[static_cast<size_t>(t)]); });
    for (size_t p = 0; p < profiles.aheadCount; ++p) {
        profiles.ahead[p].computed = true;
        profiles.ahead[p].largest = 0;
    }
    std::vector<int64_t> scans;  // profiles computed in parts
    for (const Part& part : parts) {
        AheadProfile& a = profiles.ahead[part.profile];
        a.computed = a.computed && part.computed;
        a.largest = std::max(a.largest, part.largest);
        if (a.parts && part.from == 0) scans.push_back(static_cast<int64_t>(part.profile));
    }
    ParallelFor(static_cast<int64_t>(scans.size()), [&](int64_t t) {
        AheadProfile& a = profiles.ahead[static_cast<size_t>(scans[static_cast<size_t>(t)])];
        if (a.computed) ScanAhead(a);
    });
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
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

ImpactScan ComputeCaseProfile(int i, int k, const forras& s) {
    profiles.current.ray = FillProfileTables(s, profiles.current.sources);
    AttachArrays(profiles.current.ray, profiles.current.konc, profiles.current.sy,
                 profiles.current.sz);
    AheadProfile* a = InBatch(i, k);
    if (a == nullptr && !profiles.upcoming.empty()) {
        ComputeBatchFrom(i, k);
        a = InBatch(i, k);
    }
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
    PrepareProfile(profiles.current.sources, profiles.current.ray, profiles.aheadBuildings, plan);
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
    profiles.aheadCount = 0;
}

void EndProfilesAhead() {
    profiles.upcoming.clear();
    profiles.aheadCount = 0;
}
