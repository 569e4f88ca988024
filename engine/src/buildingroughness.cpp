// Building roughness: which building edges the segment from a source to a
// receptor crosses.
#include "buildingroughness.h"

#include <algorithm>
#include <cmath>

#include "runstate.h"
#include "shortterm.h"

void BuildingEdgeIndex::Build() {
    edges_.clear();
    buildings_.clear();
    for (int b = 0; b <= LastBuildingIndex; ++b) {
        const akadaly& bld = Buildings[static_cast<size_t>(b)];
        const int n = std::clamp(bld.sarokszam, 0, kMaxBuildingCorners);
        if (n == 0) continue;
        Building entry{0, 0, 0, 0, bld.magassag, edges_.size(), 0};
        for (int k = 1; k <= n; ++k) {
            const CornerPoint& p0 = bld.sarokpont[static_cast<size_t>(k - 1)];
            const CornerPoint& p1 = bld.sarokpont[static_cast<size_t>(k)];
            Edge e{bld.oldal[static_cast<size_t>(k)],
                   std::min(p0.x, p1.x) - kCrossingTolerance,
                   std::max(p0.x, p1.x) + kCrossingTolerance,
                   std::min(p0.y, p1.y) - kCrossingTolerance,
                   std::max(p0.y, p1.y) + kCrossingTolerance};
            if (k == 1) {
                entry.xmin = e.xmin;
                entry.xmax = e.xmax;
                entry.ymin = e.ymin;
                entry.ymax = e.ymax;
            } else {
                entry.xmin = std::min(entry.xmin, e.xmin);
                entry.xmax = std::max(entry.xmax, e.xmax);
                entry.ymin = std::min(entry.ymin, e.ymin);
                entry.ymax = std::max(entry.ymax, e.ymax);
            }
            edges_.push_back(e);
        }
        entry.edgeCount = static_cast<size_t>(n);
        buildings_.push_back(entry);
    }
}

double BuildingEdgeIndex::Roughness(double ax, double ay, double bx, double by) const {
    // A crossing point must lie in the segment's box and in the edge's corner
    // box (both widened); a building whose box misses the segment's box has
    // no edge to cross.
    const double sxmin = std::min(ax, bx) - kCrossingTolerance;
    const double sxmax = std::max(ax, bx) + kCrossingTolerance;
    const double symin = std::min(ay, by) - kCrossingTolerance;
    const double symax = std::max(ay, by) + kCrossingTolerance;
    const bool segmentVertical = ax == bx;
    double h = 0, l = 0;
    if (!segmentVertical) {
        h = (ay - by) / (ax - bx);
        l = ay - h * ax;
    }
    double sum = 0;
    for (const Building& bld : buildings_) {
        if (bld.xmax < sxmin || bld.xmin > sxmax || bld.ymax < symin || bld.ymin > symax) continue;
        const Edge* edge = edges_.data() + bld.firstEdge;
        for (size_t k = 0; k < bld.edgeCount; ++k, ++edge) {
            const BuildingEdge& line = edge->line;
            double X, Y;
            if (segmentVertical) {
                if (line.vertical) continue;
                X = ax;
                Y = line.slope * X + line.intercept;
            } else if (line.vertical) {
                X = line.x;
                Y = h * X + l;
            } else {
                if (h == line.slope) continue;
                X = (line.intercept - l) / (h - line.slope);
                Y = h * X + l;
            }
            if (X >= sxmin && X <= sxmax && Y >= symin && Y <= symax && X >= edge->xmin &&
                X <= edge->xmax && Y >= edge->ymin && Y <= edge->ymax)
                sum += bld.height;
        }
    }
    if (sum == 0) return 0;
    const double length = std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
    // A receptor on the source point has no segment to divide by.
    if (length == 0) return 0;
    return 10 * sum / length;
}

double BuildingRoughness(const CornerPoint& a, const CornerPoint& b) {
    BuildingEdgeIndex index;
    index.Build();
    return index.Roughness(a.x, a.y, b.x, b.y);
}
