// The annual transmission: every computing source for every wind class,
// stability class and sector of the annual table with a non-zero
// frequency, a sector-averaged plume weighted by that frequency.
//
// Sources are done a few at a time, in three passes. First each source's
// plume rise and the constants of its 54 classes and the wind frames of its
// 16 sectors, in the order the class loops meet them; the sources side by
// side on the worker threads, each on a copy of its record, taken over in
// table order as a source-by-source run would leave them. Then the receptors, cut into fixed blocks
// that the worker threads compute side by side: a block takes the sources in table order and every
// class and sector of each in turn for its own receptors only, so each
// receptor still receives the steps in the order source, wind class,
// stability class, sector, and the results are the same whatever the
// thread count. Last, on the calling thread again, source by source, the
// ruler marks, the pair count, the per-cent lines and the timing sample,
// step by step as the class loops would meet them, up to a floating-point
// fault if one arose.
#include "transmission/annual.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "transmission/annualsector.h"
#include "backup/backup.h"
#include "results/console.h"
#include "base/errors.h"
#include "base/fpcheck.h"
#include "prepare/linewindframe.h"
#include "base/numtext.h"
#include "transmission/parallel.h"
#include "prepare/plumerise.h"
#include "prepare/preparation.h"
#include "results/progress.h"
#include "prepare/receptorgrid.h"
#include "run/runstate.h"

namespace {

constexpr int kFaultFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
constexpr int kSteps = kWindClasses * kStabilityClasses * kSectors;  // 864

// An element of a split area or wall source; a point or line source may
// carry "@e" in its own id.
bool IsElement(const forras& s) {
    return IsSplitKind(s.tipus) && s.id.find("@e") != std::string::npos;
}

// Table order selection: no emission, no id, or the parent of split
// elements (its elements carry its emission).
bool IsComputed(const forras& s) {
    if (s.emisszio == 0 || s.id.empty()) return false;
    return IsElement(s) || (s.tipus != SourceKind::Area && s.tipus != SourceKind::Wall);
}

// Element number from the id: parent id + "@e" + number.
int64_t ElementNumber(const std::string& id) {
    const auto at = id.rfind("@e");
    int64_t n = 0;
    for (size_t k = at + 2; k < id.size() && id[k] >= '0' && id[k] <= '9'; ++k)
        n = n * 10 + (id[k] - '0');
    return n;
}

// A wall element gives off only on the side the wind blows away from.
bool FacesWind(const forras& s, double direction) {
    const WindFrame frame(direction);
    const double w1 = frame.Cross(s.EOVx1 - s.EOVx, s.EOVy1 - s.EOVy);
    const double w2 = frame.Cross(s.EOVx2 - s.EOVx, s.EOVy2 - s.EOVy);
    return w2 > w1;
}

double Frequency(int l, int m, int n) {
    if (n < 1) n = kSectors;
    if (n > kSectors) n = 1;
    return TheRun.AnnualMetTable[l][m][n];
}

// Step number of (wind class l, stability class m, sector n) in loop order.
int StepOf(int l, int m, int n) {
    return ((l - 1) * kStabilityClasses + (m - 1)) * kSectors + (n - 1);
}

std::string FaultText(int flags) {
    if (flags & FE_INVALID) return "Invalid floating point operation";
    if (flags & FE_DIVBYZERO) return "Floating point division by zero";
    return "Floating point overflow";
}

// What a step asks of the receptors.
enum class StepWork : uint8_t {
    none,        // frequency 0, a wall facing away, or done before a resume
    pointsOnly,  // done on the grid before a resume: the observation points only
    all,
};

// A floating-point fault: the step and the receptor at which it arose.
struct StepFault {
    int step = kSteps;  // none
    int64_t receptor = 0;
    int flags = 0;
    bool Before(const StepFault& o) const {
        return step != o.step ? step < o.step : receptor < o.receptor;
    }
};

// Flags that the plume rise or the constants of a class raised, and the
// first of the class's computed steps after them: they fault only where a
// step of the class from there on reaches a receptor.
struct ClassFault {
    int from = kSteps;  // none
    int flags = 0;
};

// A step that computes something, as a receptor block takes it.
struct PlannedStep {
    int step;
    int sector;      // n
    int classIndex;  // (l - 1) * 6 + (m - 1)
    bool pointsOnly;
    SectorFrequencies frequencies;
    double lineFactor;  // line sources, with the unit factor
};

// The first pass of a source: everything its receptors share.
struct SourcePlan {
    std::array<AnnualClassConstants, kWindClasses * kStabilityClasses> classes{};
    std::array<SectorFrame, kSectors + 1> frames{};
    std::array<double, kSteps> lineFactor{};  // line sources, per step
    std::array<StepWork, kSteps> work{};
    std::array<unsigned, kSectors + 1> sectorClasses{};  // bit m: a step of class m is computed
    int end = kSteps;             // steps from here on are not reached (plume rise failed)
    std::exception_ptr endError;  // why
    std::array<ClassFault, kWindClasses * kStabilityClasses> classFaults{};
    bool anyClassFault = false;      // some class has a fault
    int lastDirectionStep = -1;      // last step that sets the transport direction
    int lastSavedStep = -1;          // last step computed on the grid (the autosave position)
    int64_t first = 0;               // receptors from here on (a resumed source: the points)
    std::vector<PlannedStep> steps;  // the steps that compute, before end, in order
    // The same work with the wind classes summed (FoldWindClasses); empty
    // when the classes differ in more than their factor.
    std::vector<PlannedStep> folded;
    // The situation that the class loops leave in the globals: the class
    // they reached, and the direction of the last step that sets one.
    struct Situation {
        bool reached = false;  // the class loops set the wind and stability
        double windSpeed = 0, stabilityP = 0, terrainSigma = 0;
        bool setsDirection = false;
        double direction = 0;
        int flags = 0;  // the floating-point flags at its end
    } left;
};

// The globals as the class loops of a plan leave them.
void LeaveSituation(const SourcePlan& plan) {
    if (!plan.left.reached) return;
    TheRun.WindSpeed = plan.left.windSpeed;
    TheRun.StabilityP = plan.left.stabilityP;
    TheRun.TerrainSigmaCorr = plan.left.terrainSigma;
    if (plan.left.setsDirection) TheRun.WindDirection = plan.left.direction;
}

// Whether two wind classes of one stability class spread a source's plume
// alike: then its contributions in them differ by their factor alone.
bool SameSpread(const AnnualClassConstants& a, const AnnualClassConstants& b) {
    return a.K == b.K && a.s0sq == b.s0sq && a.below == b.below && a.above == b.above &&
           a.decayPerMetre == 0 && b.decayPerMetre == 0;
}

// An area, wall or line source has the same height in every wind class,
// and without decay the wind speed then enters its contributions only
// through the factor E / u before the plume. The wind classes of one
// stability class and sector then make one step: its factor is the largest
// of theirs (so no product along the way is smaller than in any of them)
// and its frequencies are theirs, each weighted by its factor over the
// largest. Whether the classes spread alike is checked on their constants:
// a point source's plume rise depends on the wind, so it is folded only in
// the rare case that its height does not; a source whose constants failed
// is not folded. The steps of a resumed source at the observation points
// only stay apart from the rest.
void FoldWindClasses(const forras& s, SourcePlan& plan) {
    plan.folded.clear();
    if (plan.end != kSteps || plan.endError || plan.anyClassFault) return;
    const auto classOf = [&](int l, int m) -> const AnnualClassConstants& {
        return plan.classes[static_cast<size_t>((l - 1) * kStabilityClasses + (m - 1))];
    };
    for (int m = 1; m <= kStabilityClasses; ++m)
        for (int l = 2; l <= kWindClasses; ++l)
            if (!SameSpread(classOf(1, m), classOf(l, m))) return;

    std::array<const PlannedStep*, kSteps> at{};
    for (const PlannedStep& st : plan.steps) at[static_cast<size_t>(st.step)] = &st;
    const bool line = s.tipus == SourceKind::Line;
    const auto factorOf = [&](const PlannedStep& st) {
        return line ? st.lineFactor : plan.classes[static_cast<size_t>(st.classIndex)].pointFactor;
    };
    for (int m = 1; m <= kStabilityClasses; ++m)
        for (int n = 1; n <= kSectors; ++n)
            for (const bool pointsOnly : {true, false}) {
                const PlannedStep* top = nullptr;
                for (int l = 1; l <= kWindClasses; ++l) {
                    const PlannedStep* st = at[static_cast<size_t>(StepOf(l, m, n))];
                    if (st == nullptr || st->pointsOnly != pointsOnly) continue;
                    if (top == nullptr || factorOf(*st) > factorOf(*top)) top = st;
                }
                if (top == nullptr) continue;
                const double largest = factorOf(*top);
                if (!(largest > 0 && largest <= std::numeric_limits<double>::max())) {
                    plan.folded.clear();
                    return;
                }
                SectorFrequencies sum;
                for (int l = 1; l <= kWindClasses; ++l) {
                    const PlannedStep* st = at[static_cast<size_t>(StepOf(l, m, n))];
                    if (st == nullptr || st->pointsOnly != pointsOnly) continue;
                    const double scale = factorOf(*st) / largest;
                    sum.own += scale * st->frequencies.own;
                    sum.previous += scale * (st->frequencies.previous + st->frequencies.next);
                }
                PlannedStep step = *top;
                step.frequencies = sum;
                plan.folded.push_back(step);
            }
}

// An empty plan that keeps the room of its step lists, so that planning
// source after source does not grow them again each time.
void ResetPlan(SourcePlan& plan) {
    std::vector<PlannedStep> steps = std::move(plan.steps);
    std::vector<PlannedStep> folded = std::move(plan.folded);
    steps.clear();
    folded.clear();
    plan = SourcePlan{};
    plan.steps = std::move(steps);
    plan.folded = std::move(folded);
}

// Receptors per block: enough blocks for every thread, few enough that the
// steps' bookkeeping stays small beside the work. Depends on the count only.
int64_t BlockSize(int64_t count) { return std::clamp<int64_t>((count + 127) / 128, 64, 1024); }

// What one block of receptors left behind.
struct BlockOutcome {
    double largest = 0;
    StepFault fault;
    StepFault constantFault;  // the first step of a faulting class that reaches a receptor
};

class AnnualCall {
public:
    AnnualCall(TForrasArray& sources, TReceptorArray& receptors, bool single)
        : sources_(sources),
          receptors_(receptors),
          single_(single),
          count_(static_cast<int64_t>(receptors.size())),
          gridCount_(single ? 0 : std::min<int64_t>(TheRun.GridReceptorCount, count_)),
          ruler_(!TheRun.RowRangeRun && !single) {}

    void Run();

private:
    void Start();
    size_t Batch(size_t first);
    template <class Compute>
    void Source(int i, Compute&& compute);
    void ComputeSource(int i);
    void Conclude(size_t b, bool last);
    void AutosaveBatch();
    void Plan(forras& s, int i, SourcePlan& plan) const;
    AnnualClassConstants ClassConstants(const forras& s, int m, double p,
                                        double terrainSigma) const;
    size_t BatchSources() const;
    void PlanAhead(size_t first);
    void TakePlans(size_t count);
    void ComputeBlocks();
    void ComputeBlock(const forras& s, const SourcePlan& plan, int64_t j0, int64_t j1,
                      BlockOutcome& out) const;
    void FollowSteps(int i, const SourcePlan& plan, int until, bool markUntil);
    void SectorPairs();
    [[noreturn]] void Wrap(const forras& s, const std::exception& e) const;

    TForrasArray& sources_;
    TReceptorArray& receptors_;
    const bool single_;
    const int64_t count_;
    const int64_t gridCount_;
    ProgressRuler ruler_;
    double marksPerStep_ = 0;
    ResumePoint resume_;
    PercentLines percent_{false, 0};
    TimingCountdown timing_{false};
    int64_t timingTotal_ = 0;
    std::array<unsigned, kSectors + 1> sectorClasses_{};  // bit m: f(l, m, n) > 0 for some l
    int64_t lastTaken_ = -1;                              // receptor last taken, for the error text
    // The sources computed together (indices), their plans and what each
    // block of receptors left behind for each of them (block-major).
    std::vector<int> batch_;
    double batchWork_ = 0;  // receptor-steps of the batch
    std::vector<SourcePlan> plans_;
    std::vector<BlockOutcome> outcomes_;
    // The sources that the next batch may take (indices), each planned on a
    // copy of its record, and whether its plan ran to its end.
    std::vector<size_t> ahead_;
    std::vector<forras> copies_;
    std::vector<char> clean_;
};

// Work of one parallel loop, in receptor-steps: enough that the threads'
// start and end of a loop cost little beside it (the grid of a large
// project at about two stacks), little enough that the progress text, the
// timing sample and an autosave, which follow a loop, do not lag much; and
// at most a few sources, so that an autosave still comes after a few.
constexpr double kBatchWork = 2e8;
constexpr size_t kBatchSources = 8;
// Sources of one loop in a single-source call, which shows nothing between
// them: enough for the threads, few enough that the plans held at once
// (some 70 kB each) stay a few megabytes however many elements a split
// source has.
constexpr size_t kSingleBatchSources = 128;
// Work below which a loop is not worth the worker threads (about a
// millisecond: the impact areas' loops are of a few milliseconds each).
constexpr double kWorkWorthThreads = 5e5;

size_t AnnualCall::BatchSources() const { return single_ ? kSingleBatchSources : kBatchSources; }

void AnnualCall::Run() {
    Start();
    for (size_t i = 0; i < sources_.size();) i = Batch(i);
    ruler_.Finish();
    if (!single_) EndTimingTransmission();
}

// Sources from `first` on are computed together, in table order for each
// block of receptors, in one parallel loop; then their progress lines, pair
// counts and faults follow source by source as if each had been computed on
// its own. A single-source call, which prints, counts and saves nothing,
// takes a fixed number of sources in each loop. A source whose plan fails
// or meets a faulting constant ends the batch before it and is then
// computed on its own, so that the error is the one a source-by-source run
// meets first.
// Returns the index after the last source taken.
size_t AnnualCall::Batch(size_t first) {
    batch_.clear();
    PlanAhead(first);
    double work = 0;
    size_t i = sources_.size();  // after the last source taken
    for (size_t k = 0; k < ahead_.size(); ++k) {
        const int source = static_cast<int>(ahead_[k]);
        const SourcePlan& plan = plans_[k];
        if (!clean_[k] || plan.endError || plan.anyClassFault) {
            TakePlans(k + 1);
            if (!batch_.empty()) return ahead_[k];
            Source(source, [&] { ComputeSource(source); });
            return ahead_[k] + 1;
        }
        batch_.push_back(source);
        const size_t steps = plan.folded.empty() ? plan.steps.size() : plan.folded.size();
        work += static_cast<double>(count_ - plan.first) * static_cast<double>(steps + kSectors);
        if ((!single_ && work >= kBatchWork) || batch_.size() >= BatchSources()) {
            i = ahead_[k] + 1;
            break;
        }
    }
    TakePlans(batch_.size());
    if (batch_.empty()) return i;
    batchWork_ = work;
    ComputeBlocks();
    for (size_t b = 0; b < batch_.size(); ++b)
        Source(batch_[b], [&] { Conclude(b, b + 1 == batch_.size()); });
    return i;
}

// The sources from `first` on that the next batch may take (as many as a
// batch holds) are planned side by side, each on a copy of its record: a
// plan reads no global that another writes, and the batch may end before
// the last of them.
void AnnualCall::PlanAhead(size_t first) {
    ahead_.clear();
    for (size_t i = first; i < sources_.size(); ++i) {
        if (!IsComputed(sources_[i])) continue;
        ahead_.push_back(i);
        if (ahead_.size() >= BatchSources()) break;
    }
    const size_t n = ahead_.size();
    if (plans_.size() < n) plans_.resize(n);
    if (copies_.size() < n) copies_.resize(n);
    clean_.assign(n, 1);
    fexcept_t flags;
    std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
    ParallelFor(
        static_cast<int64_t>(n),
        [&](int64_t t) {
            const size_t k = static_cast<size_t>(t);
            copies_[k] = sources_[ahead_[k]];
            ResetPlan(plans_[k]);
            try {
                Plan(copies_[k], static_cast<int>(ahead_[k]), plans_[k]);
            } catch (...) {
                clean_[k] = 0;
            }
            plans_[k].left.flags = std::fetestexcept(FE_ALL_EXCEPT);
            std::feclearexcept(FE_ALL_EXCEPT);
        },
        n > 1);
    std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
}

// The first count plans, as a source-by-source run meets them: their
// records and, in order, the situations they leave; the flags as the last
// leaves them.
void AnnualCall::TakePlans(size_t count) {
    for (size_t k = 0; k < count; ++k) {
        sources_[ahead_[k]] = std::move(copies_[k]);
        LeaveSituation(plans_[k]);
    }
    if (count == 0) return;
    std::feclearexcept(FE_ALL_EXCEPT);
    if (plans_[count - 1].left.flags != 0) std::feraiseexcept(plans_[count - 1].left.flags);
}

void AnnualCall::Start() {
    CheckFloatingPoint();
    if (ruler_.Display()) {
        OutLn();
        OutLn("ÉVES ÁTLAGOLÁSI IDEJŰ TRANSZMISSZIÓ SZÁMÍTÁS (RECz=" + IntText(TheRun.CurrentLevel) +
              ")");
        OutLn(std::string(60, '-'));
        OutLn();
    }
    ruler_.RulerLine();
    marksPerStep_ = static_cast<double>(count_ * kWindClasses * kStabilityClasses * kSectors) / 40;
    if (!single_) {
        SetupReceptorGrid();
        resume_ = LoadBackupForLevel();
    } else {
        TheRun.RunningMax = 0;
    }
    MarkTransmissionStart();
    if (!single_) {
        percent_ =
            PercentLines(TheRun.RowRangeRun, count_ * TheRun.ComputingSourceCount *
                                                 TheRun.LevelCount * TheRun.NonzeroFreqCount);
        timing_ = TimingCountdown(TheRun.TimingRun);
        timingTotal_ = static_cast<int64_t>(TheRun.GridRows) * TheRun.GridCols *
                       TheRun.ComputingSourceCount * TheRun.LevelCount * TheRun.NonzeroFreqCount;
    }
    for (int n = 1; n <= kSectors; ++n) {
        sectorClasses_[n] = 0;
        for (int l = 1; l <= kWindClasses; ++l)
            for (int m = 1; m <= kStabilityClasses; ++m)
                if (TheRun.AnnualMetTable[l][m][n] > 0) sectorClasses_[n] |= 1u << m;
    }
}

// The progress line of a computed source i around its computation.
template <class Compute>
void AnnualCall::Source(int i, Compute&& compute) {
    forras& s = sources_[static_cast<size_t>(i)];
    const bool element = IsElement(s);
    if (element) {
        const forras& parent = sources_[static_cast<size_t>(s.szulo_sorsz)];
        const int64_t number = ElementNumber(s.id);
        if (number == 1) ruler_.LineStart(parent.id);
        const double scale = std::max(static_cast<double>(parent.elemszam) / 40, 0.1);
        ruler_.MarksTo(ElementMarkTarget(number, scale), resume_.Skips(i) ? '#' : '>');
    } else {
        ruler_.LineStart(s.id);
    }
    try {
        compute();
    } catch (const std::exception& e) {
        Wrap(s, e);
    }
    if (!element || s.utolsoe) ruler_.LineEnd(TheRun.RunningMax, 0);
}

void AnnualCall::Wrap(const forras& s, const std::exception& e) const {
    // Before any receptor was taken the source's own position is shown.
    double x = s.EOVx, y = s.EOVy;
    if (lastTaken_ >= 0) {
        x = receptors_[static_cast<size_t>(lastTaken_)].x;
        y = receptors_[static_cast<size_t>(lastTaken_)].y;
    }
    throw EngineError("HIBA: sor-##12:   EOV: " + TruncText(x) + "," + TruncText(y) + "  " +
                      e.what());
}

AnnualClassConstants AnnualCall::ClassConstants(const forras& s, int m, double p,
                                                double terrainSigma) const {
    AnnualClassConstants c;
    c.line = s.tipus == SourceKind::Line;
    c.stabilityClass = m;
    const double r = std::min(s.H_eff / TheRun.Roughness, 2000.0);
    c.K = terrainSigma * std::pow(p, 1.3) * 0.38 * (8.7 - std::log(r));
    c.s0sq = s.szigz0 * s.szigz0;
    c.below = TheRun.CurrentLevel - s.H_eff;
    c.above = TheRun.CurrentLevel + s.H_eff;
    c.emission = s.emisszio;
    c.meanWind = s.atl_szelseb;
    c.unit = TheRun.MassUnit == "mg" ? 1000 : 1;
    c.pointFactor =
        16 * s.emisszio / (2.5066282746310002 * s.atl_szelseb * 2 * std::numbers::pi) * c.unit;
    if (s.tsz12 != 0 && s.ta12 != 0)
        c.decayPerMetre = 0.693 / s.atl_szelseb / s.tsz12 + 0.693 / s.atl_szelseb / s.ta12;
    return c;
}

// The class loops without the receptors: plume rise and constants of every
// class, the sectors' frames and which steps compute what. Leaves the
// source as the class loops leave it, and in the plan the meteorology as
// they would leave it (LeaveSituation); reads no global that a plan writes,
// so several sources are planned at once.
void AnnualCall::Plan(forras& s, int i, SourcePlan& plan) const {
    const bool line = s.tipus == SourceKind::Line;
    const bool wall = s.tipus == SourceKind::Wall;
    // A source that a resumed level completed on the grid before the
    // interruption is still computed at the observation points, which the
    // backup does not hold.
    const bool wholeSourceSkipped = resume_.active && i < resume_.source;
    plan.first = wholeSourceSkipped ? gridCount_ : 0;

    struct LineFrame {
        double alfa, ter_xmin, ter_x_ymax, ter_x_ymin, ter_ymax, ter_ymin;
    };
    const LineFrame saved{s.alfa, s.ter_xmin, s.ter_x_ymax, s.ter_x_ymin, s.ter_ymax, s.ter_ymin};
    std::array<bool, kSectors + 1> faces{};
    std::array<double, kSectors + 1> sinAlfa{};
    for (int n = 1; n <= kSectors; ++n) {
        const double direction = SectorDirection(n);
        const WindFrame frame(direction);
        SectorFrame& f = plan.frames[n];
        f.cosPhi = frame.cosPhi;
        f.sinPhi = frame.sinPhi;
        faces[n] = !wall || FacesWind(s, direction);
        if (line) {
            SetLineWindFrame(s, direction, 1);
            f.ymin = s.ter_ymin;
            f.ymax = s.ter_ymax;
            f.xAtYmax = s.ter_x_ymax;
            f.onLine = OnLineTolerance(s);
            sinAlfa[n] = std::fabs(std::sin(s.alfa * std::numbers::pi / 180));
        }
    }

    ClearFloatingPointFlags();
    PlumeMet met = PlumeMet::FromGlobals();
    for (int l = 1; l <= kWindClasses; ++l) {
        met.windSpeed = kWindClassSpeeds[l];
        for (int m = 1; m <= kStabilityClasses; ++m) {
            met.stabilityP = kStabilityClassP[m];
            const double sigma = TerrainSigmaRule(met.stabilityP, TheRun.Terrain);
            plan.left = {true, met.windSpeed, met.stabilityP, sigma};
            try {
                ComputePlumeRise(s, false, met);
            } catch (...) {
                plan.end = StepOf(l, m, 1);
                plan.endError = std::current_exception();
                return;
            }
            AnnualClassConstants& c = plan.classes[static_cast<size_t>(StepOf(l, m, 1) / kSectors)];
            c = ClassConstants(s, m, met.stabilityP, sigma);
            // A constant that faults is met by the steps of its class that
            // compute; a class that computes nothing faults nothing.
            int flags = std::fetestexcept(kFaultFlags);
            ClassFault& fault = plan.classFaults[static_cast<size_t>(StepOf(l, m, 1) / kSectors)];
            for (int n = 1; n <= kSectors; ++n) {
                const int step = StepOf(l, m, n);
                const bool skipped = resume_.Skips(i, l, m, n);
                StepWork& work = plan.work[static_cast<size_t>(step)];
                work = StepWork::none;
                if (TheRun.AnnualMetTable[l][m][n] == 0) continue;
                if (skipped && gridCount_ >= count_) continue;
                plan.lastDirectionStep = step;
                if (line)
                    plan.lineFactor[static_cast<size_t>(step)] = std::sqrt(2 / std::numbers::pi) *
                                                                 s.emisszio /
                                                                 (sinAlfa[n] * 2 * s.atl_szelseb);
                flags |= std::fetestexcept(kFaultFlags);
                if (!faces[n]) continue;
                work = skipped ? StepWork::pointsOnly : StepWork::all;
                plan.sectorClasses[n] |= 1u << m;
                if (!skipped) plan.lastSavedStep = step;
                if (flags != 0 && fault.from == kSteps) {
                    fault = {step, flags};
                    plan.anyClassFault = true;
                }
            }
            ClearFloatingPointFlags();
        }
    }
    // The steps that compute, as the receptor blocks take them.
    plan.steps.clear();
    for (int step = 0; step < plan.end; ++step) {
        const StepWork work = plan.work[static_cast<size_t>(step)];
        if (work == StepWork::none) continue;
        const int n = step % kSectors + 1;
        const int m = step / kSectors % kStabilityClasses + 1;
        const int l = step / (kSectors * kStabilityClasses) + 1;
        const AnnualClassConstants& c = plan.classes[static_cast<size_t>(step / kSectors)];
        plan.steps.push_back({step,
                              n,
                              step / kSectors,
                              work == StepWork::pointsOnly,
                              {TheRun.AnnualMetTable[l][m][n] / 100, Frequency(l, m, n - 1) / 100,
                               Frequency(l, m, n + 1) / 100},
                              line ? plan.lineFactor[static_cast<size_t>(step)] * c.unit : 0});
    }

    FoldWindClasses(s, plan);
    ClearFloatingPointFlags();

    // The direction and a line's frame as the last step that set them.
    if (plan.lastDirectionStep >= 0) {
        plan.left.setsDirection = true;
        plan.left.direction = SectorDirection(plan.lastDirectionStep % kSectors + 1);
        if (line) SetLineWindFrame(s, plan.left.direction, 1);
    } else if (line) {
        s.alfa = saved.alfa;
        s.ter_xmin = saved.ter_xmin;
        s.ter_x_ymax = saved.ter_x_ymax;
        s.ter_x_ymin = saved.ter_x_ymin;
        s.ter_ymax = saved.ter_ymax;
        s.ter_ymin = saved.ter_ymin;
    }
}

// The receptors [j0, j1) for every step of the plan. A floating-point flag
// is looked for once, at the end; when one was raised the steps are taken
// again one by one to name the first fault.
void AnnualCall::ComputeBlock(const forras& s, const SourcePlan& plan, int64_t j0, int64_t j1,
                              BlockOutcome& out) const {
    thread_local AnnualSectorGeometry geometry;
    geometry.Clear();
    std::array<AnnualSectorGeometry::Range, kSectors + 1> ranges{};
    const int64_t from = std::max(j0, plan.first);
    const int before = std::fetestexcept(kFaultFlags);
    if (before != 0) std::feclearexcept(kFaultFlags);
    geometry.AppendSectors(s, plan.frames, plan.sectorClasses, receptors_, from, j1, ranges);
    const bool line = s.tipus == SourceKind::Line;
    // Runs the steps; with check set, stops at the first that raises a flag
    // and names its fault.
    const auto run = [&](const std::vector<PlannedStep>& steps, bool check) {
        for (const PlannedStep& st : steps) {
            const AnnualSectorGeometry::Range& r = ranges[st.sector];
            if (r.begin == r.end) continue;
            const size_t begin = st.pointsOnly ? geometry.FirstAtOrAfter(r, gridCount_) : r.begin;
            if (begin == r.end) continue;
            const size_t end = begin == r.begin ? r.padEnd : r.end;
            const ClassFault& classFault = plan.classFaults[static_cast<size_t>(st.classIndex)];
            if (st.step >= classFault.from && out.constantFault.step == kSteps)
                out.constantFault = {st.step, count_ - 1, classFault.flags};
            const AnnualClassConstants* c = &plan.classes[static_cast<size_t>(st.classIndex)];
            AnnualClassConstants lineConstants;
            if (line) {
                lineConstants = *c;
                lineConstants.lineFactor = st.lineFactor;
                c = &lineConstants;
            }
            geometry.Evaluate(*c, st.frequencies, begin, end);
            if (!check) continue;
            const int flags = std::fetestexcept(kFaultFlags);
            if (flags == 0) continue;
            // The first receptor whose own contribution faults, else the
            // fault of the whole step, named at the last receptor.
            out.fault = {st.step, count_ - 1, flags};
            for (size_t k = begin; k < r.end; ++k) {
                std::feclearexcept(kFaultFlags);
                static_cast<void>(geometry.Contribution(*c, st.frequencies, k));
                const int own = std::fetestexcept(kFaultFlags);
                if (own != 0) {
                    out.fault = {st.step, geometry.ReceptorOf(k), own};
                    break;
                }
            }
            return;
        }
    };
    // The folded steps raise a flag wherever a step of theirs would (their
    // factor is the largest, their sums those of the steps); the steps are
    // then taken one by one, as they are without a fold.
    const bool folded = !plan.folded.empty();
    run(folded ? plan.folded : plan.steps, false);
    if (folded && std::fetestexcept(kFaultFlags) != 0) {
        std::feclearexcept(kFaultFlags);
        geometry.ClearSums();
        run(plan.steps, false);
    }
    if (std::fetestexcept(kFaultFlags) != 0) {
        std::feclearexcept(kFaultFlags);
        geometry.ClearSums();
        run(plan.steps, true);
    }
    double largest = 0;
    geometry.AddSums(receptors_, largest);
    out.largest = largest;
    if (std::fetestexcept(kFaultFlags) != 0) std::feclearexcept(kFaultFlags);
    if (before != 0) std::feraiseexcept(before);
}

// Every block of receptors takes the sources of the batch in order and
// stops at its first fault.
void AnnualCall::ComputeBlocks() {
    const size_t sources = batch_.size();
    const int64_t size = BlockSize(count_);
    const int64_t blocks = (count_ + size - 1) / size;
    outcomes_.assign(static_cast<size_t>(blocks) * sources, BlockOutcome{});
    // Of the unplaced grid records, which all lie at one place, only the
    // first is computed (the others take its values afterwards): the first
    // block holds it alone and the blocks after it that hold nothing else
    // are passed over.
    const int64_t passed = std::max<int64_t>((single_ ? 0 : UnplacedGridEnd()) / size - 1, 0);
    const bool onThreads = batchWork_ >= kWorkWorthThreads && blocks - passed > 2;
    ParallelFor(
        blocks - passed,
        [&](int64_t t) {
            const int64_t k = t == 0 ? 0 : t + passed;
            const int64_t j0 = k * size;
            const int64_t j1 = std::min(count_, k == 0 && passed > 0 ? 1 : j0 + size);
            for (size_t b = 0; b < sources; ++b) {
                const SourcePlan& plan = plans_[b];
                if (plan.first >= count_ || plan.end <= 0 || j1 <= plan.first) continue;
                BlockOutcome& out = outcomes_[static_cast<size_t>(k) * sources + b];
                ComputeBlock(sources_[static_cast<size_t>(batch_[b])], plan, j0, j1, out);
                if (out.fault.step < kSteps) break;
            }
        },
        onThreads);
}

// Ruler marks, pairs, per-cent lines and the timing sample of the steps
// before until, and the marks of step until itself when markUntil is set.
void AnnualCall::FollowSteps(int i, const SourcePlan& plan, int until, bool markUntil) {
    const bool element = IsElement(sources_[static_cast<size_t>(i)]);
    const int last = std::min(markUntil ? until : until - 1, kSteps - 1);
    for (int step = 0; step <= last; ++step) {
        const int n = step % kSectors + 1;
        const int m = step / kSectors % kStabilityClasses + 1;
        const int l = step / (kSectors * kStabilityClasses) + 1;
        if (ruler_.Display() && !element && count_ > 0) {
            const double target = static_cast<double>(l * count_ * m * n) / marksPerStep_;
            ruler_.MarksTo(RoundHalfEven(target), resume_.Skips(i, l, m, n) ? '#' : '>', false);
        }
        if (step == until) break;
        const StepWork work = plan.work[static_cast<size_t>(step)];
        if (work == StepWork::none) continue;
        lastTaken_ = count_ - 1;
        if (work == StepWork::all && !single_) SectorPairs();
    }
    // The source's marks were written together: one flush for them all.
    if (ruler_.Display()) OutFlush();
}

// The pairs of one computed sector, counted in the runs that the per-cent
// lines and the timing sample need.
void AnnualCall::SectorPairs() {
    int64_t j = 0;
    while (j < count_) {
        int64_t block = count_ - j;
        const int64_t due = percent_.NextDue() - TheRun.PairCounter;
        if (due >= 1 && due < block) block = due;
        TheRun.PairCounter += block;
        percent_.Check();
        if (timing_.Due(block)) {
            const double estimate = static_cast<double>(timingTotal_) /
                                    static_cast<double>(TheRun.PairCounter) * 15 / 2;
            StopTimingRun(timingTotal_, RoundHalfEven(estimate));
        }
        j += block;
    }
}

// The grid holds the whole batch now: the position saved is that of its
// last source that computed on the grid.
void AnnualCall::AutosaveBatch() {
    for (size_t k = batch_.size(); k > 0; --k) {
        const int step = plans_[k - 1].lastSavedStep;
        if (step < 0) continue;
        if (AutosaveDue())
            Autosave(TheRun.CurrentLevel, batch_[k - 1], step % kSectors + 1,
                     step / kSectors % kStabilityClasses + 1,
                     step / (kSectors * kStabilityClasses) + 1);
        return;
    }
}

// A source on its own: a batch of one, whatever its plan met.
void AnnualCall::ComputeSource(int i) {
    batch_.assign(1, i);
    if (plans_.empty()) plans_.emplace_back();
    SourcePlan& plan = plans_[0];
    ResetPlan(plan);
    try {
        Plan(sources_[static_cast<size_t>(i)], i, plan);
    } catch (...) {
        LeaveSituation(plan);
        throw;
    }
    LeaveSituation(plan);
    batchWork_ = static_cast<double>(count_) * kSteps;
    ComputeBlocks();
    Conclude(0, true);
}

// The end of the batch's source b once its blocks are computed: the
// largest concentration, the first fault in step order, then receptor
// order, the source's ruler marks, pairs and per-cent lines, and after the
// batch's last source an autosave when one is due.
void AnnualCall::Conclude(size_t b, bool last) {
    const int i = batch_[b];
    const SourcePlan& plan = plans_[b];
    StepFault fault;
    for (size_t k = b; k < outcomes_.size(); k += batch_.size()) {
        const BlockOutcome& out = outcomes_[k];
        if (out.largest > TheRun.RunningMax) TheRun.RunningMax = out.largest;
        if (out.fault.Before(fault)) fault = out.fault;
        if (out.constantFault.Before(fault)) fault = out.constantFault;
    }
    ClearFloatingPointFlags();

    if (fault.step < kSteps && fault.step < plan.end) {
        FollowSteps(i, plan, fault.step, true);
        if (fault.receptor >= 0) lastTaken_ = fault.receptor;
        throw EngineError(FaultText(fault.flags));
    }
    FollowSteps(i, plan, plan.end, false);
    if (plan.endError) std::rethrow_exception(plan.endError);
    if (last && !single_) AutosaveBatch();
    CheckFloatingPoint();
}

}  // namespace

double SectorDirection(int n) { return 90 - std::trunc((n - 1) * 22.5 + 180); }

double AnnualPlanBytes(double sources) {
    // A plan with its step lists at their largest room, and the copy of
    // its source's record.
    constexpr double kPlan =
        sizeof(SourcePlan) + (1024 + 256) * sizeof(PlannedStep) + kElementRecordBytes;
    return std::min(sources, static_cast<double>(kSingleBatchSources)) * kPlan;
}

void TransmissionAnnual(TForrasArray& sources, TReceptorArray& receptors, bool single) {
    AnnualCall call(sources, receptors, single);
    call.Run();
    if (!single) SpreadUnplacedGrid();
}
