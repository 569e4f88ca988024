// The building term of the surface roughness between a source and a
// receptor: 10 times the summed heights of the building edges that the
// segment between them crosses, divided by the segment's length.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records.h"

// Crossing tolerance of the edge test (m).
constexpr double kCrossingTolerance = 1e-4;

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
    std::vector<int32_t> start_;       // kBins + 1 offsets into items_
    std::vector<int32_t> items_;       // edge numbers, ascending in each bin
    std::vector<double> reach_;        // per edge: (distance from the source - 1 mm)^2
    std::vector<std::array<int, 4>> runs_;  // per edge: two runs of bins, first..last
    std::vector<int32_t> fill_;        // building storage
};
