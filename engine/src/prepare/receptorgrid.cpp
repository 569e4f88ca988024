// The receptor grid: its centre and the nodes of one level.
#include "prepare/receptorgrid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "results/console.h"
#include "base/errors.h"
#include "base/numtext.h"
#include "prepare/preparation.h"
#include "run/runstate.h"

namespace {

// An element's id carries "@e". This keeps a split parent's own record, which has the same kind as
// its elements, out of the mean.
bool CountsForCentre(const forras& s) {
    if (s.tipus == SourceKind::Point || s.tipus == SourceKind::Line) return true;
    return IsSplitKind(s.tipus) && s.id.find("@e") != std::string::npos;
}

std::string CentreText() {
    return FormatFixed(TheRun.GridCentreX, 0) + " " + FormatFixed(TheRun.GridCentreY, 0);
}

}  // namespace

void ComputeGridCentre() {
    // A given centre is only printed, and a row-range run prints nothing.
    if (TheRun.GridCentreGiven) {
        if (TheRun.RowRangeRun) return;
        OutLn();
        OutLn("RECEPTORHÁLÓ KÖZÉPPONT");
        OutLn(std::string(22, '-'));
        OutLn();
        OutLn("Receptorhálózat középpontja: " + CentreText());
        OutLn();
        OutFlush();
        return;
    }
    if (!TheRun.RowRangeRun) {
        OutLn();
        OutLn("RECEPTORHÁLÓ KÖZÉPPONT SZÁMÍTÁS");
        OutLn(std::string(31, '-'));
        OutLn();
    }
    double sumX = 0, sumY = 0;
    int64_t count = 0;
    for (const forras& s : TheRun.Sources) {
        if (!CountsForCentre(s)) continue;
        sumX += s.EOVx;
        sumY += s.EOVy;
        ++count;
    }
    // Reject ends the run, so the division below never sees a count of 0.
    if (count == 0) Reject("Nincs kibocsátó forrás");
    // Rounded with halves to the even neighbour (the default rounding mode),
    // in double: the mean of far coordinates fits no 64-bit integer.
    TheRun.GridCentreX = std::nearbyint(sumX / static_cast<double>(count));
    TheRun.GridCentreY = std::nearbyint(sumY / static_cast<double>(count));
    if (!TheRun.RowRangeRun) {
        OutLn("Receptorhálózat és egyben a források középpontja: " + CentreText());
        OutLn();
    }
    OutFlush();
}

// Rows run south from the northern edge. A row-range run offsets them by RowFrom so that its rows
// keep their place in the full grid. Example: centre y 1000, extent 200, step 10 and RowFrom 5 put
// the first row at 1100 - 50 = 1050.
void SetupReceptorGrid() {
    if (TheRun.AveragingMode == Averaging::ImpactDistance) {
        for (receptor& r : TheRun.Receptors) r.konc = 0;
        return;
    }
    const double west = TheRun.GridCentreX - TheRun.GridExtentX / 2.0;
    const double north = TheRun.GridCentreY + TheRun.GridExtentY / 2.0;
    const int firstRow = TheRun.RowRangeRun ? TheRun.RowFrom : 0;
    const int64_t cols = TheRun.GridCols;
    for (int r = 0; r < TheRun.GridRows; ++r) {
        const double y = north - static_cast<double>(firstRow + r) * TheRun.GridStepY;
        // Receptors holds the grid row-major, GridCols nodes per row, with the observation points
        // after GridReceptorCount.
        receptor* row = TheRun.Receptors.data() + static_cast<int64_t>(r) * cols;
        for (int64_t c = 0; c < cols; ++c) {
            receptor& node = row[c];
            node.x = west + static_cast<double>(c) * TheRun.GridStepX;
            node.y = y;
            node.z = TheRun.CurrentLevel;
            node.konc = 0;
            // A node inside a building is flagged, not dropped.
            node.aban = InsideBuilding(CornerPoint{node.x, node.y});
        }
    }
    for (size_t k = static_cast<size_t>(TheRun.GridReceptorCount); k < TheRun.Receptors.size(); ++k)
        TheRun.Receptors[k].konc = 0;
}

int64_t UnplacedGridEnd() {
    if (TheRun.AveragingMode != Averaging::ImpactDistance) return 0;
    // Capped by the table's size so that SpreadUnplacedGrid never reads past it.
    return std::min<int64_t>(TheRun.GridReceptorCount,
                             static_cast<int64_t>(TheRun.Receptors.size()));
}

void SpreadUnplacedGrid() {
    const int64_t end = UnplacedGridEnd();
    // Fewer than two records leave nothing to copy.
    if (end < 2) return;
    const receptor& first = TheRun.Receptors[0];
    for (int64_t j = 1; j < end; ++j) {
        receptor& r = TheRun.Receptors[static_cast<size_t>(j)];
        r.konc = first.konc;
        r.szgmy = first.szgmy;
        r.szgmz = first.szgmz;
    }
}
