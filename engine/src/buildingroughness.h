// The building term of the surface roughness between a source and a
// receptor: 10 times the summed heights of the building edges that the
// segment between them crosses, divided by the segment's length.
#pragma once

#include <vector>

#include "records.h"

// The edges of every building in one flat table, each with its corner box
// widened by the crossing tolerance, and one box per building to pass over
// the buildings that a segment cannot reach. Built once per transmission
// call from Buildings (whose edges PrepareBuilding has set); the sum it
// gives is the same as testing every edge.
class BuildingEdgeIndex {
public:
    BuildingEdgeIndex() = default;
    // Reads Buildings[0..LastBuildingIndex].
    void Build();
    bool Empty() const { return buildings_.empty(); }
    // BuildingRoughness of the segment a-b (a the source, b the receptor).
    double Roughness(double ax, double ay, double bx, double by) const;

private:
    struct Edge {
        BuildingEdge line;
        double xmin, xmax, ymin, ymax;  // corner box, widened
    };
    struct Building {
        double xmin, xmax, ymin, ymax;  // box of its edges, widened
        double height;
        size_t firstEdge, edgeCount;
    };
    std::vector<Edge> edges_;
    std::vector<Building> buildings_;
};

// Crossing tolerance of the edge test (m).
constexpr double kCrossingTolerance = 1e-4;
