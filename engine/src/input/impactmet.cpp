// The impact-distance meteorology file: two header lines, then one
// ";"-separated situation per line, at most 16 of them.
#include <string>

#include "results/console.h"
#include "base/errors.h"
#include "input/metfiles.h"
#include "input/metfiletext.h"
#include "base/numtext.h"
#include "run/runstate.h"
#include "base/textcodec.h"

namespace {

// The first two data lines are headers and are skipped unread.
constexpr int kHeaderLines = 2;

hatmetadat ReadSituation(std::string rest, char separator) {
    hatmetadat m;
    // Stored as 90 minus the file's direction, as for ELI in the input file: 0 becomes 90, and 90
    // becomes 0.
    m.elirany = 90 - MetNumber(TakeField(rest), separator);
    m.szelsebes = MetNumber(TakeField(rest), separator);
    m.szelmag = MetNumber(TakeField(rest), separator);
    m.stabertek = MetNumber(TakeField(rest), separator);
    m.khom = MetNumber(TakeField(rest), separator);
    m.erdesseg = MetNumber(TakeField(rest), separator);
    // Terrain is the seventh field, kept as lower-case text.
    m.dombzat = LowerCase(TakeField(rest));
    return m;
}

}  // namespace

void ReadImpactMet(const std::string& fileName, char separator) {
    MetSeparatorScope scope(separator);
    int line = 0;  // data lines read, the header lines counted
    try {
        for (const std::string& text : ReadMetDataLines(fileName)) {
            ++line;
            if (line <= kHeaderLines) continue;
            // The third data line is case 1; slot 0 stays for the input file's own situation.
            const int k = line - kHeaderLines;
            // The table holds 16 situations; never write past it.
            if (k > kMaxImpactCases)
                Reject("Maximum " + IntText(kMaxImpactCases) +
                       " szélirány adatsora lehet a hatástávolság meteorológia fájlnak, kérem "
                       "javítsa!");
            TheRun.MetCases[k] = ReadSituation(text, separator);
        }
    } catch (const EngineError& e) {
        // The reported number counts data lines, headers included, not lines of the file.
        throw EngineError("hatástáv. meteorológia: sorszam=" + IntText(line) + " : " + e.what());
    }
    const int count = line > kHeaderLines ? line - kHeaderLines : 0;
    // Fewer than two situations end the run: a single situation belongs in the input file itself.
    if (count < 2) {
        OutLn(
            "  2-nél kevesebb szélirányra nincs értelme külön irányonkénti hatásterületet "
            "meghatározni,");
        Reject("          egy adatsor esetén elegendő a bemeneti fájlban definiálni az értékeket.");
    }
    // The count is stored only after every line was read and checked.
    TheRun.MetCaseCount = count;
    if (!TheRun.RowRangeRun) {
        Out("  Tájékoztatásul:  a szélirányok száma " + IntText(TheRun.MetCaseCount) + "db   ");
        OutFlush();
    }
}
