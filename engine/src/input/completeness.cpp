/*
 * Closes the input once parsing is done. It picks the selected pollutant's slot by its name,
 * checks that the averaging mode has every item it needs, and fills the meteorological situations
 * from the input file's own values. Each check builds its list of required items from the parse
 * flags; when any is absent it prints the heading and the missing names and calls RejectQuietly.
 * An hourly run lacking only its receptor grid becomes an impact-distance run and is checked as
 * one. The pollutant is chosen first, and the situation table is filled only after the checks.
 */
#include "input/completeness.h"

#include <string>
#include <vector>

#include "results/console.h"
#include "base/errors.h"
#include "base/numtext.h"
#include "run/runstate.h"

namespace {

// A required input: whether it was read, and the name listed when it was not.
struct Item {
    bool present;
    const char* name;
};

// Prints the heading (without line end) and the missing names, each ended.
void ListMissing(const char* heading, const std::vector<Item>& items) {
    Out(heading);
    for (const Item& it : items)
        if (!it.present) OutLn(it.name);
}

bool AllPresent(const std::vector<Item>& items) {
    for (const Item& it : items)
        if (!it.present) return false;
    return true;
}

// When several slots hold the argument's name the last one wins; slot 0 means no match and ends
// the run.
void SelectPollutant() {
    TheRun.SelectedPollutant = 0;
    // An empty name (a lone "*") must never pick a slot that no name filled.
    if (!TheRun.PollutantArg.empty())
        for (int k = 1; k <= kMaxPollutants; ++k)
            if (TheRun.Pollutants[k].nev == TheRun.PollutantArg) TheRun.SelectedPollutant = k;
    if (TheRun.SelectedPollutant == 0)
        Reject("Hiba: Nincs \"" + TheRun.PollutantArg +
               "\" nevű szennyezőanyag a bemeneti fájlban!");
}

void PrintAnnualMeansLine() {
    if (TheRun.AnnualMetLoaded)
        OutLn("A hatásterületen az éves koncentrációk átlagolása is megtörténik.");
}

// One direction needs the whole situation in the input file and no impact meteorology file;
// several directions need pollutant, source, limit and background with that file loaded.
void CheckImpactDistance(const ParseFlags& f) {
    const bool oneDirection = f.lsz && f.source && f.szs && f.eli && f.khm && f.ste && f.khe &&
                              f.hsz && f.dom && f.fer && !TheRun.ImpactMetLoaded;
    const bool multiDirection = f.lsz && f.source && f.khe && f.hsz && TheRun.ImpactMetLoaded;
    if (oneDirection) {
        if (!TheRun.RowRangeRun) {
            OutLn("Egy irányú hatástávolság számításhoz minden adat rendelkezésre áll. OK");
            PrintAnnualMeansLine();
        }
    } else if (multiDirection) {
        // Observation points of a multi-direction run are computed with the
        // input file's own 1-hour situation, which must then be complete.
        if (TheRun.PointCount > 0) {
            const std::vector<Item> situation = {
                {f.szs, "szélsebesség"}, {f.eli, "elsz. iránya"}, {f.khm, "körny. hőm."},
                {f.ste, "stabilitás"},   {f.dom, "domborzat"},    {f.fer, "felsz. érdesség"}};
            if (!AllPresent(situation)) {
                ListMissing("Hiányzik alapadat a hatástávolság számításhoz: ", situation);
                RejectQuietly();
            }
        }
        if (!TheRun.RowRangeRun) {
            OutLn("Több irányú hatástávolság számításhoz minden adat rendelkezésre áll. OK");
            PrintAnnualMeansLine();
        }
    } else {
        ListMissing("Hiányzik alapadat a hatástávolság számításhoz: ", {{f.lsz, "légszennyező"},
                                                                        {f.source, "forrás"},
                                                                        {f.khe, "határérték"},
                                                                        {f.hsz, "háttérsz."}});
        RejectQuietly();
    }
}

// With all twelve items the hourly run goes ahead and reports its sources, one more than the last
// index; otherwise the list is printed, and if the grid is the only gap the run falls back to
// impact distance.
void CheckHourly(const ParseFlags& f) {
    const std::vector<Item> items = {
        {f.prn, "projektnév"},   {f.lsz, "légszennyező"},    {f.source, "forrás"},
        {f.szs, "szélsebesség"}, {f.eli, "elsz. iránya"},    {f.khm, "körny. hőm."},
        {f.ste, "stabilitás"},   {f.khe, "határérték"},      {f.hsz, "háttérsz."},
        {f.dom, "domborzat"},    {f.fer, "felsz. érdesség"}, {f.rec, "receptorháló"}};
    if (AllPresent(items)) {
        if (!TheRun.RowRangeRun) {
            OutLn("Órás receptorháló számításhoz minden adat rendelkezésre áll. OK");
            OutLn("Források száma: " + IntText(TheRun.LastSourceIndex + 1));
        }
        return;
    }
    ListMissing("Hiányzik alapadat az órás receptorháló számításhoz: ", items);
    OutLn();
    const bool onlyGridMissing = f.lsz && f.source && f.szs && f.eli && f.khm && f.ste && f.khe &&
                                 f.hsz && f.dom && f.fer && !f.rec;
    if (!onlyGridMissing) RejectQuietly();
    TheRun.AveragingMode = Averaging::ImpactDistance;
    OutLn("Csak hatástávolság számítás történik");
    CheckImpactDistance(f);
}

// The annual meteorology file counts as an item; wind, direction, stability, limit and background
// values are not required here.
void CheckAnnual(const ParseFlags& f) {
    const std::vector<Item> items = {
        {f.prn, "projektnév"},   {f.lsz, "légszennyező"},
        {f.source, "forrás"},    {f.khm, "körny. hőm."},
        {f.dom, "domborzat"},    {f.fer, "felsz. érdesség"},
        {f.rec, "receptorháló"}, {TheRun.AnnualMetLoaded, "Pasquill met. fájl"}};
    if (AllPresent(items)) {
        if (!TheRun.RowRangeRun)
            OutLn("Éves receptorháló számításhoz minden adat rendelkezésre áll. OK");
        return;
    }
    ListMissing("Hiányzik alapadat az éves receptorháló számításhoz: ", items);
    RejectQuietly();
}

// The situation read from the input file's own keywords: ELI, SZS, STE, KHM, FER and DOM.
hatmetadat CurrentSituation() {
    return {TheRun.WindDirection, TheRun.WindSpeed, TheRun.WindHeight, TheRun.StabilityP,
            TheRun.AmbientTemp,   TheRun.Roughness, TheRun.Terrain};
}

}  // namespace

void CompleteInput(const ParseFlags& flags) {
    SelectPollutant();
    if (TheRun.AveragingMode == Averaging::Hourly)
        CheckHourly(flags);
    else if (TheRun.AveragingMode == Averaging::ImpactDistance)
        CheckImpactDistance(flags);
    else if (TheRun.AveragingMode == Averaging::Annual)
        CheckAnnual(flags);

    // Without an impact meteorology file the input's situation is case 1 and the only case; with
    // one, ReadImpactMet has already filled cases 1 to count.
    if ((TheRun.AveragingMode == Averaging::Hourly ||
         TheRun.AveragingMode == Averaging::ImpactDistance) &&
        !TheRun.ImpactMetLoaded) {
        TheRun.MetCases[1] = CurrentSituation();
        TheRun.MetCaseCount = 1;
    }
    // Slot 0 always holds the input file's own situation, whatever the mode.
    TheRun.MetCases[0] = CurrentSituation();
}
