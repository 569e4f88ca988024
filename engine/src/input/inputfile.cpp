/*
 * Parses the input file into the run state. The first three characters of each data line name a
 * keyword; its handler takes blank-separated fields from the rest of the line, checks them against
 * fixed ranges, stores them in TheRun and sets the matching parse flag. A failed check prints its
 * message after the echoed line prefix and throws RunRejected, which passes through unchanged; any
 * other exception is rewrapped as an EngineError naming the keyword. Some keywords depend on
 * earlier ones: sources, limits and backgrounds on LSZ, terrain on stability outside annual runs,
 * and observation points on the grid coming first. CompleteInput runs once every line is
 * processed.
 */
#include "input/inputfile.h"

#include <cstdint>
#include <new>
#include <vector>

#include "input/completeness.h"
#include "input/datalines.h"
#include "results/console.h"
#include "run/enginemain.h"
#include "base/errors.h"
#include "input/metfiles.h"
#include "base/memorylimit.h"
#include "base/numtext.h"
#include "prepare/plumerise.h"
#include "run/runstate.h"
#include "base/textcodec.h"

namespace {

// Echo is off in row-range runs; the flush shows the line prefix before any failure message that
// follows it.
void Echo(std::string_view text) {
    if (TheRun.EchoInput) {
        Out(text);
        OutFlush();
    }
}

// The line is accepted: "OK" and the line end.
void EchoOk() {
    if (TheRun.EchoInput) OutLn("OK");
}

// A failed check: the message follows whatever the echo wrote of the line.
[[noreturn]] void Fail(const std::string& message) {
    // ParseInputFile rethrows RunRejected unwrapped, so no keyword text is added to this message.
    OutLn(message);
    OutFlush();
    throw RunRejected{};
}

// Reads the next field as a real and tests it against [lo, hi] with the
// given openness; a value outside prints the message and ends the run.
struct Bound {
    double lo;
    bool loOpen;
    double hi;
    bool hiOpen;
    // Open(0, 10) refuses 0 and 10 but takes 0.5; Closed(0, 8760) takes both ends. A NaN fails
    // every comparison and is refused.
    bool Accepts(double v) const {
        return (loOpen ? v > lo : v >= lo) && (hiOpen ? v < hi : v <= hi);
    }
};
constexpr Bound Open(double lo, double hi) { return {lo, true, hi, true}; }
constexpr Bound Closed(double lo, double hi) { return {lo, false, hi, false}; }

double RealField(std::string& rest) { return ParseReal(TakeToken(rest)); }
int IntField(std::string& rest) { return ParseInt(TakeToken(rest)); }
// An empty field counts as 0 (emission, limit and background values).
double RealOrZero(std::string& rest) {
    const std::string f = TakeToken(rest);
    return f.empty() ? 0.0 : ParseReal(f);
}

double CheckedReal(std::string& rest, Bound b, const char* message) {
    const double v = RealField(rest);
    if (!b.Accepts(v)) Fail(message);
    return v;
}

int CheckedInt(std::string& rest, Bound b, const char* message) {
    // The integer is compared as a double, so the same bounds serve both kinds of field.
    const int v = IntField(rest);
    if (!b.Accepts(v)) Fail(message);
    return v;
}

// The largest 32-bit signed integer, the upper bound for emissions, limits, backgrounds, grid
// extents and observation point heights.
constexpr double kMaxInt = 2147483647.0;

void RequireLsz(const char* message) {
    if (!TheRun.InputFlags.lsz) Fail(message);
}

void ReadEmissions(std::string& rest, forras& s) {
    // Reads one value per pollutant slot, 1 to kMaxPollutants; missing trailing fields give 0, and
    // a negative or too large value ends the run naming the slot.
    for (int k = 1; k <= kMaxPollutants; ++k) {
        const double v = RealOrZero(rest);
        if (!Closed(0, kMaxInt).Accepts(v))
            Fail("Hibás emisszióadat[" + IntText(k) + "], kérem javítsa!");
        s.e[k] = v;
    }
}

// Appends a zeroed source and echoes its prefix; returns it.
forras& BeginSource(const std::string& keyword, std::string& rest, SourceKind tipus) {
    // LastSourceIndex is the zero-based index of the new source; the returned reference holds only
    // until the next source is appended.
    TheRun.Sources.emplace_back();
    TheRun.LastSourceIndex = static_cast<int>(TheRun.Sources.size()) - 1;
    forras& s = TheRun.Sources.back();
    s.id = TakeToken(rest);
    s.tipus = tipus;
    Echo(keyword + "#" + IntText(TheRun.LastSourceIndex) + " " + s.id + " -> ");
    return s;
}

void ReadPOF(std::string& rest) {
    RequireLsz("A forrásoknak a légszennyező anyagok definíciója után kell következnie!");
    forras& s = BeginSource("POF", rest, SourceKind::Point);
    // After the name come the coordinates, height, stack diameter, gas flow, gas temperature, fuel
    // text and operating hours, then the emissions.
    s.EOVx = RealField(rest);
    s.EOVy = RealField(rest);
    s.H = CheckedReal(rest, Open(0, 1000), "Hibás pontforrás magasságadat, kérem javítsa!");
    s.d = CheckedReal(rest, Open(0, 10), "Hibás pontforrás kürtőátmérő adat, kérem javítsa!");
    s.Q = CheckedReal(rest, Open(0, 100000000),
                      "Hibás pontforrás füstgáz térfogatáram adat, kérem javítsa!");
    s.Ts = CheckedReal(rest, Closed(-100, 10000),
                       "Hibás pontforrás füstgáz hőmérséklet adat, kérem javítsa!");
    s.tuzelo = TakeToken(rest);
    s.uzemora = CheckedInt(rest, Closed(0, 8760), "Hibás pontforrás üzemóra adat, kérem javítsa!");
    ReadEmissions(rest, s);
}

// Shared by the area, wall and line sources.
const char* kSourceOrder = "Forrásoknak a légszennyező anyagok definíció után kell következnie!";

void ReadVFF(std::string& rest) {
    RequireLsz(kSourceOrder);
    forras& s = BeginSource("VFF", rest, SourceKind::Area);
    s.sarokszam = CheckedInt(rest, Closed(3, kMaxAreaCorners),
                             "Maximum 100 sarokpontja lehet egy felületnek, kérem javítsa!");
    // Index 0 is unused, 1 to n hold the corners and n + 1 repeats the first to close the outline;
    // 4 corners give 6 entries.
    s.sarok.assign(s.sarokszam + 2, CornerPoint{});
    for (int k = 1; k <= s.sarokszam; ++k) {
        s.sarok[k].x = RealField(rest);
        s.sarok[k].y = RealField(rest);
    }
    s.sarok[s.sarokszam + 1] = s.sarok[1];
    s.H = CheckedReal(rest, Open(0, 1000), "Hibás területi forrás magasságadat, kérem javítsa!");
    s.uzemora =
        CheckedInt(rest, Closed(0, 8760), "Hibás területi forrás üzemóra adat, kérem javítsa!");
    ReadEmissions(rest, s);
}

// The two end points of a wall or line source, first end then second.
void ReadEnds(std::string& rest, forras& s) {
    s.EOVx1 = RealField(rest);
    s.EOVy1 = RealField(rest);
    s.EOVx2 = RealField(rest);
    s.EOVy2 = RealField(rest);
}

void ReadFFF(std::string& rest) {
    RequireLsz(kSourceOrder);
    forras& s = BeginSource("FFF", rest, SourceKind::Wall);
    ReadEnds(rest, s);
    // A wall may stand on the ground: its height range is closed at 0, where the other sources
    // need a height above 0.
    s.H = CheckedReal(rest, Closed(0, 1000), "Hibás felületi forrás magasságadat, kérem javítsa!");
    s.H_eff = CheckedReal(rest, Open(0, 100),
                          "Hibás felületi forrás függőleges méret adat, kérem javítsa!");
    s.uzemora =
        CheckedInt(rest, Closed(0, 8760), "Hibás felületi forrás üzemóra adat, kérem javítsa!");
    ReadEmissions(rest, s);
}

void ReadVOF(std::string& rest) {
    RequireLsz(kSourceOrder);
    forras& s = BeginSource("VOF", rest, SourceKind::Line);
    ReadEnds(rest, s);
    s.H = CheckedReal(rest, Open(0, 1000), "Hibás vonalforrás magasságadat, kérem javítsa!");
    s.uzemora = CheckedInt(rest, Closed(0, 8760), "Hibás vonalforrás üzemóra adat, kérem javítsa!");
    ReadEmissions(rest, s);
}

void ReadLSZ(std::string& rest) {
    Echo("LSZ -> ");
    int k = 1;
    // Names are taken until an empty field or until every slot is filled; names beyond the last
    // slot are left unread.
    for (std::string f = TakeToken(rest); !f.empty() && k <= kMaxPollutants; f = TakeToken(rest))
        TheRun.Pollutants[k++].nev = f;
    if (k == 1) Fail("Kérem adjon meg légszennyező komponenseket!");
    // PollutantCount is the number of names stored, so three names fill slots 1 to 3.
    TheRun.PollutantCount = k - 1;
    TheRun.InputFlags.lsz = true;
}

// KHE fills the limits and HSZ the backgrounds of every slot, slots that LSZ did not name
// included; an error names the slot's pollutant.
void ReadSlotValues(std::string& rest, bool limits) {
    for (int k = 1; k <= kMaxPollutants; ++k) {
        const double v = RealOrZero(rest);
        if (!Closed(0, kMaxInt).Accepts(v)) {
            if (limits)
                Fail("Hibás környezeti határérték[" + TheRun.Pollutants[k].nev +
                     "], kérem javítsa!");
            // Fail never returns, so the limit message never falls through to the background one.
            Fail("Hibás háttérszennyezettség[" + TheRun.Pollutants[k].nev + "], kérem javítsa!");
        }
        if (limits)
            TheRun.Pollutants[k].korny_hatert = v;
        else
            TheRun.Pollutants[k].hattersz = v;
    }
}

// Most receptor levels one REC line may ask for.
constexpr int64_t kMaxLevels = 1000;

[[noreturn]] void LevelDefinitionError(const std::string& field) {
    Fail("Hibás receptor magassági definíció: " + field);
}

// A plain integer is one level; from-to/step is a range with a positive step and an end not below
// the start. For 0-9/2 the count is 4.5 minus just under a half, rounded to 4, plus 1: the five
// levels 0, 2, 4, 6 and 8.
void ReadLevels(const std::string& field) {
    TheRun.LevelText = field;
    const auto slash = field.find('/');
    if (slash == std::string::npos) {
        TheRun.CurrentLevel = ParseInt(field);
        TheRun.MultiLevel = false;
        TheRun.LevelCount = 1;
        return;
    }
    const std::string range = field.substr(0, slash);
    const auto dash = range.find('-');
    if (dash == std::string::npos) LevelDefinitionError(field);
    TheRun.LevelFrom = ParseInt(range.substr(0, dash));
    TheRun.LevelTo = ParseInt(range.substr(dash + 1));
    TheRun.LevelStep = ParseInt(field.substr(slash + 1));
    if (TheRun.LevelStep == 0) Fail("Hibás receptor magassági definíció: dz érték nem lehet 0!");
    // A step pointing away from the end, or an end below the start, would
    // never finish the level loop or compute nothing at all.
    if (TheRun.LevelStep < 0 || TheRun.LevelTo < TheRun.LevelFrom) LevelDefinitionError(field);
    // Every level writes a pair of result files: a range of more levels than
    // this is a typo that would fill the disk, not a receptor grid.
    const int64_t levels = (int64_t{TheRun.LevelTo} - TheRun.LevelFrom) / TheRun.LevelStep + 1;
    if (levels > kMaxLevels) LevelDefinitionError(field);
    TheRun.MultiLevel = true;
    const double count =
        static_cast<double>(TheRun.LevelTo - TheRun.LevelFrom) / TheRun.LevelStep - 0.499999999;
    TheRun.LevelCount = static_cast<int>(RoundHalfEven(count)) + 1;
}

// Largest grid the receptor table may hold; beyond it memory runs out.
constexpr int64_t kMaxGridReceptors = int64_t{1} << 31;

void SizeGrid() {
    // The product is formed in 64 bits so a large grid cannot wrap; a negative row count of a
    // row-range run makes it negative.
    const int64_t size = static_cast<int64_t>(TheRun.GridRows) * TheRun.GridCols;
    if (size < 0) throw EngineError("Range check error");
    if (size > kMaxGridReceptors) throw EngineError("Out of memory");
    // The records, and the grid's fields packed for the transmissions.
    EnsureMemoryFor(static_cast<double>(size) * (sizeof(receptor) + 7 * sizeof(double)));
    // Room for the observation points that follow, without moving the grid.
    TheRun.Receptors.reserve(static_cast<size_t>(size) + 256);
    TheRun.Receptors.resize(static_cast<size_t>(size));
    // Observation points are appended after this count, at GridReceptorCount + PointCount - 1.
    TheRun.GridReceptorCount = size;
}

void ReadREC(std::string& rest) {
    // Points are placed after the grid's receptors, and a later grid would resize the table over
    // them.
    if (TheRun.InputFlags.vip)
        Fail("Vizsgálati pontoknak a receptorháló definíció után kell következnie!");
    Echo("REC -> ");
    TheRun.GridExtentX = CheckedInt(rest, Open(0, kMaxInt),
                                    "Hibás receptorháló X kiterjedés érték adat, kérjük javítsa!");
    TheRun.GridExtentY = CheckedInt(rest, Open(0, kMaxInt),
                                    "Hibás receptorháló Y kiterjedés érték adat, kérjük javítsa!");
    TheRun.GridStepX = CheckedInt(rest, Open(0, 1000),
                                  "Hibás receptorháló X ponttávolság érték adat, kérjük javítsa!");
    TheRun.GridStepY = CheckedInt(rest, Open(0, 1000),
                                  "Hibás receptorháló Y ponttávolság érték adat, kérjük javítsa!");
    ReadLevels(TakeToken(rest));
    // Integer division: an extent of 1000 with a step of 100 gives 11 columns. In a row-range run
    // only the rows RowFrom to RowTo are held.
    TheRun.GridCols = TheRun.GridExtentX / TheRun.GridStepX + 1;
    TheRun.GridRows = TheRun.RowRangeRun ? TheRun.RowTo - TheRun.RowFrom + 1
                                         : TheRun.GridExtentY / TheRun.GridStepY + 1;
    SizeGrid();
    const std::string cx = TakeToken(rest);
    const std::string cy = TakeToken(rest);
    // The centre counts as given when either of the two fields is present.
    TheRun.GridCentreGiven = !cx.empty() || !cy.empty();
    if (TheRun.GridCentreGiven) {
        TheRun.GridCentreX = ParseReal(cx);
        TheRun.GridCentreY = ParseReal(cy);
    }
    TheRun.InputFlags.rec = true;
}

// Only the first character of the field is used; an absent field means a comma.
char SeparatorField(std::string& rest) {
    const std::string f = TakeToken(rest);
    return f.empty() ? ',' : f[0];
}

// Ends the run like Fail, after an empty line, the message and another empty line.
void MissingMetFile(const std::string& name, const char* what) {
    OutLn();
    OutLn("Nem létezik a(z) \"" + name + "\"" + what);
    OutLn();
    OutFlush();
    throw RunRejected{};
}

void ReadMET(std::string& rest) {
    Echo("MET -> ");
    std::string name = TakeToken(rest);
    // A name without a folder is looked for beside the input file.
    if (FolderOf(name).empty() && !FolderOf(TheRun.InputPath).empty())
        name = FolderOf(TheRun.InputPath) + name;
    const char sep = SeparatorField(rest);
    if (!IsExistingFile(name)) MissingMetFile(name, " meteorológia fájl!");
    ReadAnnualMet(name, sep);
    TheRun.AnnualMetLoaded = true;
}

void ReadHMT(std::string& rest) {
    Echo("HMT -> ");
    // The impact meteorology file name is always joined to the input file's folder.
    std::string name = FolderOf(TheRun.InputPath) + TakeToken(rest);
    const char sep = SeparatorField(rest);
    if (!IsExistingFile(name)) MissingMetFile(name, " hatástávolság meteorológia fájl!");
    ReadImpactMet(name, sep);
    TheRun.ImpactMetLoaded = true;
}

void ReadVIP(std::string& rest) {
    // PointCount grows first, so the new point is the last entry, at GridReceptorCount +
    // PointCount - 1.
    ++TheRun.PointCount;
    TheRun.Receptors.resize(static_cast<size_t>(TheRun.GridReceptorCount + TheRun.PointCount));
    receptor& r = TheRun.Receptors.back();
    r.id = TakeToken(rest);
    Echo("VIP#" + IntText(TheRun.PointCount) + " " + r.id + " -> ");
    r.x = RealField(rest);
    r.y = RealField(rest);
    r.z = CheckedReal(rest, Closed(0, kMaxInt),
                      "Hibás vizsgálati pont magassági adat érték, kérjük javítsa!");
    TheRun.InputFlags.vip = true;
}

void ReadEPT(std::string& rest) {
    TheRun.Buildings.emplace_back();
    TheRun.LastBuildingIndex = static_cast<int>(TheRun.Buildings.size()) - 1;
    akadaly& b = TheRun.Buildings.back();
    b.id = TakeToken(rest);
    // An empty height field reads as 0, and 12.5 reads as 012.5, the same number.
    b.magassag = ParseReal("0" + TakeToken(rest));
    b.sarokszam = IntField(rest);
    // The corner count is checked before any corner is written.
    if (b.sarokszam > kMaxBuildingCorners || b.sarokszam < 0)
        Fail("STOP: Max. 100 sarka lehet egy épületnek");
    for (int k = 0; k < b.sarokszam; ++k) {
        b.sarokpont[k].x = RealField(rest);
        b.sarokpont[k].y = RealField(rest);
    }
    // The entry after the last corner repeats the first, closing the outline; with no corners,
    // entry 0 is copied onto itself.
    b.sarokpont[b.sarokszam] = b.sarokpont[0];
    // This echo comes after the fields are read, unlike the sources' echo, so a corner count error
    // prints before it.
    Echo("EPT#" + IntText(TheRun.LastBuildingIndex) + " " + b.id + " -> ");
}

// Processes one keyword line; returns false when the line is ignored.
bool ProcessLine(const std::string& key, std::string& rest) {
    // In annual runs ELI, STE, KHE, HSZ and HMT are ignored, and DOM does not need STE.
    const bool eves = TheRun.AveragingMode == Averaging::Annual;
    if (key == "PRN") {
        Echo("PRN -> ");
        TheRun.ProjectName = TakeToken(rest);
        if (TheRun.ProjectName.empty())
            Fail("Kérem adjon meg egy projektazonosítót a PRN parancs után!");
        TheRun.InputFlags.prn = true;
    } else if (key == "LSZ") {
        ReadLSZ(rest);
    } else if (key == "POF" || key == "VFF" || key == "FFF" || key == "VOF") {
        if (key == "POF")
            ReadPOF(rest);
        else if (key == "VFF")
            ReadVFF(rest);
        else if (key == "FFF")
            ReadFFF(rest);
        else
            ReadVOF(rest);
        // Any of the four source keywords sets the source flag, once its reader has succeeded.
        TheRun.InputFlags.source = true;
    } else if (key == "SZS") {
        Echo("SZS -> ");
        TheRun.WindSpeed =
            CheckedReal(rest, Closed(0, 100), "Hibás szélsebesség adat, kérem javítsa!");
        TheRun.WindHeight =
            CheckedReal(rest, Closed(1, 100), "Hibás mérőhely magasság adat, kérem javítsa!");
        TheRun.InputFlags.szs = true;
    } else if (key == "ELI") {
        // An ignored line gets no echo and sets no flag; the caller does not use the result.
        if (eves) return false;
        Echo("ELI -> ");
        TheRun.WindDirection =
            90 - CheckedReal(rest, Closed(0, 360), "Hibás szélirány adat, kérem javítsa!");
        TheRun.InputFlags.eli = true;
    } else if (key == "KHM") {
        Echo("KHM -> ");
        TheRun.AmbientTemp =
            CheckedReal(rest, Closed(-20, 50), "Hibás környezeti hőmérséklet adat, kérem javítsa!");
        TheRun.InputFlags.khm = true;
    } else if (key == "STE") {
        if (eves) return false;
        Echo("STE -> ");
        TheRun.StabilityP =
            CheckedReal(rest, Closed(0, 1), "Hibás légkörstabilitási érték adat, kérjük javítsa!");
        TheRun.InputFlags.ste = true;
    } else if (key == "KHE" || key == "HSZ") {
        if (eves) return false;
        const bool limits = key == "KHE";
        RequireLsz(limits
                       ? "Határértékeknek a légszennyező anyagok definíció után kell következnie!"
                       : "Háttérszennyezettségnek a légszennyező anyagok definíció után kell "
                         "következnie!");
        Echo(key + " -> ");
        ReadSlotValues(rest, limits);
        (limits ? TheRun.InputFlags.khe : TheRun.InputFlags.hsz) = true;
    } else if (key == "DOM") {
        // TerrainSigmaRule below reads StabilityP, so STE must have set it first.
        if (!eves && !TheRun.InputFlags.ste)
            Fail("Domborzatnak a stabilitási érték definíció után kell következnie!");
        Echo("DOM -> ");
        TheRun.Terrain = LowerCase(TakeToken(rest));
        TheRun.TerrainSigmaCorr = TerrainSigmaRule(TheRun.StabilityP, TheRun.Terrain);
        TheRun.InputFlags.dom = true;
    } else if (key == "FER") {
        Echo("FER -> ");
        TheRun.Roughness =
            CheckedReal(rest, Open(0, 5), "Hibás felszíni érdesség érték adat, kérjük javítsa!");
        TheRun.InputFlags.fer = true;
    } else if (key == "REC") {
        ReadREC(rest);
    } else if (key == "MET") {
        ReadMET(rest);
    } else if (key == "MIK") {
        TheRun.AutosaveMinutes =
            CheckedInt(rest, Open(0, kMaxInt), "Hibás mentési időköz adat, kérjük javítsa!");
        Echo("MIK -> OK: " + IntText(TheRun.AutosaveMinutes) + " perc");
        if (TheRun.EchoInput) OutLn();
        // MIK ends its own echo line and skips the common OK.
        return true;
    } else if (key == "VIP") {
        // Row-range runs read no observation points.
        if (TheRun.RowRangeRun) return false;
        ReadVIP(rest);
    } else if (key == "KRV") {
        Echo("KRV -> ");
        TheRun.OutputMultiplier = CheckedReal(
            rest, Open(0, kMaxInt), "Hibás koordinátarendszer szorzó adat érték, kérjük javítsa!");
    } else if (key == "HMT") {
        if (eves) return false;
        ReadHMT(rest);
    } else if (key == "EPT") {
        ReadEPT(rest);
    } else {
        return false;
    }
    EchoOk();
    return true;
}

// The first three characters (not bytes) of a line.
std::string FirstChars(const std::string& line, size_t count) {
    size_t i = 0, chars = 0;
    while (i < line.size() && chars < count) {
        // A UTF-8 continuation byte (10xxxxxx) stays with the character before it, so a key
        // starting with the two-byte É spans four bytes.
        ++i;
        while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return line.substr(0, i);
}

// Drops the folder prefix that FolderOf gives.
std::string FileNameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

// Resets what a previous parse may have left. WindHeight 10, multiplier 1 and saving every 10
// minutes hold when SZS, KRV or MIK is missing.
void SetParseDefaults() {
    TheRun.LastSourceIndex = -1;
    TheRun.LastBuildingIndex = -1;
    TheRun.AutosaveMinutes = 10;
    TheRun.GridReceptorCount = 0;
    TheRun.PointCount = 0;
    TheRun.OutputMultiplier = 1;
    TheRun.WindHeight = 10;
    TheRun.AnnualMetLoaded = false;
    TheRun.ImpactMetLoaded = false;
    TheRun.InputFlags = ParseFlags{};
}

}  // namespace

// Skips leading blanks, tabs and quotes. If the rest still holds a quote, the field runs up to it,
// blanks included; otherwise it runs to the next blank or tab. For "a b" c the field is a b and
// the rest starts at the closing quote, which the next call skips. An empty rest gives an empty
// field.
std::string TakeToken(std::string& rest) {
    size_t start = 0;
    while (start < rest.size() && (rest[start] == '\t' || rest[start] == ' ' || rest[start] == '"'))
        ++start;
    rest.erase(0, start);
    const size_t quote = rest.find('"');
    size_t end;
    if (quote != std::string::npos) {
        end = quote;
    } else {
        end = rest.find_first_of(" \t");
        if (end == std::string::npos) end = rest.size();
    }
    std::string field = rest.substr(0, end);
    rest.erase(0, end);
    return field;
}

void ParseInputFile() {
    // Row-range runs parse silently.
    TheRun.EchoInput = !TheRun.RowRangeRun;
    SetParseDefaults();
    std::vector<std::string> lines;
    try {
        lines = ReadDataLines(TheRun.InputPath);
    } catch (const std::exception& e) {
        // A read or decode failure is reported with an empty keyword.
        throw EngineError(std::string("parancs= : ") + e.what());
    }
    if (TheRun.EchoInput) OutLn(FileNameOf(TheRun.InputPath) + " fájl feldolgozása");

    for (const std::string& line : lines) {
        const std::string key = FirstChars(line, 3);
        // Keywords are compared as written, so lower-case keys are ignored.
        std::string rest = line.substr(key.size());
        try {
            ProcessLine(key, rest);
        } catch (const RunRejected&) {
            // A rejection passes on unwrapped.
            throw;
        } catch (const std::bad_alloc&) {
            // Caught before std::exception so the message is a fixed text rather than the
            // library's.
            throw EngineError("parancs=" + key + " : Out of memory");
        } catch (const std::exception& e) {
            throw EngineError("parancs=" + key + " : " + e.what());
        }
        OutFlush();
    }
    // Completeness is judged only after all lines, so apart from the checked dependencies the
    // keyword order is free.
    CompleteInput(TheRun.InputFlags);
}
