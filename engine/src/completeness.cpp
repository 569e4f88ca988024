/*
 * Checks after parsing that the input holds what the chosen averaging mode needs. It prints
 * Hungarian status lines or lists of missing items, and calls Reject or RejectQuietly otherwise.
 * CompleteInput first picks the pollutant by name, then dispatches on AveragingMode. An hourly run
 * that lacks only its receptor grid is switched to impact distance. The current 1-hour situation
 * always goes into MetCases[0], and also into MetCases[1] with a count of 1 when no impact
 * meteorology file was loaded for an hourly or impact run.
 */
#include "completeness.h"

#include <string>
#include <vector>

#include "console.h"
#include "errors.h"
#include "numtext.h"
#include "runstate.h"

namespace {

struct Item {
    bool present;
    const char* name;
};

// Prints the heading (without line end) and the missing names, each ended.
void ListMissing(const char* heading, const std::vector<Item>& items) {
    // Out writes the heading without a line end, so the first missing name follows on the
    // heading's line.
    Out(heading);
    for (const Item& it : items)
        if (!it.present) OutLn(it.name);
}

bool AllPresent(const std::vector<Item>& items) {
    for (const Item& it : items)
        if (!it.present) return false;
    return true;
}

void SelectPollutant() {
    SelectedPollutant = 0;
    // An empty name (a lone "*") must never pick a slot that no name filled.
    if (!PollutantArg.empty())
        for (int k = 1; k <= kMaxPollutants; ++k)
            if (Pollutants[k].nev == PollutantArg) SelectedPollutant = k;
    if (SelectedPollutant == 0)
        Reject("Hiba: Nincs \"" + PollutantArg + "\" nevű szennyezőanyag a bemeneti fájlban!");
}

void PrintAnnualMeansLine() {
    if (AnnualMetLoaded) OutLn("A hatásterületen az éves koncentrációk átlagolása is megtörténik.");
}

void CheckImpactDistance(const ParseFlags& f) {
    // One direction needs the whole situation from the input file and no impact meteorology file.
    // Multi-direction needs only pollutant, source, limit and background plus a loaded impact
    // meteorology file.
    const bool oneDirection = f.lsz && f.source && f.szs && f.eli && f.khm && f.ste && f.khe &&
                              f.hsz && f.dom && f.fer && !ImpactMetLoaded;
    const bool multiDirection = f.lsz && f.source && f.khe && f.hsz && ImpactMetLoaded;
    if (oneDirection) {
        // A row-range run prints none of the OK lines.
        if (!RowRangeRun) {
            OutLn("Egy irányú hatástávolság számításhoz minden adat rendelkezésre áll. OK");
            PrintAnnualMeansLine();
        }
    } else if (multiDirection) {
        // Observation points of a multi-direction run are computed with the
        // input file's own 1-hour situation, which must then be complete.
        if (PointCount > 0) {
            const std::vector<Item> situation = {
                {f.szs, "szélsebesség"}, {f.eli, "elsz. iránya"}, {f.khm, "körny. hőm."},
                {f.ste, "stabilitás"},   {f.dom, "domborzat"},    {f.fer, "felsz. érdesség"}};
            if (!AllPresent(situation)) {
                ListMissing("Hiányzik alapadat a hatástávolság számításhoz: ", situation);
                RejectQuietly();
            }
        }
        if (!RowRangeRun) {
            OutLn("Több irányú hatástávolság számításhoz minden adat rendelkezésre áll. OK");
            PrintAnnualMeansLine();
        }
    } else {
        ListMissing("Hiányzik alapadat a hatástávolság számításhoz: ",
                    {{f.lsz, "légszennyező"}, {f.source, "forrás"}, {f.khe, "határérték"},
                     {f.hsz, "háttérsz."}});
        RejectQuietly();
    }
}

void CheckHourly(const ParseFlags& f) {
    const std::vector<Item> items = {
        {f.prn, "projektnév"},   {f.lsz, "légszennyező"},     {f.source, "forrás"},
        {f.szs, "szélsebesség"}, {f.eli, "elsz. iránya"},     {f.khm, "körny. hőm."},
        {f.ste, "stabilitás"},   {f.khe, "határérték"},       {f.hsz, "háttérsz."},
        {f.dom, "domborzat"},    {f.fer, "felsz. érdesség"},  {f.rec, "receptorháló"}};
    if (AllPresent(items)) {
        if (!RowRangeRun) {
            OutLn("Órás receptorháló számításhoz minden adat rendelkezésre áll. OK");
            OutLn("Források száma: " + IntText(LastSourceIndex + 1));
        }
        return;
    }
    ListMissing("Hiányzik alapadat az órás receptorháló számításhoz: ", items);
    OutLn();
    // The project name plays no part here. Example: a run missing only projektnév and receptorháló
    // still continues as an impact-distance run.
    const bool onlyGridMissing = f.lsz && f.source && f.szs && f.eli && f.khm && f.ste && f.khe &&
                                 f.hsz && f.dom && f.fer && !f.rec;
    if (!onlyGridMissing) RejectQuietly();
    // The mode is switched first; CheckImpactDistance then judges the same flags under its own
    // rules.
    AveragingMode = Averaging::ImpactDistance;
    OutLn("Csak hatástávolság számítás történik");
    CheckImpactDistance(f);
}

void CheckAnnual(const ParseFlags& f) {
    // Annual runs need no wind, stability or limit data, but do need a loaded Pasquill meteorology
    // file.
    const std::vector<Item> items = {
        {f.prn, "projektnév"}, {f.lsz, "légszennyező"},     {f.source, "forrás"},
        {f.khm, "körny. hőm."}, {f.dom, "domborzat"},       {f.fer, "felsz. érdesség"},
        {f.rec, "receptorháló"}, {AnnualMetLoaded, "Pasquill met. fájl"}};
    if (AllPresent(items)) {
        if (!RowRangeRun) OutLn("Éves receptorháló számításhoz minden adat rendelkezésre áll. OK");
        return;
    }
    ListMissing("Hiányzik alapadat az éves receptorháló számításhoz: ", items);
    RejectQuietly();
}

hatmetadat CurrentSituation() {
    // Brace initialisation fills hatmetadat's members in declaration order, so this order must
    // follow it.
    return {WindDirection, WindSpeed, WindHeight, StabilityP, AmbientTemp, Roughness, Terrain};
}

}  // namespace

void CompleteInput(const ParseFlags& flags) {
    SelectPollutant();
    if (AveragingMode == Averaging::Hourly) CheckHourly(flags);
    else if (AveragingMode == Averaging::ImpactDistance) CheckImpactDistance(flags);
    else if (AveragingMode == Averaging::Annual) CheckAnnual(flags);

    // Annual mode leaves MetCases[1] and MetCaseCount as they were.
    if ((AveragingMode == Averaging::Hourly || AveragingMode == Averaging::ImpactDistance) && !ImpactMetLoaded) {
        MetCases[1] = CurrentSituation();
        MetCaseCount = 1;
    }
    MetCases[0] = CurrentSituation();
}
