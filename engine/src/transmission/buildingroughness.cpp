// Building roughness: which building edges the segment from a source to a
// receptor crosses.
#include "transmission/buildingroughness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "run/runstate.h"
#include "transmission/shortterm.h"

namespace {

// The segment from a to b with everything the edge test needs.
struct Segment {
    double xmin, xmax, ymin, ymax;  // its box, widened
    bool vertical;
    double h = 0, l = 0;  // y = h x + l when not vertical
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

}  // namespace

double RoughnessTerm(double sum, double ax, double ay, double bx, double by) {
    if (sum == 0) return 0;
    const double length = std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
    // A receptor on the source point has no segment to divide by.
    if (length == 0) return 0;
    return 10 * sum / length;
}

namespace {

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
    for (int b = 0; b <= TheRun.LastBuildingIndex; ++b) {
        const akadaly& bld = TheRun.Buildings[static_cast<size_t>(b)];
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
                         bld.magassag,
                         p0,
                         p1};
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
    return RoughnessTerm(sum, ax, ay, bx, by);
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
        reach_[e] =
            distance > kReachSlack ? (distance - kReachSlack) * (distance - kReachSlack) : 0;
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
    for (int b = 0; b < kBins; ++b)
        start_[static_cast<size_t>(b) + 1] += start_[static_cast<size_t>(b)];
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
    return RoughnessTerm(sum, ax_, ay_, bx, by);
}

double SourceEdgeFan::Roughness(double bx, double by) const {
    const double dx = bx - ax_;
    const double dy = by - ay_;
    if (dx == 0 && dy == 0) return 0;  // no segment, whatever it touches
    return RoughnessIn(Bin(dx, dy), bx, by);
}

int SourceEdgeFan::Bin(double dx, double dy) { return BinOf(dx, dy, kBins); }

// ---- the building terms along a profile ----

namespace {

double Cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// The points n of [0, count) where |c + s n| <= t0 + t1 n may hold (t0,
// t1 >= 0), as a closed range widened by one point each way; lo > hi when
// there is none. Either side is affine in n, so the set is one interval.
struct Window {
    int64_t lo, hi;
    bool Empty() const { return lo > hi; }
};

Window Near(double c, double s, double t0, double t1, int64_t count) {
    double lo = 0, hi = static_cast<double>(count - 1);
    // alpha n <= beta
    const auto apply = [&](double alpha, double beta) {
        if (alpha > 0)
            hi = std::min(hi, beta / alpha);
        else if (alpha < 0)
            lo = std::max(lo, beta / alpha);
        else if (beta < 0)
            hi = -1;
    };
    apply(s - t1, t0 - c);
    apply(-s - t1, t0 + c);
    if (!(lo <= hi)) return {1, 0};
    return {std::max<int64_t>(0, static_cast<int64_t>(std::floor(lo)) - 1),
            std::min<int64_t>(count - 1, static_cast<int64_t>(std::ceil(hi)) + 1)};
}

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Beyond this coordinate scale (m) every point is tested.
constexpr double kLargestScale = 1e7;
// Segments steeper than this slope take their crossing's y from a badly
// conditioned product; near vertical they are tested point by point.
constexpr double kSteepSlope = 1e6;
// A segment and an edge this nearly parallel (sine of the angle) may be
// taken for parallel lines; short of that, the error of their crossing
// along the lines is covered by the windows of its ends.
constexpr double kNearlyParallel = 1e-12;

}  // namespace

bool ProfileEdgeRuns::CrossesAt(const BuildingEdgeIndex::Edge& edge, int64_t n) const {
    const double d = static_cast<double>(n);
    const double bx = x0_ + d * cos_;
    const double by = y0_ + d * sin_;
    return Crosses(MakeSegment(ax_, ay_, bx, by), ax_, edge);
}

void ProfileEdgeRuns::AddSpan(int64_t from, int64_t to, int32_t edge, State state) {
    if (from < to && state != State::off) spans_.push_back({from, to, edge, state});
}

void ProfileEdgeRuns::Build(const BuildingEdgeIndex& index, double ax, double ay, double x0,
                            double y0, double cosPhi, double sinPhi, int64_t count) {
    index_ = &index;
    ax_ = ax;
    ay_ = ay;
    x0_ = x0;
    y0_ = y0;
    cos_ = cosPhi;
    sin_ = sinPhi;
    count_ = std::max<int64_t>(count, 0);
    spans_.clear();
    pieces_.clear();
    tests_.clear();
    const std::vector<BuildingEdgeIndex::Edge>& edges = index.Edges();

    double scale = std::max({std::fabs(ax), std::fabs(ay), std::fabs(x0), std::fabs(y0)});
    for (const BuildingEdgeIndex::Edge& e : edges)
        scale = std::max({scale, std::fabs(e.from.x), std::fabs(e.from.y), std::fabs(e.to.x),
                          std::fabs(e.to.y)});
    scale += static_cast<double>(count_);
    const double roundoff = 64 * kEpsilon * scale;
    tolerance_ = 2e-3 + kSteepSlope * roundoff;

    // Where the segments are (nearly) vertical: their crossings are exact
    // when every point there lies exactly above the source, except with
    // steep edges; otherwise every edge is tested there.
    const double px = x0 - ax, py = y0 - ay;
    const double reachOfStart = std::hypot(px, py);
    Window vertical =
        Near(px, cosPhi, reachOfStart / kSteepSlope + roundoff, 1 / kSteepSlope, count_);
    bool steepOnly = false;
    const auto xAt = [&](int64_t n) { return x0 + static_cast<double>(n) * cosPhi; };
    const auto yAt = [&](int64_t n) { return y0 + static_cast<double>(n) * sinPhi; };
    // The crossing's x is sound however steep the segment: only an edge
    // reaching across the segments' x there can be met.
    double verticalLeft = 0, verticalRight = -1;
    if (!vertical.Empty()) {
        steepOnly = xAt(vertical.lo) == ax && xAt(vertical.hi) == ax;
        verticalLeft = std::min({ax, xAt(vertical.lo), xAt(vertical.hi)}) - tolerance_;
        verticalRight = std::max({ax, xAt(vertical.lo), xAt(vertical.hi)}) + tolerance_;
    }
    // Every segment exactly vertical or exactly level (the coordinates only
    // grow or shrink with n): an edge of the same direction is never
    // crossed, however near.
    const bool allVertical = count_ > 0 && xAt(0) == ax && xAt(count_ - 1) == ax;
    const bool allLevel = count_ > 0 && yAt(0) == ay && yAt(count_ - 1) == ay;
    const bool testAll = scale > kLargestScale || !std::isfinite(scale);

    std::vector<Window> windows;
    // Every segment lies in the triangle of the source and the profile's two
    // ends (a line when they are in one): an edge wholly outside one of its
    // sides, by more than the tolerance, is never crossed.
    const double cx = px + static_cast<double>(count_ - 1) * cosPhi;
    const double cy = py + static_cast<double>(count_ - 1) * sinPhi;
    const double margin = 2 * tolerance_;
    struct Side {
        double x0, y0, ux, uy;  // a point and the unit direction; inside on the left
    };
    std::vector<Side> sides;
    {
        const double bc = std::hypot(cx - px, cy - py);
        const double area = Cross(px, py, cx, cy);  // twice the triangle's, signed
        if (!testAll && bc > 0 && std::fabs(area) > margin * bc) {
            const double turn = area > 0 ? 1 : -1;
            const double corners[3][2] = {{0, 0}, {px, py}, {cx, cy}};
            for (int k = 0; k < 3; ++k) {
                const double* from = corners[k];
                const double* to = corners[(k + 1) % 3];
                const double length = std::hypot(to[0] - from[0], to[1] - from[1]);
                sides.push_back({from[0], from[1], turn * (to[0] - from[0]) / length,
                                 turn * (to[1] - from[1]) / length});
            }
        } else if (!testAll && bc > 0) {
            // The source on the profile's line: both sides of that line, and
            // the two ends of the stretch that holds all three points.
            const double ux = (cx - px) / bc, uy = (cy - py) / bc;
            const double along[3] = {-(px * ux + py * uy), 0, bc};
            const double lo = std::min({along[0], along[1], along[2]});
            const double hi = std::max({along[0], along[1], along[2]});
            sides.push_back({px, py, ux, uy});
            sides.push_back({px, py, -ux, -uy});
            sides.push_back({px + lo * ux, py + lo * uy, uy, -ux});
            sides.push_back({px + hi * ux, py + hi * uy, -uy, ux});
        }
    }
    const auto outside = [&](const BuildingEdgeIndex::Edge& edge) {
        const double qx0 = edge.from.x - ax, qy0 = edge.from.y - ay;
        const double qx1 = edge.to.x - ax, qy1 = edge.to.y - ay;
        for (const Side& side : sides)
            if (Cross(side.ux, side.uy, qx0 - side.x0, qy0 - side.y0) < -margin &&
                Cross(side.ux, side.uy, qx1 - side.x0, qy1 - side.y0) < -margin)
                return true;
        return false;
    };

    for (size_t k = 0; k < edges.size(); ++k) {
        const BuildingEdgeIndex::Edge& edge = edges[k];
        const int32_t e = static_cast<int32_t>(k);
        if (outside(edge)) continue;
        // Points nearer to the source than the edge's box are never crossed:
        // the segment's box lies within its length of the source.
        const double ddx = std::max({edge.xmin - ax, 0.0, ax - edge.xmax});
        const double ddy = std::max({edge.ymin - ay, 0.0, ay - edge.ymax});
        const double reach = std::sqrt(ddx * ddx + ddy * ddy) - 1;
        Window unreachable{1, 0};
        if (reach > 0) {
            // |p + n d|^2 < reach^2, d of length about 1.
            const double dd = cosPhi * cosPhi + sinPhi * sinPhi;
            const double pd = px * cosPhi + py * sinPhi;
            const double pp = px * px + py * py;
            const double disc = pd * pd - dd * (pp - reach * reach);
            if (disc > 0) {
                const double root = std::sqrt(disc);
                const double n1 = (-pd - root) / dd, n2 = (-pd + root) / dd;
                const double lo = std::max(std::ceil(n1) + 1, 0.0);
                const double hi = std::min(std::floor(n2) - 1, static_cast<double>(count_ - 1));
                if (lo <= hi) unreachable = {static_cast<int64_t>(lo), static_cast<int64_t>(hi)};
            }
        }

        windows.clear();
        const double qx0 = edge.from.x - ax, qy0 = edge.from.y - ay;
        const double qx1 = edge.to.x - ax, qy1 = edge.to.y - ay;
        const double ux = qx1 - qx0, uy = qy1 - qy0;
        const double length = std::hypot(ux, uy);
        const double t = tolerance_;
        bool everywhere = testAll || !(length > 1e-6);
        if (!everywhere) {
            const double vx = ux / length, vy = uy / length;
            // The source on the edge's line: the crossing may lie at the
            // source itself for every point.
            if (std::fabs(Cross(qx0, qy0, vx, vy)) <= t) everywhere = true;
            // The point on the edge's line: the crossing at the point.
            windows.push_back(Near(Cross(vx, vy, px - qx0, py - qy0), Cross(vx, vy, cosPhi, sinPhi),
                                   t, 0, count_));
            // The segment through a corner: the crossing at the edge's end.
            for (const auto& [qx, qy] : {std::pair{qx0, qy0}, std::pair{qx1, qy1}}) {
                const double q = std::hypot(qx, qy);
                windows.push_back(Near(Cross(px, py, qx, qy), Cross(cosPhi, sinPhi, qx, qy),
                                       t * reachOfStart + 4 * roundoff * q, t, count_));
            }
            // The segment parallel to the edge.
            const bool parallelNever = (allVertical && edge.line.vertical) ||
                                       (allLevel && !edge.line.vertical && edge.line.slope == 0);
            if (!parallelNever)
                windows.push_back(Near(Cross(px, py, vx, vy), Cross(cosPhi, sinPhi, vx, vy),
                                       kNearlyParallel * reachOfStart + roundoff, kNearlyParallel,
                                       count_));
            const bool steep = !edge.line.vertical && std::fabs(edge.line.slope) > 1e4;
            if (!vertical.Empty() && edge.xmax >= verticalLeft && edge.xmin <= verticalRight &&
                (!steepOnly || steep))
                windows.push_back(vertical);
        }
        if (everywhere) {
            windows.clear();
            windows.push_back({0, count_ - 1});
        }

        // Tested inside the windows, one test for each stretch between them;
        // nothing where the edge is out of reach.
        std::sort(windows.begin(), windows.end(),
                  [](const Window& a, const Window& b) { return a.lo < b.lo; });
        int64_t at = 0;
        const auto take = [&](int64_t from, int64_t to, bool window) {
            // [from, to) minus the unreachable points
            const auto piece = [&](int64_t lo, int64_t hi) {
                if (lo >= hi) return;
                if (window) {
                    AddSpan(lo, hi, e, State::exact);
                } else {
                    AddSpan(lo, hi, e,
                            CrossesAt(edge, lo + (hi - lo) / 2) ? State::on : State::off);
                }
            };
            if (unreachable.Empty()) {
                piece(from, to);
            } else {
                piece(from, std::min(to, unreachable.lo));
                piece(std::max(from, unreachable.hi + 1), to);
            }
        };
        for (const Window& w : windows) {
            if (w.Empty() || w.hi < at) continue;
            if (w.lo > at) take(at, w.lo, false);
            take(std::max(at, w.lo), w.hi + 1, true);
            at = w.hi + 1;
        }
        if (at < count_) take(at, count_, false);
    }

    // The spans swept in order of their points: one piece wherever the
    // crossed edges change.
    struct Event {
        int64_t at;
        int32_t edge;
        State state;  // from here on
    };
    std::vector<Event> events;
    events.reserve(spans_.size() * 2);
    for (const Span& s : spans_) {
        events.push_back({s.from, s.edge, s.state});
        events.push_back({s.to, s.edge, State::off});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.at != b.at ? a.at < b.at : a.state == State::off && b.state != State::off;
    });
    state_.assign(edges.size(), State::off);
    active_.clear();
    size_t next = 0;
    int64_t at = 0;
    while (at < count_) {
        for (; next < events.size() && events[next].at <= at; ++next) {
            const Event& ev = events[next];
            const auto pos = std::lower_bound(active_.begin(), active_.end(), ev.edge);
            const bool present = pos != active_.end() && *pos == ev.edge;
            if (ev.state == State::off) {
                if (present) active_.erase(pos);
            } else if (!present) {
                active_.insert(pos, ev.edge);
            }
            state_[static_cast<size_t>(ev.edge)] = ev.state;
        }
        Piece piece{at, 0, static_cast<int32_t>(tests_.size()),
                    static_cast<int32_t>(tests_.size())};
        bool exact = false;
        for (int32_t e : active_) exact = exact || state_[static_cast<size_t>(e)] == State::exact;
        if (exact) {
            for (int32_t e : active_)
                tests_.push_back({e, state_[static_cast<size_t>(e)] == State::exact});
            piece.last = static_cast<int32_t>(tests_.size());
        } else {
            for (int32_t e : active_) piece.sum += edges[static_cast<size_t>(e)].height;
        }
        pieces_.push_back(piece);
        at = next < events.size() ? std::min(events[next].at, count_) : count_;
    }
}

bool ProfileEdgeRuns::Sums(int64_t from, int n, const double* x, const double* y,
                           double* sums) const {
    if (pieces_.empty() || n <= 0) return false;
    // The first piece that reaches into the range.
    size_t first = static_cast<size_t>(
        std::upper_bound(pieces_.begin(), pieces_.end(), from,
                         [](int64_t v, const Piece& piece) { return v < piece.start; }) -
        pieces_.begin());
    first = first > 0 ? first - 1 : 0;
    const int64_t end = from + n;
    // Nothing crossed in the whole range: the common case.
    bool anything = false;
    for (size_t q = first; q < pieces_.size() && pieces_[q].start < end; ++q)
        anything = anything || pieces_[q].sum != 0 || pieces_[q].first != pieces_[q].last;
    if (!anything) return false;

    // The sums piece by piece, the edges of a tested piece point by point.
    const std::vector<BuildingEdgeIndex::Edge>& edges = index_->Edges();
    for (size_t q = first; q < pieces_.size() && pieces_[q].start < end; ++q) {
        const Piece& piece = pieces_[q];
        const int64_t lo = std::max(from, piece.start);
        const int64_t hi = q + 1 < pieces_.size() ? std::min(end, pieces_[q + 1].start) : end;
        if (piece.first == piece.last) {
            std::fill(sums + (lo - from), sums + (hi - from), piece.sum);
            continue;
        }
        for (int64_t j = lo; j < hi; ++j) {
            const int i = static_cast<int>(j - from);
            const Segment seg = MakeSegment(ax_, ay_, x[i], y[i]);
            double sum = 0;
            for (int32_t k = piece.first; k < piece.last; ++k) {
                const Test& t = tests_[static_cast<size_t>(k)];
                const BuildingEdgeIndex::Edge& edge = edges[static_cast<size_t>(t.edge)];
                if (!t.exact || Crosses(seg, ax_, edge)) sum += edge.height;
            }
            sums[i] = sum;
        }
    }
    return true;
}
