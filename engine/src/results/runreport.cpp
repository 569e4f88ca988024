/*
 * Prints the processed input to the console before any calculation, reading everything from the
 * global TheRun. WriteRunReport calls the helpers in a fixed order, from the averaging line down
 * to the grid and site lines. Limits, background and meteorology appear only for hourly and
 * impact-distance runs. Points and buildings appear only when the input has them. Records with no
 * kind, and records whose id contains "@e", are skipped in both the source list and the emission
 * table.
 */
#include "results/runreport.h"

#include <string>

#include "results/console.h"
#include "base/numtext.h"
#include "run/runstate.h"
#include "base/textcodec.h"

namespace {

// Minutes and annual runs leave out the limit, background, meteorology and averaging-duration
// lines.
bool WithLimits() {
    return TheRun.AveragingMode == Averaging::Hourly ||
           TheRun.AveragingMode == Averaging::ImpactDistance;
}

// Any id containing "@e" counts, wherever it stands in the id.
bool IsElement(const forras& s) { return s.id.find("@e") != std::string::npos; }

// Records of the input file: no generated elements and none of the zeroed
// records (no kind) that the preparation may leave unused at the table's end.
bool Listed(const forras& s) { return s.tipus != SourceKind::None && !IsElement(s); }

// Unlike the other lines, the minutes line has no leading space: Minutes 30 gives "30 PERCES
// ÁTLAGOLÁS". Every mode not matched here falls through to the impact-distance text.
std::string AveragingLine() {
    if (TheRun.AveragingMode == Averaging::Hourly) return " ÓRÁS ÁTLAGOLÁS";
    if (TheRun.AveragingMode == Averaging::Minutes)
        return IntText(TheRun.Minutes) + " PERCES ÁTLAGOLÁS";
    if (TheRun.AveragingMode == Averaging::Annual) return " ÉVES ÁTLAGOLÁS";
    return "HATÁSTÁVOLSÁG SZÁMÍTÁS";
}

std::string PollutantNames() {
    std::string line = "Légszennyezők: \t\t";
    // Pollutants are numbered from 1 to PollutantCount; slot 0 is never printed.
    for (int k = 1; k <= TheRun.PollutantCount; ++k) line += "\t" + TheRun.Pollutants[k].nev;
    return line;
}

void LimitLines() {
    std::string line = "Órás körny. határért. [" + TheRun.ConcUnit + "/m3]:";
    // With daily averaging, the hourly label stands on its own line. The values then follow a
    // second label naming the selected pollutant. A name under 8 characters (as Utf8Length counts)
    // gets an extra tab to keep the columns aligned.
    if (TheRun.DailyAveraging) {
        OutLn(line);
        const std::string& name = TheRun.Pollutants[TheRun.SelectedPollutant].nev;
        line = "\"" + name + "\"-nél 24 órás: ";
        if (Utf8Length(name) < 8) line += "\t";
    }
    for (int k = 1; k <= TheRun.PollutantCount; ++k)
        line += "\t" + F1(TheRun.Pollutants[k].korny_hatert);
    OutLn(line);
}

std::string BackgroundLine() {
    std::string line = "Háttérszenny. [" + TheRun.ConcUnit + "/m3]: \t";
    for (int k = 1; k <= TheRun.PollutantCount; ++k)
        line += "\t" + F1(TheRun.Pollutants[k].hattersz);
    return line;
}

std::string Emission(const forras& s) { return F1(s.emisszio) + TheRun.MassUnit + "/s"; }

// The text ends with H's number and no unit, so every caller appends "m" next.
std::string EndPoints(const forras& s) {
    return " X1=" + F1(s.EOVx1) + "m  Y1=" + F1(s.EOVy1) + "m  X2=" + F1(s.EOVx2) +
           "m  Y2=" + F1(s.EOVy2) + "m  H=" + F1(s.H);
}

void SourceLines() {
    OutLn("Források: ");
    for (const forras& s : TheRun.Sources) {
        if (!Listed(s)) continue;
        std::string line = "\t" + SourceKindText(s.tipus) + "\t" + s.id;
        // Point, area and wall sources each have their own layout. Any other listed kind falls to
        // the last branch, which shows only the end points.
        if (s.tipus == SourceKind::Point) {
            line += " X=" + F1(s.EOVx) + "m  Y=" + F1(s.EOVy) + "m  H=" + F1(s.H) +
                    "m  d=" + F1(s.d) + "m  Q=" + F3(s.Q) + "m3/h  Ts=" + F1(s.Ts) +
                    "Cfok  tüzelő=" + s.tuzelo + " üzemóra=" + IntText(s.uzemora) +
                    "h emisszió=" + Emission(s);
            OutLn(line);
        } else if (s.tipus == SourceKind::Area) {
            line += " X=" + F1(s.EOVx) + "m  Y=" + F1(s.EOVy) + "m  H=" + F1(s.H) +
                    "m  üzemóra=" + IntText(s.uzemora) + "h  emisszió=" + Emission(s) +
                    "  elemszám=" + IntText(s.elemszam) + "db  sarokszám=" + IntText(s.sarokszam) +
                    "db";
            OutLn(line);
            // Corners are read from index 1. The loop is bounded by both sarokszam and sarok's
            // size: sarokszam 5 with a sarok of size 4 prints corners 1 to 3.
            for (int k = 1; k <= s.sarokszam && k < static_cast<int>(s.sarok.size()); ++k) {
                const std::string n = IntText(k);
                OutLn("\t\t X" + n + "=" + F1(s.sarok[k].x) + "m  Y" + n + "=" + F1(s.sarok[k].y) +
                      "m");
            }
        } else if (s.tipus == SourceKind::Wall) {
            line += EndPoints(s) + "m dz=" + F1(s.H_eff) + "m üzemóra=" + IntText(s.uzemora) +
                    "h emisszió=" + Emission(s) + " elemszám=" + IntText(s.elemszam) + "db";
            OutLn(line);
        } else {
            line += EndPoints(s) + "m üzemóra=" + IntText(s.uzemora) + "h emisszió=" + Emission(s);
            OutLn(line);
        }
    }
}

// Unit of the emission values as the source line gives them.
std::string InputEmissionUnit(const forras& s) {
    if (s.tipus == SourceKind::Point) return TheRun.MassUnit + "/m3";
    if (s.tipus == SourceKind::Area) return TheRun.MassUnit + "/s";
    if (s.tipus == SourceKind::Wall) return TheRun.MassUnit + "/(m2*s)";
    // Every kind other than point, area and wall gets this unit.
    return TheRun.MassUnit + "/(m*s)";
}

void EmissionTable() {
    OutLn("Kibocsátások:");
    std::string header = "\t\t\t";
    // A negative TabStops counts as zero. The header then puts that many tabs before each
    // pollutant name.
    const std::string stops(static_cast<size_t>(TheRun.TabStops > 0 ? TheRun.TabStops : 0), '\t');
    for (int k = 1; k <= TheRun.PollutantCount; ++k)
        header += stops + TheRun.Pollutants[k].nev + "\t";
    OutLn(header);
    // i is the record's position in the whole Sources table, so the printed numbers skip the
    // records that are not listed.
    for (size_t i = 0; i < TheRun.Sources.size(); ++i) {
        const forras& s = TheRun.Sources[i];
        if (!Listed(s)) continue;
        std::string line =
            "\t" + IntText(static_cast<int64_t>(i)) + "\t" + s.id + " " + InputEmissionUnit(s);
        for (int k = 1; k <= TheRun.PollutantCount; ++k) {
            const std::string v = F3(s.e[k]);
            line += "\t" + v;
            // Values shorter than 8 characters get a second tab to keep the columns aligned.
            if (Utf8Length(v) < 8) line += "\t";
        }
        OutLn(line);
    }
}

void PointLines() {
    OutLn("Vizsgálati pontok: ");
    for (int i = 0; i < TheRun.PointCount; ++i) {
        // Observation points are stored after the grid receptors: point i is at index
        // GridReceptorCount + i.
        const receptor& p = TheRun.Receptors[static_cast<size_t>(TheRun.GridReceptorCount + i)];
        OutLn("\t" + p.id + "\t X=" + F1(p.x) + "m  Y=" + F1(p.y) + "m  észl.mag.=" + F1(p.z) +
              "m");
    }
}

void BuildingLines() {
    OutLn("Épületek: ");
    for (const akadaly& b : TheRun.Buildings) {
        OutLn("\tépület\t" + b.id + "\t mag.=" + F1(b.magassag) +
              "m  sarokszám=" + IntText(b.sarokszam) + "db");
        // Corners are capped at kMaxBuildingCorners. sarokpont is indexed from 0, unlike sarok in
        // area sources.
        for (int k = 1; k <= b.sarokszam && k <= kMaxBuildingCorners; ++k) {
            const std::string n = IntText(k);
            const CornerPoint& c = b.sarokpont[static_cast<size_t>(k - 1)];
            OutLn("\t\t X" + n + "=" + F1(c.x) + "m  Y" + n + "=" + F1(c.y) + "m");
        }
    }
}

void MeteorologyLines() {
    const szennyezo& p = TheRun.Pollutants[TheRun.SelectedPollutant];
    OutLn("Kiválasztott szennyező és határértéke [" + TheRun.ConcUnit + "/m3]: \t" + p.nev + "\t" +
          F0(p.korny_hatert));
    OutLn("Szélsebesség: \t\t\t" + F1(TheRun.WindSpeed) + " m/s");
    // The printed direction is 90 minus WindDirection: a WindDirection of 30 prints as 60.
    OutLn("Elszállítódás iránya: \t\t" + F1(90 - TheRun.WindDirection) + " fok É-tól K felé");
    OutLn("Környezeti hőmérséklet: \t" + F1(TheRun.AmbientTemp) + " Cfok");
    OutLn("Légköri stabilitási együttható: " + F3(TheRun.StabilityP));
}

void GridAndSiteLines() {
    OutLn("Mérőhely magassága: \t\t" + F1(TheRun.WindHeight) + " m");
    OutLn("Receptorhálózat: \t\t" + IntText(TheRun.GridExtentX) + "mx" +
          IntText(TheRun.GridExtentY) + "m  dx=" + IntText(TheRun.GridStepX) +
          "m  dy=" + IntText(TheRun.GridStepY) + "m  z=" + TheRun.LevelText + "m");
    OutLn("Domborzati viszonyok: \t\t" + TheRun.Terrain);
    OutLn("Domborzati szigma korrekció: \t" +
          (TheRun.AveragingMode == Averaging::Annual
               ? std::string("meteorológiai kategóriánként számítva")
               : FormatFixed(TheRun.TerrainSigmaCorr, 2)));
    OutLn("Felszíni érdesség: \t\t" + F3(TheRun.Roughness) + " m");
}

}  // namespace

void WriteRunReport() {
    OutLn();
    OutLn("A feldolgozott bemeneti fájl:");
    OutLn("- - - - - - - - - - - - - - -");
    OutLn(AveragingLine());
    OutLn("Projekt neve: " + TheRun.ProjectName);
    OutLn(PollutantNames());
    if (WithLimits()) {
        LimitLines();
        OutLn(BackgroundLine());
    }
    SourceLines();
    EmissionTable();
    if (TheRun.PointCount > 0) PointLines();
    if (!TheRun.Buildings.empty()) BuildingLines();
    if (WithLimits()) MeteorologyLines();
    GridAndSiteLines();
    if (WithLimits())
        OutLn(std::string("Átlagolási időtartam: \t\t") +
              (TheRun.DailyAveraging ? "24 órás" : "1 órás"));
    // This line is printed only when the multiplier is not exactly 1.
    if (TheRun.OutputMultiplier != 1)
        OutLn("Output koordinátarendszer szorzó váltószám: " + F3(TheRun.OutputMultiplier));
    OutLn("- - - - - - - - - - - - - - - - -");
    // Flushing makes the report reach the console before the calculation starts.
    OutFlush();
}
