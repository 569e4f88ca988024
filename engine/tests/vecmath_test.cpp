// The engine's own exponential and logarithm against the C library, and
// the kernels at every vector width giving the same bits.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "transmission/annual.h"
#include "prepare/preparation.h"
#include "run/runstate.h"
#include "transmission/shortterm_kernel.h"
#include "transmission/vecmath.h"

namespace {

using D = vecmath::Lanes<2>::D;

// Both helpers fill a two-lane vector with one value and read lane 0, so scalar checks go through
// the vector code.
double ExpOne(double v) { return vecmath::Exp(vecmath::Splat<D>(v))[0]; }
double LogOne(double x) { return vecmath::Log(vecmath::Splat<D>(x))[0]; }

// Distance in units in the last place (of the library's result).
double Ulps(double got, double want) {
    if (got == want) return 0;
    // The unit is measured at |want| towards infinity, so for want 1.0 it is 2^-52, and a got of 1
    // + 2^-52 scores 1. The equality test above also covers equal infinities.
    const double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
    return std::fabs(got - want) / ulp;
}

TEST(VectorMath, ExpAndLogStayWithinAUnitOfTheLibrary) {
    // A fixed seed makes every run draw the same arguments.
    std::mt19937_64 random(7);
    // The wide range runs from where exp results become subnormal up to just below the overflow
    // threshold of about 709.78.
    std::uniform_real_distribution<double> wide(-745, 709.7), narrow(-1, 1), spread(-700, 700);
    double worstExp = 0, worstLog = 0;
    for (int k = 0; k < 200000; ++k) {
        // Odd k draws from the wide range and even k from the narrow one, 100000 each.
        const double v = k % 2 ? wide(random) : narrow(random);
        const double want = std::exp(v);
        // Subnormal results: the same value to the last bit of the subnormal.
        if (want < std::numeric_limits<double>::min())
            ASSERT_LE(std::fabs(ExpOne(v) - want), std::numeric_limits<double>::denorm_min()) << v;
        else
            worstExp = std::max(worstExp, Ulps(ExpOne(v), want));
        // Log arguments cover magnitudes from about e^-700 to e^700, plus values in [0.5, 1.5]
        // around 1, where the result is near zero.
        const double x = k % 2 ? std::exp(spread(random)) : 1 + narrow(random) / 2;
        worstLog = std::max(worstLog, Ulps(LogOne(x), std::log(x)));
    }
    EXPECT_LE(worstExp, 1.0);
    EXPECT_LE(worstLog, 1.0);
    EXPECT_EQ(ExpOne(0), 1.0);
    EXPECT_EQ(LogOne(1), 0.0);
    // 5e-320 is below the smallest normal double.
    EXPECT_EQ(LogOne(5e-320), std::log(5e-320));  // subnormal argument
}

TEST(VectorMath, EdgesGiveTheLibrarysValuesAndFlags) {
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(ExpOne(-745.3), 0.0);
    EXPECT_EQ(ExpOne(-1e300), 0.0);
    EXPECT_EQ(ExpOne(-INFINITY), 0.0);
    // Underflow to zero may raise the underflow or inexact flags, which are not tested, but never
    // division by zero, invalid or overflow.
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
    // 710 is past the overflow threshold.
    EXPECT_EQ(ExpOne(710), INFINITY);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    std::feclearexcept(FE_ALL_EXCEPT);
    // log 0 gives -infinity and raises division by zero; a negative argument gives NaN with the
    // invalid flag.
    EXPECT_EQ(LogOne(0), -INFINITY);
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_TRUE(std::isnan(LogOne(-2)));
    EXPECT_TRUE(std::fetestexcept(FE_INVALID));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(LogOne(INFINITY), INFINITY);
}

// Width 2 is always tested and is the first, so it becomes the reference. Widths 4 and 8 are added
// only when the CPU reports AVX2 or AVX-512F, and __builtin_cpu_init must run before
// __builtin_cpu_supports.
std::vector<int> Widths() {
    std::vector<int> widths{2};
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) widths.push_back(4);
    if (__builtin_cpu_supports("avx512f")) widths.push_back(8);
    return widths;
}

// A block of receptors all around a stack and a road, with and without
// buildings, minute factor and decay: every width, the same bits.
TEST(VectorMath, ShortTermKernelIsTheSameAtEveryWidth) {
    // Clears global run state so buildings from other tests do not leak into the building index.
    ResetRunState();
    forras point;
    point.id = "K1";
    point.tipus = SourceKind::Point;
    point.EOVx = 100;
    point.EOVy = -40;
    point.H_eff = 35;
    point.atl_szelseb = 2.6;
    point.emisszio = 120;
    point.szigz0 = 1.5;
    point.tsz12 = 43200;
    point.ta12 = 61200;
    forras road = point;
    road.tipus = SourceKind::Line;
    road.H_eff = 1;
    road.alfa = 63;
    road.ter_ymin = -80;
    road.ter_ymax = 120;
    road.ter_x_ymax = 35;
    akadaly house;
    house.sarokszam = 4;
    house.sarokpont[0] = {0, 0};
    house.sarokpont[1] = {30, 0};
    house.sarokpont[2] = {30, 20};
    house.sarokpont[3] = {0, 20};
    // The corner list repeats the first corner after the four counted ones, closing the outline.
    house.sarokpont[4] = {0, 0};
    house.magassag = 12;
    TheRun.Buildings.push_back(house);
    TheRun.LastBuildingIndex = 0;
    // The building is prepared before the edge index is built from TheRun.Buildings.
    PrepareBuilding(0);
    BuildingEdgeIndex buildings;
    buildings.Build();
    for (bool minute : {false, true}) {
        ShortTermSettings set;
        set.cosT = std::cos(0.7);
        set.sinT = std::sin(0.7);
        set.p = 0.27;
        set.roughness = 0.3;
        set.level = 2;
        set.minuteMode = minute;
        set.minutes = 10;
        for (const forras* s : {&point, &road}) {
            KernelBlock first;
            std::mt19937 random(3);
            std::uniform_real_distribution<double> around(-3000, 3000);
            // The block is three short of full, so it does not end on a full block.
            first.count = kKernelBlock - 3;
            for (int k = 0; k < first.count; ++k) {
                first.x[k] = around(random);
                first.y[k] = around(random);
                // Heights cycle through 0, 1 and 2, and every fifth receptor gets building term
                // 0.5.
                first.z[k] = k % 3;
                first.building[k] = k % 5 ? 0 : 0.5;
            }
            for (bool withBuildings : {false, true}) {
                // With buildings the block's building terms give z0.
                set.buildings = withBuildings ? &buildings : nullptr;
                const SourceKernel kernel(*s, set);
                // Padding and heights are computed once on the source block, so every width starts
                // from identical inputs.
                kernel.PadFrom(first, first.count);
                kernel.Heights(first);
                std::vector<double> reference;
                for (int width : Widths()) {
                    ForceKernelLanes(width);
                    // Each width works on its own copy, so one evaluation cannot feed the next.
                    KernelBlock b = first;
                    kernel.Evaluate(b);
                    // Concentration, sy and sz are concatenated and compared with memcmp. This
                    // compares bits, so 0 against -0, or different NaN payloads, count as
                    // differences, which == would miss.
                    std::vector<double> out(b.c, b.c + b.count);
                    out.insert(out.end(), b.sy, b.sy + b.count);
                    out.insert(out.end(), b.sz, b.sz + b.count);
                    if (reference.empty())
                        reference = out;
                    else
                        EXPECT_EQ(
                            std::memcmp(out.data(), reference.data(), out.size() * sizeof(double)),
                            0)
                            << "width " << width;
                }
                ForceKernelLanes(0);
            }
        }
    }
}

// The annual means of a stack and an area element at a few hundred points:
// every width, the same bits.
TEST(VectorMath, AnnualTransmissionIsTheSameAtEveryWidth) {
    ResetRunState();
    TheRun.Pollutants[1].nev = "SO2";  // with decay
    TheRun.PollutantCount = 1;
    TheRun.SelectedPollutant = 1;
    TheRun.Roughness = 0.3;
    TheRun.Terrain = "sik";
    TheRun.CurrentLevel = 2;
    // A class is empty when l + m + n is a multiple of 4 and has frequency 0.2 otherwise; for
    // example, (1, 1, 2) is empty. This mixes empty and weighted classes.
    for (int l = 1; l <= kWindClasses; ++l)
        for (int m = 1; m <= kStabilityClasses; ++m)
            for (int n = 1; n <= kSectors; ++n)
                TheRun.AnnualMetTable[l][m][n] = (l + m + n) % 4 == 0 ? 0 : 0.2;
    forras stack;
    stack.id = "K1";
    stack.tipus = SourceKind::Point;
    stack.H = 30;
    stack.d = 0.8;
    stack.Q = 18000;
    stack.Ts = 140;
    stack.emisszio = 50;
    std::vector<double> reference;
    for (int width : Widths()) {
        ForceKernelLanes(width);
        // Sources and receptors are rebuilt for each width because TransmissionAnnual writes its
        // results into them.
        TForrasArray sources{stack};
        TReceptorArray receptors(300);
        for (size_t k = 0; k < receptors.size(); ++k) {
            // The receptors lie on a line from (-2000, 1500) at k = 0 to (1976.7, -1400.3) at k =
            // 299.
            receptors[k].x = -2000 + 13.3 * static_cast<double>(k);
            receptors[k].y = 1500 - 9.7 * static_cast<double>(k);
        }
        TransmissionAnnual(sources, receptors, true);
        std::vector<double> konc;
        for (const receptor& r : receptors) konc.push_back(r.konc);
        if (reference.empty())
            reference = konc;
        else
            EXPECT_EQ(std::memcmp(konc.data(), reference.data(), konc.size() * sizeof(double)), 0)
                << "width " << width;
    }
    ForceKernelLanes(0);
    double sum = 0;
    // A positive sum shows the widths did not merely agree on all-zero output.
    for (double v : reference) sum += v;
    EXPECT_GT(sum, 0);
}

}  // namespace
