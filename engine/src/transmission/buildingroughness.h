// The building term of the surface roughness between a source and a
// receptor: 10 times the summed heights of the building edges that the
// segment between them crosses, divided by the segment's length.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "run/records.h"

// Crossing tolerance of the edge test (m).
constexpr double kCrossingTolerance = 1e-4;

// The building term of the segment from a to b whose crossed edges' heights
// add up to sum: 10 sum / |a - b|, 0 when nothing was crossed or the segment
// has no length.
double RoughnessTerm(double sum, double ax, double ay, double bx, double by);

// The edges of every building in one flat table, in building order and
// edge order, each with its corner box widened by the crossing tolerance,
// and one box per building to pass over the buildings that a segment
// cannot reach. Built once per transmission call from Buildings (whose
// edges PrepareBuilding has set).
class BuildingEdgeIndex {
public:
    BuildingEdgeIndex() = default;
    // Reads Buildings[0..LastBuildingIndex].
    void Build();
    bool Empty() const { return buildings_.empty(); }
    // BuildingRoughness of the segment a-b (a the source, b the receptor),
    // every edge tested in turn.
    double Roughness(double ax, double ay, double bx, double by) const;

    struct Edge {
        BuildingEdge line;
        double xmin, xmax, ymin, ymax;  // corner box, widened
        double height;                  // of its building
        CornerPoint from, to;           // its corners
    };
    const std::vector<Edge>& Edges() const { return edges_; }

private:
    struct Building {
        double xmin, xmax, ymin, ymax;  // box of its edges, widened
        size_t firstEdge, edgeCount;
    };
    std::vector<Edge> edges_;
    std::vector<Building> buildings_;
};

// The edges as seen from one source point: for every direction, the edges
// that a segment from the source in that direction can cross, in table
// order, and how near each comes. A receptor then tests only the few edges
// of its direction that lie within its distance, with the same edge test
// as BuildingEdgeIndex::Roughness and the same order of summing, so the
// result is the same number.
//
// Directions are binned by the "diamond angle" of (dx, dy), a cheap
// monotone stand-in for atan2. An edge goes into every bin its widened box
// covers, with a margin far wider than any rounding of the crossing point;
// an edge that passes within 1 cm of the source point goes into every bin.
class SourceEdgeFan {
public:
    // Built for source point (ax, ay); reuses its storage.
    void Build(const BuildingEdgeIndex& index, double ax, double ay);
    // The same value as index.Roughness(ax, ay, bx, by).
    double Roughness(double bx, double by) const;

    // Directions are binned into kBins by the diamond angle p of (dx, dy)
    // in [0, 4): bin floor(p kBins / 4). A receptor may also be placed in
    // the bin next to its own when p lies on the border (a rounding apart):
    // every edge's bins reach far beyond its directions.
    static constexpr int kBins = 4096;
    static int Bin(double dx, double dy);
    bool BinEmpty(int bin) const {
        return start_[static_cast<size_t>(bin)] == start_[static_cast<size_t>(bin) + 1];
    }
    // The roughness term of the receptor (bx, by), not the source point, in
    // bin `bin`.
    double RoughnessIn(int bin, double bx, double by) const;

private:
    const BuildingEdgeIndex* index_ = nullptr;
    double ax_ = 0, ay_ = 0;
    std::vector<int32_t> start_;            // kBins + 1 offsets into items_
    std::vector<int32_t> items_;            // edge numbers, ascending in each bin
    std::vector<double> reach_;             // per edge: (distance from the source - 1 mm)^2
    std::vector<std::array<int, 4>> runs_;  // per edge: two runs of bins, first..last
    std::vector<int32_t> fill_;             // building storage
};

// The building terms of the points of a downwind profile seen from one
// source point a (the profile's own start, or an element of a split source
// beside it). Point n lies at (x0 + n cosPhi, y0 + n sinPhi). As n grows,
// the segment from a to the point sweeps over each edge once, so the edge
// is crossed over one run of points, and the sum of crossed heights is a
// step function of n. The runs are found once per source and profile; the
// edge test itself is made for a point only where rounding could decide it
// (near the ends of a run, or where the geometry is nearly degenerate), so
// every term is the number BuildingEdgeIndex::Roughness gives.
class ProfileEdgeRuns {
public:
    // Reuses its storage.
    void Build(const BuildingEdgeIndex& index, double ax, double ay, double x0, double y0,
               double cosPhi, double sinPhi, int64_t count);
    // The sums of crossed heights of points [from, from + n) at (x[i],
    // y[i]), which must be the points as above, into sums[i]; false (nothing
    // written) when no point of the range crosses an edge. The term is then
    // RoughnessTerm of the sum.
    bool Sums(int64_t from, int n, const double* x, const double* y, double* sums) const;

private:
    enum class State : uint8_t { off, on, exact };
    // How one edge meets the points [from, to).
    struct Span {
        int64_t from, to;
        int32_t edge;
        State state;
    };
    // Points [start, next start) share their crossed edges: a fixed sum, or
    // the edges tests_[first, last) in table order, summed point by point.
    struct Piece {
        int64_t start;
        double sum;
        int32_t first, last;
    };
    struct Test {
        int32_t edge;
        bool exact;  // tested per point; otherwise always crossed
    };
    void EdgeSpans(int32_t e, const BuildingEdgeIndex::Edge& edge);
    bool CrossesAt(const BuildingEdgeIndex::Edge& edge, int64_t n) const;
    void AddSpan(int64_t from, int64_t to, int32_t edge, State state);

    const BuildingEdgeIndex* index_ = nullptr;
    double ax_ = 0, ay_ = 0, x0_ = 0, y0_ = 0, cos_ = 1, sin_ = 0;
    int64_t count_ = 0;
    double tolerance_ = 0;  // distances this close may go either way (m)
    std::vector<Span> spans_;
    std::vector<Piece> pieces_;
    std::vector<Test> tests_;
    std::vector<State> state_;  // building storage
    std::vector<int32_t> active_;
};
