// Impact distances of the emitting sources: for every impact case the
// ground-level profile downwind of the source, its thresholds and
// distances, the worst case, and the impact area with its annual means.
#include "impact/impact.h"

#include <algorithm>
#include <string>
#include <vector>

#include "results/console.h"
#include "base/fpcheck.h"
#include "impact/impactprofile.h"
#include "input/metfiles.h"
#include "base/numtext.h"
#include "transmission/parallel.h"
#include "prepare/plumerise.h"
#include "prepare/preparation.h"
#include "run/runstate.h"
#include "transmission/shortterm.h"

namespace {

bool IsSplit(const forras& s) { return IsSplitKind(s.tipus); }

// Resizes each profile buffer to kProfileLength zeros only when its size differs, so existing
// values survive; StoreProfile and the swap in RunImpactDistances rely on both buffers having that
// full length.
void EnsureProfileStorage() {
    if (TheRun.ImpactProfile.size() != static_cast<size_t>(kProfileLength))
        TheRun.ImpactProfile.assign(static_cast<size_t>(kProfileLength), 0.0);
    if (TheRun.MaxImpactProfile.size() != static_cast<size_t>(kProfileLength))
        TheRun.MaxImpactProfile.assign(static_cast<size_t>(kProfileLength), 0.0);
}

// The direction is printed as 90 minus WindDirection, degrees from north toward east; e.g.
// WindDirection 30 prints 60. The meteorology lines follow only when there are several cases,
// since a single case has nothing to tell apart.
void PrintCase(bool print) {
    if (!print) return;
    OutLn("  vizsgált elsz. irány: " + F1(90 - TheRun.WindDirection) + " fok É-tól K felé");
    OutLn();
    if (TheRun.MetCaseCount <= 1) return;
    OutLn("\tszélsebesség:    " + F1(TheRun.WindSpeed) + " m/s");
    OutLn("\tszélmérés mag.:  " + F1(TheRun.WindHeight) + " m");
    OutLn("\tlégköri stab.:   " + F3(TheRun.StabilityP));
    OutLn("\tkörnyezeti hőm.: " + F1(TheRun.AmbientTemp) + " °C");
    OutLn("\tfelszíni érd.:   " + F1(TheRun.Roughness) + " m");
    OutLn("\tdomborzat:       " + TheRun.Terrain);
    OutLn("\tdomb.sz.korr.:   " + F1(TheRun.TerrainSigmaCorr));
    OutLn();
}

void PrintEmission(const forras& s, const std::string& name) {
    Out("\tKiválasztott légszennyező: " + name + "=");
    // A line source prints its emission per metre per second. With "mg" units, mg/s becomes kg/h
    // by dividing by 1000000 and multiplying by 3600, e.g. 1000 becomes 3.6 kg/h. Any other unit
    // is only multiplied by 3600 to give a per-hour figure.
    if (s.tipus == SourceKind::Line)
        Out(F3(s.emisszio) + " " + TheRun.MassUnit + "/(m*s) ");
    else if (TheRun.MassUnit == "mg")
        Out(F3(s.emisszio / 1000000 * 3600) + " kg/h ");
    else
        Out(F3(s.emisszio * 3600) + " SZE/h ");
    OutLn("Tsz1/2=" + IntText(s.tsz12) + " TA1/2=" + IntText(s.ta12));
    OutLn();
}

// Kernel evaluations of the profiles below which computing them ahead on
// the worker threads costs more than it saves (about ten milliseconds).
constexpr int64_t kWorthAhead = int64_t{1} << 21;

// Kernel evaluations of the profiles of the sources: every case, every point,
// every element of a split source.
int64_t ProfileWork(const std::vector<int>& order) {
    int64_t work = 0;
    // Cases are capped at kMaxImpactCases, as in ComputeImpactDistance. A split source counts each
    // element, and at least one. E.g. two cases of a non-split source give 2 * 100000 = 200000
    // evaluations.
    const int64_t cases = std::min(TheRun.MetCaseCount, kMaxImpactCases);
    for (const int i : order) {
        const forras& s = TheRun.Sources[static_cast<size_t>(i)];
        work += cases * ProfilePointCount(s) * std::max<int64_t>(IsSplit(s) ? s.elemszam : 1, 1);
    }
    return work;
}

void StoreProfile(int64_t points) {
    // Copies the first points values of the current case's profile and zeroes the rest up to
    // kProfileLength. This needs points to be no larger than ImpactProfile's size.
    const double* konc = CurrentCaseProfile().ray.konc;
    std::copy(konc, konc + points, TheRun.ImpactProfile.begin());
    std::fill(TheRun.ImpactProfile.begin() + points, TheRun.ImpactProfile.end(), 0.0);
}

}  // namespace

int64_t ProfilePointCount(const forras& s) { return IsSplit(s) ? 20000 : 100000; }

bool ProfilesComputed() {
    return TheRun.AveragingMode == Averaging::ImpactDistance ||
           (TheRun.AveragingMode == Averaging::Hourly && !TheRun.TimingRun);
}

void ComputeImpactDistance(int i, bool print) {
    EnsureProfileStorage();
    forras& s = TheRun.Sources[static_cast<size_t>(i)];
    const szennyezo& pollutant = TheRun.Pollutants[static_cast<size_t>(TheRun.SelectedPollutant)];
    const double limit = pollutant.korny_hatert;
    const double background = pollutant.hattersz;
    const std::string label = TheRun.DailyAveraging ? "24 órás" : "1 órás";
    const bool profiles = ProfilesComputed();

    if (print) {
        OutLn("Vizsgált forrás: " + s.id);
        OutLn();
    }
    // Clears the source's worst case and slot 0 before the cases are scanned. stored tracks
    // whether ImpactProfile now holds a profile of this source; computedAll turns false when a
    // profile ends above its threshold.
    s.hatastav = 0;
    s.hataster[0] = ImpactCase{};
    bool stored = false;  // a case's profile is in ImpactProfile
    bool anyComputed = false;
    bool computedAll = true;

    for (int k = 1; k <= std::min(TheRun.MetCaseCount, kMaxImpactCases); ++k) {
        LoadMetCase(k);
        PrintCase(print);
        ImpactCase& result = s.hataster[static_cast<size_t>(k)];
        result = ImpactCase{};
        result.irany = TheRun.WindDirection;
        // A wall the wind blows toward gets no profile. Its result keeps only the direction, with
        // distance 0.
        if (s.tipus == SourceKind::Wall && WallFacesAway(s)) {
            if (print) {
                OutLn("A szél a homlokzat felé fúj, nem értelmezhető a hatásterület");
                OutLn();
            }
            continue;
        }
        ComputePlumeRise(s, print);
        CheckFloatingPoint();
        if (print) PrintEmission(s, pollutant.nev);
        // Without profiles only the plume rise and the emission are computed and printed. Each
        // case slot then holds just its direction.
        if (!profiles) continue;

        if (print) OutLn("\tÁtlagolási idő: " + label);
        // Until a case is computed, slot 0 names the case being scanned: a
        // source whose first profile ends above a threshold shows its
        // direction, not none.
        if (!anyComputed) s.hataster[0].irany = result.irany;
        const ImpactScan scan = ComputeCaseProfile(i, k, s);
        const CaseProfile& profile = CurrentCaseProfile();
        const int64_t points = profile.ray.count;
        if (print) PrintScanFindings(scan, label);
        s.cgmax = scan.cgmax;
        s.cga = scan.cga;
        s.cgb = scan.cgb;
        s.cgc = scan.cgc;
        s.vedotav = static_cast<int>(scan.vedotav);
        s.cav = 0;

        // If the last point is still above the threshold, the distance lies beyond the profile.
        // The loop stops there, so later cases stay empty, and computedAll being false suppresses
        // the polygon below.
        if (scan.EndsAboveThreshold(profile.ray.konc[points - 1])) {
            if (print) OutLn("\tA hatástávolság nagyobb, mint " + IntText(points) + " m");
            computedAll = false;
            break;
        }

        const int64_t d = scan.Distance();
        if (print) {
            OutLn("\t\"A\" feltétel szerinti " + label + " koncentráció: " + F3(scan.cgb) + " " +
                  TheRun.ConcUnit + "/m3");
            OutLn("\t\"B\" feltétel szerinti " + label + " koncentráció: " + F3(scan.cgc) + " " +
                  TheRun.ConcUnit + "/m3");
            OutLn("\t\"C\" feltétel szerinti " + label + " koncentráció: " + F3(scan.cga) + " " +
                  TheRun.ConcUnit + "/m3");
            OutLn();
        }
        if (d == 0) {
            if (print)
                OutLn("\t" + s.id + " forrás hatástávolsága " + pollutant.nev +
                      " esetén: nem értelmezhető (0m)");
        } else {
            double sum = 0;
            // The mean runs over points 1..d, leaving out point 0 at the source; e.g. d = 3 with
            // values 2, 4, 6 gives cav = 4.
            for (int64_t n = 1; n <= d; ++n) sum += profile.ray.konc[n];
            s.cav = sum / static_cast<double>(d);
            if (print) {
                OutLn("\t" + s.id + " forrás hatástávolsága " + pollutant.nev +
                      " esetén: " + IntText(d) + " m");
                OutLn("\t" + s.id + " átlagos " + label + " koncentráció a hatásterületen: " +
                      F3(s.cav) + " " + TheRun.ConcUnit + "/m3");
                OutLn("\t" + pollutant.nev + " terhelhetőség: " + F1(limit - background));
            }
            // The circle needs annual meteorology and exactly one case. With several cases the
            // polygon after the loop is used instead.
            if (TheRun.AnnualMetLoaded && TheRun.MetCaseCount == 1)
                ComputeImpactCircle(s, d, CurrentProfileSources(), print);
        }
        if (print) {
            OutLn("\t" + s.id + " forrás védőtávolsága " + pollutant.nev + " esetén: " +
                  (scan.protectionFound ? IntText(scan.vedotav) + " m" : "nem értelmezhető"));
            OutLn();
        }

        // Worst case: the largest distance (the first of equal ones), or
        // among cases without a distance the one whose maximum lies
        // highest against the lower limit threshold (the later of equal ones).
        const double margin = std::min(scan.cgb, scan.cgc) - scan.cgmax;
        // The first case seeds cgtolimit so that, while no distance has been found, the margin
        // comparison has a starting value.
        if (k == 1) s.cgtolimit = margin;
        // The comparison is strict on d, so a later equal distance does not replace the earlier
        // one. Between cases with d = 0, <= lets the later equal margin win. E.g. distances 300
        // then 500 choose case 2; 0 then 0 chooses by margin.
        if (d > s.hatastav || (s.hatastav == 0 && margin <= s.cgtolimit)) {
            s.hatastav = static_cast<int>(d);
            s.hatasirany = k;
            s.cgtolimit = margin;
            StoreProfile(points);
            stored = true;
        }
        result.tav = static_cast<double>(d);
        result.cgmax = scan.cgmax;
        result.cav = s.cav;
        result.cga = scan.cga;
        result.cgb = scan.cgb;
        result.cgc = scan.cgc;
        result.cdist = static_cast<int>(scan.dC);
        // The first computed case is copied into slot 0. If no case has been chosen yet, its
        // profile is stored as well, so slot 0 and ImpactProfile agree.
        if (!anyComputed) {
            anyComputed = true;
            s.hataster[0] = result;
            if (s.hatasirany == 0) {
                StoreProfile(points);
                stored = true;
            }
        }
    }
    // A source without a chosen case must not show the previous source's profile.
    if (profiles && !stored)
        std::fill(TheRun.ImpactProfile.begin(), TheRun.ImpactProfile.end(), 0.0);

    // The polygon needs every case's distance, so it is skipped when a profile ended above its
    // threshold.
    if (computedAll && profiles && TheRun.AnnualMetLoaded && TheRun.MetCaseCount > 1)
        ComputeImpactPolygon(s, CurrentProfileSources(), print);
}

void RunImpactDistances() {
    // Hourly counts as impact mode even in its timing run, where ProfilesComputed is false. In
    // that run distances stay 0, but the maximum source is still reported.
    const bool impactMode = TheRun.AveragingMode == Averaging::ImpactDistance ||
                            TheRun.AveragingMode == Averaging::Hourly;
    // A row-range run prints no heading, and it also passes print false to each source below.
    if (!TheRun.RowRangeRun) {
        OutLn();
        if (impactMode) {
            OutLn("HATÁSTÁVOLSÁG SZÁMÍTÁS");
            OutLn(std::string(22, '-'));
        } else {
            OutLn("EFFEKTÍV MAGASSÁG SZÁMÍTÁS");
            OutLn(std::string(26, '-'));
        }
        OutLn();
    }
    EnsureProfileStorage();
    TheRun.MaxSourceIndex = -1;
    std::vector<int> order;
    for (size_t i = 0; i < TheRun.Sources.size(); ++i) {
        const forras& s = TheRun.Sources[i];
        // Sources that emit nothing, have no id, or whose id contains "@e" are left out of the
        // order and of the maximum.
        if (s.emisszio == 0 || s.id.empty() || s.id.find("@e") != std::string::npos) continue;
        order.push_back(static_cast<int>(i));
    }
    // With several threads, and profiles enough to be worth them, the
    // profiles of the next sources are computed ahead, in batches, while the
    // sources before them are reported; each source is reported in its turn.
    struct Ahead {
        // Computing ahead starts only with profiles, more than one thread, and enough work. The
        // destructor ends it on every exit from this function, including an exception out of
        // ComputeImpactDistance.
        explicit Ahead(const std::vector<int>& order) {
            if (ProfilesComputed() && ThreadCount() > 1 && ProfileWork(order) >= kWorthAhead)
                BeginProfilesAhead(order);
        }
        ~Ahead() { EndProfilesAhead(); }
    } ahead(order);
    for (const int i : order) {
        ComputeImpactDistance(i, !TheRun.RowRangeRun);
        if (!impactMode) continue;
        // Strictly greater keeps the first of equal distances. The swap moves this source's
        // profile into MaxImpactProfile; the old maximum buffer becomes ImpactProfile, which the
        // next source overwrites entirely.
        if (TheRun.MaxSourceIndex == -1 ||
            TheRun.Sources[static_cast<size_t>(i)].hatastav >
                TheRun.Sources[static_cast<size_t>(TheRun.MaxSourceIndex)].hatastav) {
            TheRun.MaxSourceIndex = i;
            // The next source writes every value of ImpactProfile anew.
            TheRun.MaxImpactProfile.swap(TheRun.ImpactProfile);
        }
    }
    if (!impactMode) return;
    if (TheRun.MaxSourceIndex >= 0) {
        const forras& s = TheRun.Sources[static_cast<size_t>(TheRun.MaxSourceIndex)];
        OutLn("Maximális hatástávolsággal rendelkező forrás:  " + s.id + "  " +
              IntText(s.hatastav) + "m");
    } else {
        OutLn(
            "INFO: Egyik forrás sem bocsátja ki a kiválasztott szennyezőt, így "
            "hatástávolság-diagram sem készül.");
    }
    OutLn();
    OutFlush();
}
