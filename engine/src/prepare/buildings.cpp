// Building outlines: their edge lines and the point-in-building test.
#include <algorithm>

#include "prepare/preparation.h"
#include "run/runstate.h"

void PrepareBuilding(int b) {
    akadaly& bld = TheRun.Buildings[b];
    const int n = bld.sarokszam;
    for (int k = 1; k <= n; ++k) {
        const CornerPoint& p0 = bld.sarokpont[k - 1];
        const CornerPoint& p1 = bld.sarokpont[k];
        BuildingEdge& edge = bld.oldal[k];
        if (p1.x == p0.x) {
            edge = {0, 0, true, p1.x};
        } else {
            const double slope = (p1.y - p0.y) / (p1.x - p0.x);
            edge = {slope, p1.y - slope * p1.x, false, 0};
        }
    }
    // The box spares InsideBuilding the winding loop for most points.
    const CornerPoint& first = bld.sarokpont[0];
    bld.xmin = bld.xmax = first.x;
    bld.ymin = bld.ymax = first.y;
    for (int k = 1; k < n; ++k) {
        const CornerPoint& c = bld.sarokpont[k];
        bld.xmin = std::min(bld.xmin, c.x);
        bld.xmax = std::max(bld.xmax, c.x);
        bld.ymin = std::min(bld.ymin, c.y);
        bld.ymax = std::max(bld.ymax, c.y);
    }
}

bool InsideBuilding(const CornerPoint& p) {
    for (int b = 0; b <= TheRun.LastBuildingIndex; ++b) {
        const akadaly& bld = TheRun.Buildings[b];
        if (bld.sarokszam < 3) continue;  // an outline without area holds no point
        // A point outside the closed box has winding number 0 exactly; an
        // all-zero box is a building whose box was never filled.
        const bool boxed = bld.xmin != 0 || bld.xmax != 0 || bld.ymin != 0 || bld.ymax != 0;
        if (boxed && (p.x < bld.xmin || p.x > bld.xmax || p.y < bld.ymin || p.y > bld.ymax))
            continue;
        if (WindingNumber(bld.sarokpont.data(), bld.sarokszam, p) != 0) return true;
    }
    return false;
}
