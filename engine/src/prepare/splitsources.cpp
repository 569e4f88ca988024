// Area sources become grid-cell elements and wall sources 1 m x 1 m
// elements; the elements are appended behind the input's sources.
#include "prepare/splitsources.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "results/console.h"
#include "base/errors.h"
#include "base/memorylimit.h"
#include "base/numtext.h"
#include "impact/impact.h"
#include "impact/impactprofile.h"
#include "prepare/preparation.h"
#include "run/runstate.h"
#include "transmission/annual.h"

namespace {

// More elements than this could never be held; stop before laying them.
constexpr double kMaxElements = 2147483648.0;

// What n elements of one source cost the run: each its record with its
// corners (and its corner in the list of cells) and, where the impact
// distances are profiled, what the profiles hold of it; and the plans of
// the annual means, which take a bounded number of elements at a time.
double ElementBytes(double n) {
    double each = kElementRecordBytes + sizeof(CornerPoint);
    if (ProfilesComputed()) each += ProfileBytesPerElement();
    return n * each + AnnualPlanBytes(n);
}

// Room for more records, grown geometrically so that many split sources
// do not copy the table once each.
void ReserveMore(size_t more) {
    const size_t needed = TheRun.Sources.size() + more;
    if (TheRun.Sources.capacity() < needed)
        TheRun.Sources.reserve(std::max(needed, TheRun.Sources.capacity() * 2));
}

// Appends a zeroed element of parent i with the next number of the parent.
forras& AppendElement(int i) {
    const int number = ++TheRun.Sources[i].elemszam;
    forras& el = TheRun.Sources.emplace_back();  // room was reserved: Sources[i] stays put
    const forras& parent = TheRun.Sources[i];
    el.id = parent.id + "@e" + IntText(number);
    el.tipus = parent.tipus;
    el.szulo_sorsz = i;
    el.atl_szelseb = TheRun.WindSpeed;
    el.m = 0.3;
    TheRun.LastSourceIndex = static_cast<int>(TheRun.Sources.size()) - 1;
    return el;
}

void Info(const std::string& text) { OutLn("INFO: " + text); }

// The initial spreads of a split source or element: from its effective
// height and its crosswind width.
void SetInitialSpreads(forras& s) {
    s.szigz0 = s.H_eff / 2.15;
    s.szigy0 = s.crosswind_szelesseg / 4.3;
}

// Calls visit(x0, y0) with the lower-left corner of every grid cell of the
// box from (minx, miny), W by Ht metres, whose centre lies inside the
// outline; rows from south to north, west to east within a row.
template <class Visit>
void ForCellsInside(const std::vector<CornerPoint>& ring, double minx, double miny, int64_t W,
                    int64_t Ht, Visit visit) {
    // Only the edges that cross a row's centre line can change the winding
    // number there; the rest contribute nothing for any cell of the row.
    struct Edge {
        CornerPoint a, b;
        bool up;
    };
    std::vector<Edge> crossing;
    const int n = static_cast<int>(ring.size());
    for (int64_t yy = 0; yy < Ht; yy += TheRun.GridStepY) {
        const double y0 = miny + yy;
        const double cy = y0 + TheRun.GridStepY / 2.0;
        crossing.clear();
        for (int k = 0; k < n; ++k) {
            const CornerPoint& a = ring[k];
            const CornerPoint& b = ring[k + 1 < n ? k + 1 : 0];
            if (a.y <= cy && b.y > cy)
                crossing.push_back({a, b, true});
            else if (a.y > cy && b.y <= cy)
                crossing.push_back({a, b, false});
        }
        if (crossing.empty()) continue;
        for (int64_t xx = 0; xx < W; xx += TheRun.GridStepX) {
            const double x0 = minx + xx;
            const CornerPoint c{x0 + TheRun.GridStepX / 2.0, cy};
            int wn = 0;
            for (const Edge& e : crossing) {
                const double side = EdgeCross(e.a, e.b, c);
                if (e.up ? side > 0 : side < 0) wn += e.up ? 1 : -1;
            }
            if (wn != 0) visit(x0, y0);
        }
    }
}

// At least as many cells as ForCellsInside visits, from the span of each
// row's crossing edges (a cell or two more per row).
double CellsAtMost(const std::vector<CornerPoint>& ring, double minx, double miny, int64_t W,
                   int64_t Ht) {
    double cells = 0;
    const int n = static_cast<int>(ring.size());
    for (int64_t yy = 0; yy < Ht; yy += TheRun.GridStepY) {
        const double cy = miny + yy + TheRun.GridStepY / 2.0;
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (int k = 0; k < n; ++k) {
            const CornerPoint& a = ring[k];
            const CornerPoint& b = ring[k + 1 < n ? k + 1 : 0];
            if ((a.y <= cy) == (b.y <= cy)) continue;
            const double x = a.x + (cy - a.y) / (b.y - a.y) * (b.x - a.x);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo > hi) continue;
        const double span = std::min(hi, minx + static_cast<double>(W)) - std::max(lo, minx);
        cells += std::max(span, 0.0) / TheRun.GridStepX + 2;
    }
    return cells;
}

// Lower-left corners of the grid cells whose centre lies inside the outline,
// rows from south to north, west to east within a row.
std::vector<CornerPoint> CellsInside(const std::vector<CornerPoint>& ring) {
    double minx = ring[0].x, maxx = ring[0].x, miny = ring[0].y, maxy = ring[0].y;
    for (const CornerPoint& c : ring) {
        minx = std::min(minx, c.x);
        maxx = std::max(maxx, c.x);
        miny = std::min(miny, c.y);
        maxy = std::max(maxy, c.y);
    }
    const double width = std::trunc(maxx - minx);
    const double height = std::trunc(maxy - miny);
    if ((std::trunc(width / TheRun.GridStepX) + 1) * (std::trunc(height / TheRun.GridStepY) + 1) >
        kMaxElements)
        throw EngineError("Out of memory");
    const int64_t W = static_cast<int64_t>(width);
    const int64_t Ht = static_cast<int64_t>(height);
    // A run that could not hold the elements ends before any is laid.
    EnsureMemoryFor(ElementBytes(CellsAtMost(ring, minx, miny, W, Ht)));
    std::vector<CornerPoint> cells;
    ForCellsInside(ring, minx, miny, W, Ht, [&](double x0, double y0) {
        cells.push_back({x0, y0});
    });
    return cells;
}

// A source whose cells all fall outside keeps its emission in one element at
// its corner mean, with the whole outline for its crosswind width.
void AddCentroidElement(int i, const WindFrame& frame) {
    Info("A(z) " + TheRun.Sources[i].id +
         " területi forrás területére egyetlen rácscella középpontja sem esik, ezért a teljes "
         "emissziója egy elemként, a súlypontjában számolódik.");
    forras& el = AppendElement(i);
    const forras& parent = TheRun.Sources[i];
    el.sarokszam = parent.sarokszam;
    el.sarok = parent.sarok;
    el.EOVx = parent.EOVx;
    el.EOVy = parent.EOVy;
    el.crosswind_szelesseg = CrosswindExtent(el, frame);
    el.H = el.H_eff = parent.H;
    SetInitialSpreads(el);
}

void AddCellElement(int i, const CornerPoint& ll, const WindFrame& frame) {
    forras& el = AppendElement(i);
    const double H = TheRun.Sources[i].H;
    el.sarokszam = 4;
    el.sarok.resize(6);
    el.sarok[1] = ll;
    el.sarok[2] = {ll.x + TheRun.GridStepX, ll.y};
    el.sarok[3] = {ll.x + TheRun.GridStepX, ll.y + TheRun.GridStepY};
    el.sarok[4] = {ll.x, ll.y + TheRun.GridStepY};
    el.sarok[5] = ll;
    el.EOVx = ll.x + TheRun.GridStepX / 2.0;
    el.EOVy = ll.y + TheRun.GridStepY / 2.0;
    el.crosswind_szelesseg = CrosswindExtent(el, frame);
    el.H = el.H_eff = H;
    SetInitialSpreads(el);
}

}  // namespace

void SplitAreaSource(int i) {
    AreaCentroid(i);
    if (TheRun.Sources[i].e[TheRun.SelectedPollutant] == 0) {
        TheRun.Sources[i].emisszio = 0;
        return;
    }
    const WindFrame frame(TheRun.WindDirection);
    const int n = TheRun.Sources[i].sarokszam;
    const std::vector<CornerPoint> ring(TheRun.Sources[i].sarok.begin() + 1,
                                        TheRun.Sources[i].sarok.begin() + 1 + n);
    const std::vector<CornerPoint> cells = CellsInside(ring);

    TheRun.Sources[i].elemszam = 0;
    ReserveMore(std::max<size_t>(cells.size(), 1));
    const int first = TheRun.LastSourceIndex + 1;
    if (cells.empty()) {
        AddCentroidElement(i, frame);
    } else {
        for (const CornerPoint& ll : cells) AddCellElement(i, ll, frame);
    }

    forras& parent = TheRun.Sources[i];
    parent.crosswind_szelesseg = CrosswindExtent(parent, frame);
    parent.atl_szelseb = TheRun.WindSpeed;
    parent.H_eff = parent.H;
    parent.emisszio = SelectedEmission(i);
    parent.elsoesorsz = first;
    double sx = 0, sy = 0;
    const double share = parent.emisszio / parent.elemszam;
    for (int k = first; k <= TheRun.LastSourceIndex; ++k) {
        sx += TheRun.Sources[k].EOVx;
        sy += TheRun.Sources[k].EOVy;
        TheRun.Sources[k].emisszio = share;
    }
    parent.EOVx = sx / parent.elemszam;
    parent.EOVy = sy / parent.elemszam;
    TheRun.Sources[TheRun.LastSourceIndex].utolsoe = true;
    SetInitialSpreads(parent);
    parent.m = 0.3;
}

void SplitWallSource(int i) {
    const forras wall = TheRun.Sources[i];
    const double length = std::sqrt((wall.EOVx1 - wall.EOVx2) * (wall.EOVx1 - wall.EOVx2) +
                                    (wall.EOVy1 - wall.EOVy2) * (wall.EOVy1 - wall.EOVy2));
    double along = std::trunc(length + 0.5);
    double up = std::trunc(wall.H_eff + 0.5);
    // A short or low wall still emits: at least one element column and row.
    if (along == 0) {
        Info("A(z) " + wall.id +
             " felületi forrás hossza 0,5 m-nél kisebb, ezért egy elemoszlopként számolódik.");
        along = 1;
    }
    if (up == 0) {
        Info("A(z) " + wall.id +
             " felületi forrás függőleges mérete 0,5 m-nél kisebb, ezért egy elemsorként "
             "számolódik.");
        up = 1;
    }
    if (along * up > kMaxElements) throw EngineError("Out of memory");
    const int64_t R = static_cast<int64_t>(along);
    const int64_t S = static_cast<int64_t>(up);

    const double stepX = (wall.EOVx2 - wall.EOVx1) / along;
    const double stepY = (wall.EOVy2 - wall.EOVy1) / along;
    const double emission = SelectedEmission(i);
    {
        forras& parent = TheRun.Sources[i];
        parent.EOVx = (wall.EOVx1 + wall.EOVx2) / 2;
        parent.EOVy = (wall.EOVy1 + wall.EOVy2) / 2;
        parent.emisszio = emission;
        parent.elemszam = 0;
    }
    EnsureMemoryFor(ElementBytes(along * up));
    const WindFrame frame(TheRun.WindDirection);
    ReserveMore(static_cast<size_t>(R * S));
    const int first = TheRun.LastSourceIndex + 1;
    for (int64_t j = 0; j < R; ++j) {
        const CornerPoint end1{wall.EOVx1 + j * stepX, wall.EOVy1 + j * stepY};
        const CornerPoint end2{wall.EOVx1 + (j + 1) * stepX, wall.EOVy1 + (j + 1) * stepY};
        for (int64_t k = 0; k < S; ++k) {
            forras& el = AppendElement(i);
            el.sarokszam = 2;
            el.sarok = {end1, end1, end2, end1};
            el.EOVx1 = end1.x;
            el.EOVy1 = end1.y;
            el.EOVx2 = end2.x;
            el.EOVy2 = end2.y;
            el.EOVx = (end1.x + end2.x) / 2;
            el.EOVy = (end1.y + end2.y) / 2;
            el.crosswind_szelesseg = std::max(CrosswindExtent(el, frame), 0.1);
            el.H_eff = wall.H + k + 0.5;
            el.emisszio = emission;
            SetInitialSpreads(el);
        }
    }
    forras& parent = TheRun.Sources[i];
    parent.elsoesorsz = first;
    TheRun.Sources[TheRun.LastSourceIndex].utolsoe = true;
    parent.m = 0.3;
}
