// The annual transmission: every computing source for every wind class,
// stability class and sector of the annual table with a non-zero
// frequency, a sector-averaged plume weighted by that frequency.
#include "annual.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <numbers>
#include <string>

#include "annualsector.h"
#include "backup.h"
#include "console.h"
#include "errors.h"
#include "fpcheck.h"
#include "linewindframe.h"
#include "numtext.h"
#include "plumerise.h"
#include "preparation.h"
#include "progress.h"
#include "receptorgrid.h"
#include "runstate.h"

namespace {

constexpr int kFaultFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
// Entries of the sector geometry kept for one source before the class loops
// fall back to building each sector anew (very long line sources on very
// large grids): at least this many, or three per receptor.
constexpr size_t kGeometryBudget = size_t{1} << 20;

bool IsElement(const forras& s) { return s.id.find("@e") != std::string::npos; }

// Table order selection: no emission, no id, or the parent of split
// elements (its elements carry its emission).
bool IsComputed(const forras& s) {
    if (s.emisszio == 0 || s.id.empty()) return false;
    return IsElement(s) || (s.tipus != "terület" && s.tipus != "felület");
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
    return AnnualMetTable[l][m][n];
}

// The storage of the sector geometry is kept from call to call.
AnnualSectorGeometry geometry;

class AnnualCall {
public:
    AnnualCall(TForrasArray& sources, TReceptorArray& receptors, bool single)
        : sources_(sources),
          receptors_(receptors),
          single_(single),
          count_(static_cast<int64_t>(receptors.size())),
          ruler_(!RowRangeRun && !single) {}

    void Run();

private:
    void Start();
    void Source(int i);
    void ClassLoops(int i);
    bool BuildGeometry(forras& s, int64_t first);
    AnnualClassConstants ClassConstants(const forras& s, int m) const;
    void SetSectorLine(forras& s, AnnualClassConstants& c) const;
    void EvaluateAll(const AnnualClassConstants& c, const SectorFrequencies& f,
                     const AnnualSectorGeometry::Range& r);
    void EvaluateFrom(const AnnualClassConstants& c, const SectorFrequencies& f,
                      const AnnualSectorGeometry::Range& r, int64_t first);
    void CheckFaults(const AnnualClassConstants& c, const SectorFrequencies& f, size_t from,
                     size_t to);
    [[noreturn]] void Wrap(const forras& s, const std::exception& e) const;

    TForrasArray& sources_;
    TReceptorArray& receptors_;
    const bool single_;
    const int64_t count_;
    ProgressRuler ruler_;
    double marksPerStep_ = 0;
    ResumePoint resume_;
    PercentLines percent_{false, 0};
    TimingCountdown timing_{false};
    int64_t timingTotal_ = 0;
    std::array<unsigned, kSectors + 1> sectorClasses_{};  // bit m: f(l, m, n) > 0 for some l
    std::array<AnnualSectorGeometry::Range, kSectors + 1> ranges_{};
    bool cached_ = true;
    int64_t lastTaken_ = -1;  // receptor last taken, for the error text
};

void AnnualCall::Run() {
    Start();
    for (size_t i = 0; i < sources_.size(); ++i) Source(static_cast<int>(i));
    ruler_.Finish();
    if (!single_) EndTimingTransmission();
}

void AnnualCall::Start() {
    CheckFloatingPoint();
    if (ruler_.Display()) {
        OutLn();
        OutLn("ÉVES ÁTLAGOLÁSI IDEJŰ TRANSZMISSZIÓ SZÁMÍTÁS (RECz=" + IntText(CurrentLevel) + ")");
        OutLn(std::string(60, '-'));
        OutLn();
    }
    ruler_.RulerLine();
    marksPerStep_ = static_cast<double>(count_ * kWindClasses * kStabilityClasses * kSectors) / 40;
    if (!single_) {
        SetupReceptorGrid();
        resume_ = LoadBackupForLevel();
    } else {
        RunningMax = 0;
    }
    MarkTransmissionStart();
    if (!single_) {
        percent_ = PercentLines(RowRangeRun, count_ * ComputingSourceCount * LevelCount *
                                                 NonzeroFreqCount);
        timing_ = TimingCountdown(TimingRun);
        timingTotal_ = static_cast<int64_t>(GridRows) * GridCols * ComputingSourceCount *
                       LevelCount * NonzeroFreqCount;
    }
    for (int n = 1; n <= kSectors; ++n) {
        sectorClasses_[n] = 0;
        for (int l = 1; l <= kWindClasses; ++l)
            for (int m = 1; m <= kStabilityClasses; ++m)
                if (AnnualMetTable[l][m][n] > 0) sectorClasses_[n] |= 1u << m;
    }
}

void AnnualCall::Source(int i) {
    forras& s = sources_[static_cast<size_t>(i)];
    if (!IsComputed(s)) return;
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
        ClassLoops(i);
    } catch (const std::exception& e) {
        Wrap(s, e);
    }
    if (!element || s.utolsoe) ruler_.LineEnd(RunningMax, 0);
}

void AnnualCall::Wrap(const forras& s, const std::exception& e) const {
    // Before any receptor was taken the source's own position is shown.
    double x = s.EOVx, y = s.EOVy;
    if (lastTaken_ >= 0) {
        x = receptors_[static_cast<size_t>(lastTaken_)].x;
        y = receptors_[static_cast<size_t>(lastTaken_)].y;
    }
    throw EngineError("HIBA: sor-##12:   EOV: " + IntText(static_cast<int64_t>(std::trunc(x))) +
                      "," + IntText(static_cast<int64_t>(std::trunc(y))) + "  " + e.what());
}

// Geometry of every used sector of source s over the receptors from first
// on; false when it would not fit the budget (nothing is kept then).
bool AnnualCall::BuildGeometry(forras& s, int64_t first) {
    geometry.Clear();
    ranges_ = {};
    const size_t budget = std::max(kGeometryBudget, static_cast<size_t>(3 * count_));
    for (int n = 1; n <= kSectors; ++n) {
        if (sectorClasses_[n] == 0) continue;
        const double direction = SectorDirection(n);
        if (s.tipus == "felület" && !FacesWind(s, direction)) continue;
        if (s.tipus == "vonal") SetLineWindFrame(s, direction, 1);
        ranges_[n] = geometry.Append(s, receptors_, first, direction, sectorClasses_[n]);
        if (geometry.Size() > budget) {
            geometry.Clear();
            ranges_ = {};
            return false;
        }
    }
    return true;
}

AnnualClassConstants AnnualCall::ClassConstants(const forras& s, int m) const {
    AnnualClassConstants c;
    c.line = s.tipus == "vonal";
    c.stabilityClass = m;
    const double r = std::min(s.H_eff / Roughness, 2000.0);
    c.K = TerrainSigmaCorr * std::pow(StabilityP, 1.3) * 0.38 * (8.7 - std::log(r));
    c.s0sq = s.szigz0 * s.szigz0;
    c.below = CurrentLevel - s.H_eff;
    c.above = CurrentLevel + s.H_eff;
    c.emission = s.emisszio;
    c.meanWind = s.atl_szelseb;
    if (s.tsz12 != 0 && s.ta12 != 0)
        c.decayPerMetre = 0.693 / s.atl_szelseb / s.tsz12 + 0.693 / s.atl_szelseb / s.ta12;
    c.unit = MassUnit == "mg" ? 1000 : 1;
    return c;
}

// A line's angle to the wind changes with the sector.
void AnnualCall::SetSectorLine(forras& s, AnnualClassConstants& c) const {
    SetLineWindFrame(s, WindDirection, 1);
    const double sinAlfa = std::fabs(std::sin(s.alfa * std::numbers::pi / 180));
    c.lineFactor = std::sqrt(2 / std::numbers::pi) * s.emisszio / (sinAlfa * 2 * s.atl_szelseb);
}

void AnnualCall::ClassLoops(int i) {
    forras& s = sources_[static_cast<size_t>(i)];
    const bool element = IsElement(s);
    const bool line = s.tipus == "vonal";
    const bool wall = s.tipus == "felület";
    // A source that a resumed level completed on the grid before the
    // interruption is still computed at the observation points, which the
    // backup does not hold.
    const int64_t gridCount = single_ ? 0 : std::min<int64_t>(GridReceptorCount, count_);
    const bool wholeSourceSkipped = resume_.active && i < resume_.source;
    const int64_t first = wholeSourceSkipped ? gridCount : 0;
    const bool needed = first < count_;
    cached_ = needed && BuildGeometry(s, first);

    for (int l = 1; l <= kWindClasses; ++l) {
        WindSpeed = kWindClassSpeeds[l];
        for (int m = 1; m <= kStabilityClasses; ++m) {
            StabilityP = kStabilityClassP[m];
            TerrainSigmaCorr = TerrainSigmaRule(StabilityP, Terrain);
            ComputePlumeRise(s, false);
            AnnualClassConstants c = ClassConstants(s, m);
            for (int n = 1; n <= kSectors; ++n) {
                const bool skipped = resume_.Skips(i, l, m, n);
                if (ruler_.Display() && !element && count_ > 0) {
                    const double target = static_cast<double>(l * count_ * m * n) / marksPerStep_;
                    ruler_.MarksTo(RoundHalfEven(target), skipped ? '#' : '>');
                }
                const double own = AnnualMetTable[l][m][n];
                if (own == 0) continue;
                if (skipped && gridCount >= count_) continue;
                WindDirection = SectorDirection(n);
                if (line) SetSectorLine(s, c);
                if (wall && !FacesWind(s, WindDirection)) continue;
                const SectorFrequencies f{own / 100, Frequency(l, m, n - 1) / 100,
                                          Frequency(l, m, n + 1) / 100};
                AnnualSectorGeometry::Range r = ranges_[n];
                if (!cached_) {
                    geometry.Clear();
                    r = geometry.Append(s, receptors_, first, WindDirection, 1u << m);
                }
                if (skipped) {
                    EvaluateFrom(c, f, r, gridCount);
                    continue;
                }
                EvaluateAll(c, f, r);
                if (!single_ && AutosaveDue()) Autosave(CurrentLevel, i, n, m, l);
            }
        }
    }
    CheckFloatingPoint();
}

// Every receptor of a computed sector: the pairs are counted and the
// per-cent lines and the timing sample are looked at between blocks of
// receptors, never per pair.
void AnnualCall::EvaluateAll(const AnnualClassConstants& c, const SectorFrequencies& f,
                             const AnnualSectorGeometry::Range& r) {
    if (single_) {
        geometry.Evaluate(c, f, r.begin, r.end, receptors_);
        if (count_ > 0) lastTaken_ = count_ - 1;
        CheckFaults(c, f, r.begin, r.end);
        return;
    }
    int64_t j = 0;
    size_t k = r.begin;
    while (j < count_) {
        int64_t block = count_ - j;
        const int64_t due = percent_.NextDue() - PairCounter;
        if (due >= 1 && due < block) block = due;
        if (TimingRun) block = std::min(block, TimingCountdown::kPairsPerCheck);
        const int64_t end = j + block;
        const size_t kEnd = geometry.FirstAtOrAfter({k, r.end}, end);
        geometry.Evaluate(c, f, k, kEnd, receptors_);
        lastTaken_ = end - 1;
        CheckFaults(c, f, k, kEnd);
        PairCounter += block;
        percent_.Check();
        if (timing_.Due(block)) {
            const double estimate =
                static_cast<double>(timingTotal_) / static_cast<double>(PairCounter) * 15 / 2;
            StopTimingRun(timingTotal_, RoundHalfEven(estimate));
        }
        j = end;
        k = kEnd;
    }
}

// The receptors from index first on (the observation points of a step that
// a resumed level completed before): nothing counted, nothing printed.
void AnnualCall::EvaluateFrom(const AnnualClassConstants& c, const SectorFrequencies& f,
                              const AnnualSectorGeometry::Range& r, int64_t first) {
    const size_t from = geometry.FirstAtOrAfter(r, first);
    geometry.Evaluate(c, f, from, r.end, receptors_);
    if (count_ > 0) lastTaken_ = count_ - 1;
    CheckFaults(c, f, from, r.end);
}

// After a block: a floating-point fault is traced to the receptor that
// raised it, so that the error names its position.
void AnnualCall::CheckFaults(const AnnualClassConstants& c, const SectorFrequencies& f,
                             size_t from, size_t to) {
    if (std::fetestexcept(kFaultFlags) == 0) return;
    fexcept_t raised;
    std::fegetexceptflag(&raised, FE_ALL_EXCEPT);
    for (size_t k = from; k < to; ++k) {
        std::feclearexcept(FE_ALL_EXCEPT);
        static_cast<void>(geometry.Contribution(c, f, k));
        if (std::fetestexcept(kFaultFlags) != 0) {
            lastTaken_ = geometry.ReceptorOf(k);
            CheckFloatingPoint();
        }
    }
    std::fesetexceptflag(&raised, FE_ALL_EXCEPT);
    CheckFloatingPoint();
}

}  // namespace

double SectorDirection(int n) { return 90 - std::trunc((n - 1) * 22.5 + 180); }

void TransmissionAnnual(TForrasArray& sources, TReceptorArray& receptors, bool single) {
    AnnualCall call(sources, receptors, single);
    call.Run();
}
