// The receptor grid: its centre and the nodes of one level.
#include "receptorgrid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "console.h"
#include "errors.h"
#include "numtext.h"
#include "preparation.h"
#include "runstate.h"

namespace {

// Point and line sources always count. A split-kind source counts only when its id contains "@e",
// so its elements count and the source line they came from does not.
bool CountsForCentre(const forras& s) {
    if (s.tipus == SourceKind::Point || s.tipus == SourceKind::Line) return true;
    return IsSplitKind(s.tipus) && s.id.find("@e") != std::string::npos;
}

std::string CentreText() { return FormatFixed(GridCentreX, 0) + " " + FormatFixed(GridCentreY, 0); }

}  // namespace

// A given centre is only reported, and not at all in a row-range run. Otherwise the centre is the
// mean position of the counted sources.
void ComputeGridCentre() {
    if (GridCentreGiven) {
        // A row-range run returns here without printing or flushing.
        if (RowRangeRun) return;
        OutLn();
        OutLn("RECEPTORHÁLÓ KÖZÉPPONT");
        OutLn(std::string(22, '-'));
        OutLn();
        OutLn("Receptorhálózat középpontja: " + CentreText());
        OutLn();
        OutFlush();
        return;
    }
    if (!RowRangeRun) {
        OutLn();
        OutLn("RECEPTORHÁLÓ KÖZÉPPONT SZÁMÍTÁS");
        OutLn(std::string(31, '-'));
        OutLn();
    }
    // The sums stay in double; count is 64-bit because of how far the source list can grow.
    double sumX = 0, sumY = 0;
    int64_t count = 0;
    for (const forras& s : Sources) {
        if (!CountsForCentre(s)) continue;
        sumX += s.EOVx;
        sumY += s.EOVy;
        ++count;
    }
    // With no counted source the run ends here with "Nincs kibocsátó forrás".
    if (count == 0) Reject("Nincs kibocsátó forrás");
    // Rounded with halves to the even neighbour (the default rounding mode),
    // in double: the mean of far coordinates fits no 64-bit integer.
    GridCentreX = std::nearbyint(sumX / static_cast<double>(count));
    // Two sources at Y 100 and 101 give a mean of 100.5, which rounds to 100; sources at 101 and
    // 102 give 101.5, which rounds to 102.
    GridCentreY = std::nearbyint(sumY / static_cast<double>(count));
    if (!RowRangeRun) {
        OutLn("Receptorhálózat és egyben a források középpontja: " + CentreText());
        OutLn();
    }
    OutFlush();
}

// In impact-distance mode no node is placed; only every konc is cleared, and any earlier positions
// stay.
void SetupReceptorGrid() {
    if (AveragingMode == Averaging::ImpactDistance) {
        for (receptor& r : Receptors) r.konc = 0;
        return;
    }
    // Columns run east from the west edge and rows south from the north edge. With centre X 1000,
    // extent 200 and step 50, the columns lie at 900, 950, 1000, and so on.
    const double west = GridCentreX - GridExtentX / 2.0;
    const double north = GridCentreY + GridExtentY / 2.0;
    // In a row-range run the buffer holds only GridRows rows; buffer row r is row RowFrom + r of
    // the whole grid, so y continues from the whole grid's north edge.
    const int firstRow = RowRangeRun ? RowFrom : 0;
    const int64_t cols = GridCols;
    for (int r = 0; r < GridRows; ++r) {
        const double y = north - static_cast<double>(firstRow + r) * GridStepY;
        // Nodes are stored row after row. The offset is taken in 64 bits so that rows times
        // columns cannot overflow int.
        receptor* row = Receptors.data() + static_cast<int64_t>(r) * cols;
        for (int64_t c = 0; c < cols; ++c) {
            receptor& node = row[c];
            node.x = west + static_cast<double>(c) * GridStepX;
            node.y = y;
            node.z = CurrentLevel;
            node.konc = 0;
            node.aban = InsideBuilding(CornerPoint{node.x, node.y});
        }
    }
    // Receptors from GridReceptorCount on are the observation points: their positions are kept and
    // only their concentrations are cleared.
    for (size_t k = static_cast<size_t>(GridReceptorCount); k < Receptors.size(); ++k)
        Receptors[k].konc = 0;
}

// Outside impact-distance mode this returns 0. In that mode it returns the grid part of Receptors,
// clipped to the vector's size.
int64_t UnplacedGridEnd() {
    if (AveragingMode != Averaging::ImpactDistance) return 0;
    return std::min<int64_t>(GridReceptorCount, static_cast<int64_t>(Receptors.size()));
}

// Copies receptor 0's konc, szgmy and szgmz to the rest of the grid part; with fewer than two
// receptors there is nothing to copy.
void SpreadUnplacedGrid() {
    const int64_t end = UnplacedGridEnd();
    if (end < 2) return;
    const receptor& first = Receptors[0];
    for (int64_t j = 1; j < end; ++j) {
        receptor& r = Receptors[static_cast<size_t>(j)];
        r.konc = first.konc;
        r.szgmy = first.szgmy;
        r.szgmz = first.szgmz;
    }
}
