/*
 * Reads meteorology data lines and fields with a file's own decimal separator, and loads a stored
 * situation into the run's current meteorology. MetSeparatorScope keeps that separator in the
 * shared RunDecimalSeparator for as long as it lives.
 */
#include "input/metfiles.h"

#include "input/datalines.h"
#include "input/metfiletext.h"
#include "base/numtext.h"
#include "prepare/plumerise.h"
#include "run/runstate.h"

std::vector<std::string> ReadMetDataLines(const std::string& fileName) {
    return ReadDataLines(fileName);
}

double MetNumber(const std::string& field, char separator) {
    // Prefixing "0" makes an empty field read as "0", that is 0; "5,3" with ',' becomes "05,3",
    // 5.3.
    return ParseReal("0" + field, separator);
}

MetSeparatorScope::MetSeparatorScope(char separator) { RunDecimalSeparator = separator; }
// The destructor also runs during stack unwinding, so a read that throws still gets the comma
// back.
MetSeparatorScope::~MetSeparatorScope() { RunDecimalSeparator = ','; }

std::string TakeField(std::string& rest) {
    size_t start = 0;
    while (start < rest.size() && (rest[start] == '\t' || rest[start] == ' ' || rest[start] == '"'))
        ++start;
    const size_t semi = rest.find(';', start);
    std::string field;
    if (semi == std::string::npos) {
        field = rest.substr(start);
        rest.clear();
    } else {
        field = rest.substr(start, semi - start);
        rest.erase(0, semi + 1);
    }
    return field;
}

void LoadMetCase(int k) {
    const hatmetadat& c = TheRun.MetCases[static_cast<size_t>(k)];
    TheRun.WindDirection = c.elirany;
    TheRun.WindSpeed = c.szelsebes;
    TheRun.WindHeight = c.szelmag;
    TheRun.StabilityP = c.stabertek;
    TheRun.AmbientTemp = c.khom;
    TheRun.Roughness = c.erdesseg;
    TheRun.Terrain = c.dombzat;
    // Computed last, because it depends on the StabilityP and Terrain values assigned just above.
    TheRun.TerrainSigmaCorr = TerrainSigmaRule(TheRun.StabilityP, TheRun.Terrain);
}
