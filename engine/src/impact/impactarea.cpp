// The impact area of one source and the annual means inside it.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "transmission/annual.h"
#include "results/console.h"
#include "base/fpcheck.h"
#include "impact/impact.h"
#include "base/numtext.h"
#include "prepare/preparation.h"
#include "run/runstate.h"

namespace {

constexpr int kAreaGrid = 100;  // points per row and column of the area grid

// The angle is in degrees, measured from the x axis toward the y axis around the source. E.g.
// angle 0 with distance 100 gives (EOVx + 100, EOVy).
CornerPoint PointAt(const forras& s, double angle, double distance) {
    const double rad = angle * std::numbers::pi / 180;
    return {s.EOVx + distance * std::cos(rad), s.EOVy + distance * std::sin(rad)};
}

// Which points x0 + c * step (c = 0..kAreaGrid-1) of the line at height y
// lie inside the outline: their winding numbers, counted over the edges that
// the line crosses only, as the others add nothing to them.
void InsideAlongRow(const CornerPoint* ring, int count, double y, double x0, double step,
                    bool* inside) {
    // Edges are split by how they cross the row. Upward edges start at or below y and end above
    // it; downward edges do the reverse. Horizontal edges, and edges wholly on one side, go in
    // neither list. count is at most kMaxPolygon, which bounds both arrays.
    std::array<int, kMaxPolygon + 1> up{}, down{};
    int ups = 0, downs = 0;
    for (int k = 0; k < count; ++k) {
        const CornerPoint& a = ring[k];
        const CornerPoint& b = k + 1 < count ? ring[k + 1] : ring[0];
        if (a.y <= y) {
            if (b.y > y) up[static_cast<size_t>(ups++)] = k;
        } else if (b.y <= y) {
            down[static_cast<size_t>(downs++)] = k;
        }
    }
    const auto edge = [&](int k) -> std::pair<const CornerPoint&, const CornerPoint&> {
        return {ring[k], k + 1 < count ? ring[k + 1] : ring[0]};
    };
    for (int c = 0; c < kAreaGrid; ++c) {
        const CornerPoint p{x0 + c * step, y};
        int wn = 0;
        // A positive EdgeCross on an upward edge adds one and a negative one on a downward edge
        // subtracts one. A non-zero total marks the point inside.
        for (int e = 0; e < ups; ++e) {
            const auto [a, b] = edge(up[static_cast<size_t>(e)]);
            if (EdgeCross(a, b, p) > 0) ++wn;
        }
        for (int e = 0; e < downs; ++e) {
            const auto [a, b] = edge(down[static_cast<size_t>(e)]);
            if (EdgeCross(a, b, p) < 0) --wn;
        }
        inside[c] = wn != 0;
    }
}

void AddAreaReceptor(double x, double y) {
    receptor& r = TheRun.AreaReceptors.emplace_back();
    r.x = x;
    r.y = y;
}

// The annual means of the profile sources at the area receptors, and the
// line that reports their mean and largest value.
void AnnualMeansLine(TForrasArray& profileSources, const std::string& area, bool print) {
    // TransmissionAnnual fills konc of every area receptor. front() needs at least one receptor,
    // which both callers ensure.
    TransmissionAnnual(profileSources, TheRun.AreaReceptors, true);
    CheckFloatingPoint();
    double sum = 0;
    double largest = TheRun.AreaReceptors.front().konc;
    for (const receptor& r : TheRun.AreaReceptors) {
        sum += r.konc;
        largest = std::max(largest, r.konc);
    }
    const double mean = sum / static_cast<double>(TheRun.AreaReceptors.size());
    if (print)
        OutLn("\tA(z) " + area +
              " meghatározott hatásterületen belül az éves koncentrációk átlagértéke: " + F3(mean) +
              " " + TheRun.ConcUnit + "/m3  (max.: " + F3(largest) + " " + TheRun.ConcUnit +
              "/m3)");
}

}  // namespace

void ComputeImpactCircle(const forras& s, int64_t distance, TForrasArray& profileSources,
                         bool print) {
    const double d = static_cast<double>(distance);
    // The grid is 100 by 100 points, step 2d/100, starting at the top-left corner. E.g. d = 500
    // gives step 10, with x running from EOVx-500 to EOVx+490. Point c = r = 50 falls on the
    // source itself, so the circle always holds at least one receptor.
    const double step = 2 * d / kAreaGrid;
    TheRun.AreaReceptors.clear();
    for (int r = 0; r < kAreaGrid; ++r) {
        for (int c = 0; c < kAreaGrid; ++c) {
            const double x = s.EOVx - d + c * step;
            const double y = s.EOVy + d - r * step;
            if (std::sqrt((x - s.EOVx) * (x - s.EOVx) + (y - s.EOVy) * (y - s.EOVy)) <= d)
                AddAreaReceptor(x, y);
        }
    }
    AnnualMeansLine(profileSources, IntText(distance) + "m sugarú körrel", print);
}

void ComputeImpactPolygon(const forras& s, TForrasArray& profileSources, bool print) {
    const int n = std::min(TheRun.MetCaseCount, kMaxImpactCases);
    // Each case gets a sector of 360/n degrees, and half is half of it; e.g. n = 4 gives 45. Three
    // corners at the case's distance, at irany+half, irany and irany-half, fill slots 3k-2..3k.
    // Slot 0 stays empty.
    const double half = 360.0 / (2 * n);
    TheRun.ImpactPolygon.fill(CornerPoint{});
    for (int k = 1; k <= n; ++k) {
        const ImpactCase& c = s.hataster[static_cast<size_t>(k)];
        TheRun.ImpactPolygon[static_cast<size_t>(3 * k - 2)] = PointAt(s, c.irany + half, c.tav);
        TheRun.ImpactPolygon[static_cast<size_t>(3 * k - 1)] = PointAt(s, c.irany, c.tav);
        TheRun.ImpactPolygon[static_cast<size_t>(3 * k)] = PointAt(s, c.irany - half, c.tav);
    }
    // Slot 3n+1 repeats corner 1 to close the ring, while the edge count stays 3n.
    TheRun.ImpactPolygon[static_cast<size_t>(3 * n + 1)] = TheRun.ImpactPolygon[1];
    TheRun.PolygonEdgeCount = 3 * n;

    // The grid is centred on the source with half-width hatastav, the largest of the case
    // distances once every case was computed. The polygon therefore fits inside the grid.
    const double h = s.hatastav;
    const double step = 2 * h / kAreaGrid;
    // The grid points inside the polygon, row by row.
    std::array<bool, kAreaGrid * kAreaGrid> inside{};
    // Row r lies at height EOVy + h - r*step, top row first, matching the receptor coordinates
    // below.
    for (int r = 0; r < kAreaGrid; ++r)
        InsideAlongRow(&TheRun.ImpactPolygon[1], TheRun.PolygonEdgeCount,
                       s.EOVy + h - static_cast<double>(r) * step, s.EOVx - h, step,
                       &inside[static_cast<size_t>(r * kAreaGrid)]);
    TheRun.AreaReceptors.clear();
    for (int r = 0; r < kAreaGrid; ++r) {
        for (int c = 0; c < kAreaGrid; ++c) {
            if (inside[static_cast<size_t>(r * kAreaGrid + c)])
                AddAreaReceptor(s.EOVx - h + c * step, s.EOVy + h - r * step);
        }
    }
    // An empty receptor list must not reach AnnualMeansLine, which reads its first element.
    if (TheRun.AreaReceptors.empty()) {
        if (print)
            OutLn(
                "\tNincs a hatásterület belül receptorpont, így nincs értelme az éves "
                "átlagszámításoknak.");
    } else {
        AnnualMeansLine(profileSources, IntText(n) + " szélirányhoz", print);
    }
    // The blank line is written even when print is off.
    OutLn();
}
