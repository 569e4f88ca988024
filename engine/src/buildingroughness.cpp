// Building roughness: which building edges the segment from a source to a
// receptor crosses.
#include "buildingroughness.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "runstate.h"
#include "shortterm.h"

namespace {

// The segment from a to b with everything the edge test needs.
struct Segment {
    double xmin, xmax, ymin, ymax;  // its box, widened
    bool vertical;
    double h = 0, l = 0;            // y = h x + l when not vertical
};

Segment MakeSegment(double ax, double ay, double bx, double by) {
    Segment s{std::min(ax, bx) - kCrossingTolerance, std::max(ax, bx) + kCrossingTolerance,
              std::min(ay, by) - kCrossingTolerance, std::max(ay, by) + kCrossingTolerance,
              ax == bx};
    if (!s.vertical) {
        s.h = (ay - by) / (ax - bx);
        s.l = ay - s.h * ax;
    }
    return s;
}

// The crossing point of the two lines lies in the segment's box and in the
// edge's corner box (both widened). ax is the segment's x when vertical.
bool Crosses(const Segment& s, double ax, const BuildingEdgeIndex::Edge& edge) {
    const BuildingEdge& line = edge.line;
    double X, Y;
    if (s.vertical) {
        if (line.vertical) return false;
        X = ax;
        Y = line.slope * X + line.intercept;
    } else if (line.vertical) {
        X = line.x;
        Y = s.h * X + s.l;
    } else {
        if (s.h == line.slope) return false;
        X = (line.intercept - s.l) / (s.h - line.slope);
        Y = s.h * X + s.l;
    }
    return X >= s.xmin && X <= s.xmax && Y >= s.ymin && Y <= s.ymax && X >= edge.xmin &&
           X <= edge.xmax && Y >= edge.ymin && Y <= edge.ymax;
}

// 10 S / |a - b|, 0 when nothing was crossed or the segment has no length.
double RoughnessOf(double sum, double ax, double ay, double bx, double by) {
    if (sum == 0) return 0;
    const double length = std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
    // A receptor on the source point has no segment to divide by.
    if (length == 0) return 0;
    return 10 * sum / length;
}

// Direction of (dx, dy) != (0, 0) as a "diamond angle" in [0, 4):
// counter-clockwise from east, 1 north, 2 west, 3 south; monotone in the
// true angle, whose steps it takes at half to full size.
double DiamondAngle(double dx, double dy) {
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    const double sum = ax + ay;
    const double u = ay / sum, v = ax / sum;
    if (dy >= 0) return dx >= 0 ? u : 1 + v;
    return dx < 0 ? 2 + u : 3 + v;
}

// Its bin of kBins; the source point itself (no direction) goes to bin 0.
int BinOf(double dx, double dy, int bins) {
    const double ax = std::fabs(dx), ay = std::fabs(dy);
    const double sum = ax + ay > 0 ? ax + ay : 1;
    const double u = ay / sum, v = ax / sum;
    const double p = dy >= 0 ? (dx >= 0 ? u : 1 + v) : (dx < 0 ? 2 + u : 3 + v);
    const int bin = static_cast<int>(p * (bins / 4.0));
    return bin < 0 ? 0 : (bin < bins ? bin : bins - 1);
}

// Margin around an edge's directions, in diamond-angle units: the crossing
// point of an edge 1 cm or more from the source lies within 1e-7 of the
// receptor's direction.
constexpr double kDirectionMargin = 1e-6;
// Edges closer than this to the source point are tested in every direction.
constexpr double kNearDistance = 0.01;
// Slack on the distance test (m).
constexpr double kReachSlack = 1e-3;

}  // namespace

void BuildingEdgeIndex::Build() {
    edges_.clear();
    buildings_.clear();
    for (int b = 0; b <= LastBuildingIndex; ++b) {
        const akadaly& bld = Buildings[static_cast<size_t>(b)];
        const int n = std::clamp(bld.sarokszam, 0, kMaxBuildingCorners);
        if (n == 0) continue;
        Building entry{0, 0, 0, 0, edges_.size(), static_cast<size_t>(n)};
        for (int k = 1; k <= n; ++k) {
            const CornerPoint& p0 = bld.sarokpont[static_cast<size_t>(k - 1)];
            const CornerPoint& p1 = bld.sarokpont[static_cast<size_t>(k)];
            const Edge e{bld.oldal[static_cast<size_t>(k)],
                         std::min(p0.x, p1.x) - kCrossingTolerance,
                         std::max(p0.x, p1.x) + kCrossingTolerance,
                         std::min(p0.y, p1.y) - kCrossingTolerance,
                         std::max(p0.y, p1.y) + kCrossingTolerance,
                         bld.magassag};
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
        buildings_.push_back(entry);
    }
}

double BuildingEdgeIndex::Roughness(double ax, double ay, double bx, double by) const {
    // A building whose box misses the segment's box has no edge to cross.
    const Segment seg = MakeSegment(ax, ay, bx, by);
    double sum = 0;
    for (const Building& bld : buildings_) {
        if (bld.xmax < seg.xmin || bld.xmin > seg.xmax || bld.ymax < seg.ymin ||
            bld.ymin > seg.ymax)
            continue;
        for (size_t k = 0; k < bld.edgeCount; ++k) {
            const Edge& edge = edges_[bld.firstEdge + k];
            if (Crosses(seg, ax, edge)) sum += edge.height;
        }
    }
    return RoughnessOf(sum, ax, ay, bx, by);
}

double BuildingRoughness(const CornerPoint& a, const CornerPoint& b) {
    BuildingEdgeIndex index;
    index.Build();
    return index.Roughness(a.x, a.y, b.x, b.y);
}


void SourceEdgeFan::Build(const BuildingEdgeIndex& index, double ax, double ay) {
    index_ = &index;
    ax_ = ax;
    ay_ = ay;
    const std::vector<BuildingEdgeIndex::Edge>& edges = index.Edges();
    const size_t count = edges.size();
    start_.assign(kBins + 1, 0);
    reach_.resize(count);

    // Up to two runs of bins per edge (a run that passes east wraps).
    std::array<int, 4> none{0, -1, 0, -1};
    runs_.assign(count, none);
    for (size_t e = 0; e < count; ++e) {
        const BuildingEdgeIndex::Edge& edge = edges[e];
        const double ddx = std::max({edge.xmin - ax, 0.0, ax - edge.xmax});
        const double ddy = std::max({edge.ymin - ay, 0.0, ay - edge.ymax});
        const double distance = std::sqrt(ddx * ddx + ddy * ddy);
        reach_[e] = distance > kReachSlack ? (distance - kReachSlack) * (distance - kReachSlack) : 0;
        std::array<int, 4>& run = runs_[e];
        if (distance <= kNearDistance) {
            run = {0, kBins - 1, 0, -1};
            continue;
        }
        // The source lies outside the box: its directions span less than a
        // half turn around that of the box's centre, and the extremes are
        // those of corners.
        const double centre =
            DiamondAngle((edge.xmin + edge.xmax) / 2 - ax, (edge.ymin + edge.ymax) / 2 - ay);
        double lo = 0, hi = 0;
        for (int c = 0; c < 4; ++c) {
            const double x = (c & 1 ? edge.xmax : edge.xmin) - ax;
            const double y = (c & 2 ? edge.ymax : edge.ymin) - ay;
            double delta = DiamondAngle(x, y) - centre;
            if (delta > 2) delta -= 4;
            if (delta <= -2) delta += 4;
            lo = std::min(lo, delta);
            hi = std::max(hi, delta);
        }
        lo += centre - kDirectionMargin;
        hi += centre + kDirectionMargin;
        const auto bin = [](double p) {
            return std::clamp(static_cast<int>(p * (kBins / 4.0)), 0, kBins - 1);
        };
        if (lo < 0)
            run = {bin(lo + 4), kBins - 1, 0, bin(hi)};
        else if (hi >= 4)
            run = {bin(lo), kBins - 1, 0, bin(hi - 4)};
        else
            run = {bin(lo), bin(hi), 0, -1};
    }

    // Bins as offsets into one table; each bin lists its edges in order.
    for (const std::array<int, 4>& run : runs_) {
        for (int b = run[0]; b <= run[1]; ++b) ++start_[static_cast<size_t>(b) + 1];
        for (int b = run[2]; b <= run[3]; ++b) ++start_[static_cast<size_t>(b) + 1];
    }
    for (int b = 0; b < kBins; ++b) start_[static_cast<size_t>(b) + 1] += start_[static_cast<size_t>(b)];
    items_.resize(static_cast<size_t>(start_[kBins]));
    fill_.assign(start_.begin(), start_.end() - 1);
    for (size_t e = 0; e < count; ++e) {
        const std::array<int, 4>& run = runs_[e];
        for (int b = run[0]; b <= run[1]; ++b)
            items_[static_cast<size_t>(fill_[static_cast<size_t>(b)]++)] = static_cast<int32_t>(e);
        for (int b = run[2]; b <= run[3]; ++b)
            items_[static_cast<size_t>(fill_[static_cast<size_t>(b)]++)] = static_cast<int32_t>(e);
    }
}

double SourceEdgeFan::RoughnessIn(int bin, double bx, double by) const {
    const int32_t begin = start_[static_cast<size_t>(bin)];
    const int32_t end = start_[static_cast<size_t>(bin) + 1];
    if (begin == end) return 0;
    const std::vector<BuildingEdgeIndex::Edge>& edges = index_->Edges();
    const double dx = bx - ax_;
    const double dy = by - ay_;
    const double reach = dx * dx + dy * dy;
    double sum = 0;
    bool made = false;
    Segment seg{};
    for (int32_t k = begin; k < end; ++k) {
        const size_t e = static_cast<size_t>(items_[static_cast<size_t>(k)]);
        if (reach_[e] > reach) continue;
        if (!made) {
            seg = MakeSegment(ax_, ay_, bx, by);
            made = true;
        }
        if (Crosses(seg, ax_, edges[e])) sum += edges[e].height;
    }
    return RoughnessOf(sum, ax_, ay_, bx, by);
}

double SourceEdgeFan::Roughness(double bx, double by) const {
    const double dx = bx - ax_;
    const double dy = by - ay_;
    if (dx == 0 && dy == 0) return 0;  // no segment, whatever it touches
    return RoughnessIn(Bin(dx, dy), bx, by);
}

int SourceEdgeFan::Bin(double dx, double dy) { return BinOf(dx, dy, kBins); }

