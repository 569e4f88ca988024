// The building edges seen from a source, binned by direction: for every
// receptor the same roughness term as testing every edge in turn.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "transmission/buildingroughness.h"
#include "prepare/preparation.h"
#include "run/records.h"
#include "run/runstate.h"
#include "transmission/shortterm_kernel.h"

namespace {

class BuildingIndex : public ::testing::Test {
protected:
    void SetUp() override { ResetRunState(); }

    static void AddBuilding(const std::vector<CornerPoint>& corners, double height) {
        akadaly b;
        b.id = "E" + std::to_string(TheRun.Buildings.size() + 1);
        b.sarokszam = static_cast<int>(corners.size());
        for (size_t k = 0; k < corners.size(); ++k) b.sarokpont[k] = corners[k];
        b.sarokpont[corners.size()] = corners[0];
        b.magassag = height;
        TheRun.Buildings.push_back(b);
        TheRun.LastBuildingIndex = static_cast<int>(TheRun.Buildings.size()) - 1;
        PrepareBuilding(TheRun.LastBuildingIndex);
    }

    // A 30 m stack at (ax, ay), as the kernels take it.
    static forras Stack(double ax, double ay) {
        forras stack;
        stack.tipus = SourceKind::Point;
        stack.EOVx = ax;
        stack.EOVy = ay;
        stack.H_eff = 30;
        stack.atl_szelseb = 3;
        stack.emisszio = 1;
        return stack;
    }

    // Rectangles of 5 to 60 m, turned at random, within half of the
    // site's width of EOV 650000 / 240000.
    static void AddRandomBuildings(std::mt19937_64& random, int count, double half) {
        std::uniform_real_distribution<double> site(-half, half), size(5, 60),
            turn(0, 6.283185307179586);
        for (int b = 0; b < count; ++b) {
            const double cx = 650000 + site(random), cy = 240000 + site(random);
            const double w = size(random), h = size(random), a = turn(random);
            std::vector<CornerPoint> corners;
            for (const auto& [u, v] : {std::pair{-w, -h}, {w, -h}, {w, h}, {-w, h}})
                corners.push_back({cx + u / 2 * std::cos(a) - v / 2 * std::sin(a),
                                   cy + u / 2 * std::sin(a) + v / 2 * std::cos(a)});
            AddBuilding(corners, 5 + b % 7);
        }
    }

    // Every receptor against the edge-by-edge sum, bit for bit: one by one,
    // and block by block as the short-term kernel takes them (the receptors
    // downwind of a stack, or all of them when the roughness may be 0).
    static int Compare(const BuildingEdgeIndex& index, SourceEdgeFan& fan, double ax, double ay,
                       const std::vector<CornerPoint>& receptors) {
        fan.Build(index, ax, ay);
        int crossed = 0;
        for (const CornerPoint& b : receptors) {
            const double want = index.Roughness(ax, ay, b.x, b.y);
            const double got = fan.Roughness(b.x, b.y);
            EXPECT_EQ(got, want) << "source " << ax << "," << ay << " receptor " << b.x << ","
                                 << b.y;
            if (want != 0) ++crossed;
        }
        const forras stack = Stack(ax, ay);
        for (double roughness : {0.3, 0.0}) {
            ShortTermSettings set;
            set.cosT = std::cos(0.4);
            set.sinT = std::sin(0.4);
            set.p = 0.27;
            set.roughness = roughness;
            set.buildings = &index;
            const SourceKernel kernel(stack, set);
            for (size_t k0 = 0; k0 < receptors.size(); k0 += kKernelBlock) {
                KernelBlock block;
                bool open[kKernelBlock];
                block.count =
                    static_cast<int>(std::min<size_t>(kKernelBlock, receptors.size() - k0));
                for (int i = 0; i < block.count; ++i) {
                    block.x[i] = receptors[k0 + static_cast<size_t>(i)].x;
                    block.y[i] = receptors[k0 + static_cast<size_t>(i)].y;
                    block.z[i] = 0;
                    block.building[i] = 0;
                    open[i] = true;
                }
                kernel.PadFrom(block, block.count);
                kernel.BuildingTerms(block, open, fan);
                for (int i = 0; i < block.count; ++i) {
                    const double bx = block.x[i], by = block.y[i];
                    const double want =
                        kernel.NeedsBuildingTerm(bx, by) ? index.Roughness(ax, ay, bx, by) : 0;
                    EXPECT_EQ(block.building[i], want) << "block, receptor " << bx << "," << by;
                }
            }
        }
        return crossed;
    }

    // Every point of the profile from (x0, y0) in direction angle (degrees),
    // seen from source (ax, ay), against the edge-by-edge sum, bit for bit,
    // in blocks of uneven size. Returns the points with a term.
    // Then whole blocks as the kernel takes them, the term only where a
    // stack at (ax, ay) blowing along the profile needs one.
    static int CompareProfile(const BuildingEdgeIndex& index, ProfileEdgeRuns& runs, double ax,
                              double ay, double x0, double y0, double angle, int64_t count) {
        const double cosPhi = std::cos(angle * 3.141592653589793 / 180);
        const double sinPhi = std::sin(angle * 3.141592653589793 / 180);
        runs.Build(index, ax, ay, x0, y0, cosPhi, sinPhi, count);
        int crossed = 0, mismatches = 0;
        double x[300], y[300], sum[300];
        for (int64_t from = 0, step = 1; from < count; from += step, step = step * 7 % 293 + 1) {
            const int n = static_cast<int>(std::min<int64_t>(step, count - from));
            for (int i = 0; i < n; ++i) {
                const double d = static_cast<double>(from + i);
                x[i] = x0 + d * cosPhi;
                y[i] = y0 + d * sinPhi;
            }
            const bool any = runs.Sums(from, n, x, y, sum);
            for (int i = 0; i < n; ++i) {
                const double want = index.Roughness(ax, ay, x[i], y[i]);
                const double got = any ? RoughnessTerm(sum[i], ax, ay, x[i], y[i]) : 0.0;
                if (want != 0) ++crossed;
                if (got != want && ++mismatches <= 5)
                    ADD_FAILURE() << "source " << ax << "," << ay << " profile from " << x0 << ","
                                  << y0 << " at " << angle << " deg, point " << from + i << ": "
                                  << got << " instead of " << want;
            }
        }
        const forras stack = Stack(ax, ay);
        ShortTermSettings set;
        set.cosT = cosPhi;
        set.sinT = sinPhi;
        set.p = 0.27;
        set.roughness = 0.3;
        set.buildings = &index;
        const SourceKernel kernel(stack, set);
        for (int64_t j0 = 0; j0 < count; j0 += kKernelBlock) {
            KernelBlock b;
            b.count = static_cast<int>(std::min<int64_t>(kKernelBlock, count - j0));
            for (int i = 0; i < b.count; ++i) {
                const double d = static_cast<double>(j0 + i);
                b.x[i] = x0 + d * cosPhi;
                b.y[i] = y0 + d * sinPhi;
                b.z[i] = 0;
                b.building[i] = 0;
            }
            kernel.PadFrom(b, b.count);
            kernel.BuildingTermsAlong(b, runs, j0);
            for (int i = 0; i < b.count; ++i) {
                const double want = kernel.NeedsBuildingTerm(b.x[i], b.y[i])
                                        ? index.Roughness(ax, ay, b.x[i], b.y[i])
                                        : 0.0;
                if (b.building[i] != want && ++mismatches <= 5)
                    ADD_FAILURE() << "block term, source " << ax << "," << ay << " point " << j0 + i
                                  << ": " << b.building[i] << " instead of " << want;
            }
        }
        return crossed;
    }
};

// Sources inside, on the edges and corners of, just beside and far from a
// few buildings (one with a vertical edge and a slanted roof line), and
// receptors on a fine grid, on the building corners, on the rays through
// them and exactly on the source.
TEST_F(BuildingIndex, SameSumAsEveryEdgeForAnySourceAndReceptor) {
    AddBuilding({{0, 0}, {40, 0}, {40, 30}, {0, 30}}, 12);
    AddBuilding({{100, 50}, {130, 65}, {115, 95}, {90, 80}, {95, 60}}, 20);
    AddBuilding({{-60, -40}, {-60, -10}, {-30, -5}, {-35, -45}}, 8);
    AddBuilding({{200.25, -100.5}, {260.75, -100.5}, {260.75, -60.125}}, 15);
    BuildingEdgeIndex index;
    index.Build();
    SourceEdgeFan fan;

    std::vector<CornerPoint> receptors;
    for (double x = -300; x <= 400; x += 7.5)
        for (double y = -250; y <= 300; y += 7.5) receptors.push_back({x, y});
    for (const akadaly& b : TheRun.Buildings)
        for (int k = 0; k < b.sarokszam; ++k) {
            const CornerPoint c = b.sarokpont[static_cast<size_t>(k)];
            receptors.push_back(c);
            receptors.push_back({c.x + 1e-5, c.y - 1e-5});
            receptors.push_back({c.x * 3 - 17, c.y * 3 + 11});
        }
    receptors.push_back({1e5, 2e4});
    receptors.push_back({-7e4, -9e4});

    const std::vector<CornerPoint> sources = {
        {20, 15},    {0, 0},    {40, 15},   {40.00005, 15}, {40.0002, 15}, {-0.00005, -0.00005},
        {110, 70},   {130, 65}, {-45, -25}, {230, -90},     {260.75, -80}, {-200, 180},
        {500, -300}, {65, 40},  {100, 50},  {99.99999, 50}};
    int crossed = 0;
    for (const CornerPoint& a : sources) {
        std::vector<CornerPoint> withSource = receptors;
        withSource.push_back(a);
        // The rays from the source through every corner, beyond it.
        for (const akadaly& b : TheRun.Buildings)
            for (int k = 0; k < b.sarokszam; ++k) {
                const CornerPoint c = b.sarokpont[static_cast<size_t>(k)];
                withSource.push_back({a.x + (c.x - a.x) * 2.5, a.y + (c.y - a.y) * 2.5});
            }
        crossed += Compare(index, fan, a.x, a.y, withSource);
    }
    EXPECT_GT(crossed, 1000);  // the buildings are really met
}

// The crossing tolerance lets a segment count an edge that it meets a
// fraction of a millimetre behind the source, outside the edge's box.
TEST_F(BuildingIndex, EdgeMetJustBehindTheSourceStillCounts) {
    AddBuilding({{0, 0}, {10, 10}, {0, 10}}, 9);
    BuildingEdgeIndex index;
    index.Build();
    SourceEdgeFan fan;
    const double ax = 10.00012, ay = 10.00004;  // 2e-5 m east of the slanted edge's box
    ASSERT_GT(index.Roughness(ax, ay, 30, ay), 0);
    EXPECT_EQ(Compare(index, fan, ax, ay, {{30, ay}, {ax, 500}, {-40, ay}, {400, -3}}), 3);
}

// Random buildings and segments in EOV coordinates, where rounding is
// coarsest: the same sum bit for bit.
TEST_F(BuildingIndex, SameSumWithRandomBuildingsAtEovCoordinates) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> site(-800, 800);
    const double x0 = 650000, y0 = 240000;
    AddRandomBuildings(random, 40, 800);
    BuildingEdgeIndex index;
    index.Build();
    SourceEdgeFan fan;
    std::vector<CornerPoint> receptors;
    for (double x = -2000; x <= 2000; x += 37) {
        for (double y = -2000; y <= 2000; y += 41) receptors.push_back({x0 + x, y0 + y});
    }
    int crossed = 0;
    for (int s = 0; s < 12; ++s) {
        // Sources on building corners and in the open.
        const CornerPoint a = s % 3 == 0 ? TheRun.Buildings[static_cast<size_t>(s)].sarokpont[1]
                                         : CornerPoint{x0 + site(random), y0 + site(random)};
        crossed += Compare(index, fan, a.x, a.y, receptors);
    }
    EXPECT_GT(crossed, 1000);
}

// The building terms along profiles, found as runs of points per edge,
// against the edge-by-edge sum: profiles from a stack (the profile's own
// start) and from elements beside, on and just off its line, in the
// compass directions (exactly along the axes too), towards building corners
// (the profile grazing them), along building edges, nearly north, and
// past steep, flat and degenerate edges; at small and at EOV coordinates.
TEST_F(BuildingIndex, ProfileTermsAreTheEdgeByEdgeSums) {
    for (const double base : {0.0, 650000.0}) {
        SCOPED_TRACE(base);
        TheRun.Buildings.clear();
        const double bx = base, by = base == 0 ? 0 : 240000;
        AddBuilding({{bx + 0, by + 0}, {bx + 40, by + 0}, {bx + 40, by + 30}, {bx + 0, by + 30}},
                    12);
        AddBuilding({{bx + 100, by + 50},
                     {bx + 130, by + 65},
                     {bx + 115, by + 95},
                     {bx + 90, by + 80},
                     {bx + 95, by + 60}},
                    20);
        AddBuilding({{bx - 60, by - 40}, {bx - 60, by - 10}, {bx - 30, by - 5}, {bx - 35, by - 45}},
                    8);
        // A steep edge, a flat one and a corner given twice.
        AddBuilding({{bx + 200, by - 100},
                     {bx + 200.000001, by + 100},
                     {bx + 260, by + 100},
                     {bx + 260, by + 100},
                     {bx + 260, by - 99.9999999}},
                    15);
        // An edge a hair off the diagonal, crossed by the profiles at -45 and 135 degrees.
        AddBuilding({{bx + 120, by - 100}, {bx + 180.0000000003, by - 160}, {bx + 190, by - 100}},
                    11);
        // Straight across the north and east axes from the stack at (20, 15).
        AddBuilding(
            {{bx + 15, by + 300}, {bx + 25, by + 300}, {bx + 25, by + 320}, {bx + 15, by + 320}},
            6);
        AddBuilding({{bx + 500, by + 15}, {bx + 520, by + 10}, {bx + 530, by + 20}}, 9);
        BuildingEdgeIndex index;
        index.Build();
        ProfileEdgeRuns runs;

        std::vector<double> angles;
        for (int k = 0; k < 16; ++k) angles.push_back(90 - k * 22.5);
        angles.push_back(0);
        angles.push_back(89.99999);
        angles.push_back(-90.0000001);
        angles.push_back(37.1);
        angles.push_back(-45);
        angles.push_back(135);
        const CornerPoint stack{bx + 20, by + 15};
        // Towards every corner, and along every edge of the first building.
        for (const akadaly& b : TheRun.Buildings)
            for (int k = 0; k < b.sarokszam; ++k) {
                const CornerPoint c = b.sarokpont[static_cast<size_t>(k)];
                angles.push_back(std::atan2(c.y - stack.y, c.x - stack.x) * 180 /
                                 3.141592653589793);
            }
        int crossed = 0;
        for (const double angle : angles) {
            SCOPED_TRACE(angle);
            crossed += CompareProfile(index, runs, stack.x, stack.y, stack.x, stack.y, angle, 1500);
            // Elements of a split source around the profile's start.
            // One a rounding step beside the start: nearly vertical segments
            // to the points of a profile to the north or south.
            const double ulp = std::nextafter(stack.x, 1e300) - stack.x;
            for (const auto& [ex, ey] : {std::pair{0.0, 0.0},
                                         {0.5, 0.0},
                                         {0.0, -7.5},
                                         {1e-5, 3.0},
                                         {-12.25, 4.75},
                                         {20.0, 0.0},
                                         {0.0, 0.00001},
                                         {ulp, 10.0},
                                         {ulp, -3.0}})
                crossed += CompareProfile(index, runs, stack.x + ex, stack.y + ey, stack.x, stack.y,
                                          angle, 700);
        }
        // Along the first building's south edge, from its corner and from beside it.
        crossed += CompareProfile(index, runs, bx, by, bx, by, 0, 400);
        crossed += CompareProfile(index, runs, bx - 5, by, bx - 5, by, 0, 400);
        crossed += CompareProfile(index, runs, bx + 40, by + 60, bx + 40, by + 60, -90, 400);
        crossed += CompareProfile(index, runs, bx + 3, by + 0.00005, bx - 5, by, 0, 400);
        EXPECT_GT(crossed, 10000);
    }
}

// Random buildings at EOV coordinates, profiles of random stacks and their
// elements in random directions: the same terms bit for bit.
TEST_F(BuildingIndex, ProfileTermsWithRandomBuildings) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> site(-900, 900), size(5, 60), turn(0, 360);
    const double x0 = 650000, y0 = 240000;
    AddRandomBuildings(random, 60, 900);
    BuildingEdgeIndex index;
    index.Build();
    ProfileEdgeRuns runs;
    int crossed = 0;
    for (int s = 0; s < 40; ++s) {
        const double sx = x0 + site(random), sy = y0 + site(random);
        const double angle = s % 4 == 0 ? 90 - 22.5 * (s % 16) : turn(random);
        crossed += CompareProfile(index, runs, sx, sy, sx, sy, angle, 2500);
        crossed += CompareProfile(index, runs, sx + size(random) - 30, sy + size(random) - 30, sx,
                                  sy, angle, 1200);
    }
    EXPECT_GT(crossed, 5000);
}

}  // namespace
