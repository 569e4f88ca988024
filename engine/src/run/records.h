// Plain records of one engine run: sources, receptors, pollutant slots,
// meteorological situations and buildings. They carry no behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/largetable.h"
#include "run/runmodes.h"

constexpr int kMaxPollutants = 20;    // slots 1..20
constexpr int kMaxAreaCorners = 100;  // area source: 3..100 corners
constexpr int kMaxBuildingCorners = 100;
constexpr int kMaxImpactCases = 16;     // MetCases rows 1..16, hataster[1..16]
constexpr int kProfileLength = 100001;  // 0..100000 m at 1 m steps
constexpr int kMaxPolygon = 100;
constexpr int kWindClasses = 9;
constexpr int kStabilityClasses = 6;
constexpr int kSectors = 16;

struct CornerPoint {
    double x = 0;
    double y = 0;
};

// y = slope * x + intercept, or the vertical line at x.
struct BuildingEdge {
    double slope = 0;
    double intercept = 0;
    bool vertical = false;
    double x = 0;
};

struct ImpactCase {
    double irany = 0;  // transport direction, mathematical angle
    double tav = 0;    // impact distance (m)
    double cgmax = 0;
    double cav = 0;
    double cga = 0;
    double cgb = 0;
    double cgc = 0;
    int cdist = 0;  // distance (m) where condition "C" is met
};

// The impact cases of a source, hataster[0..16]. Room is taken only when a
// case is written, so that the elements of split sources, which never have
// one, stay small; a case never written reads as an empty one.
class ImpactCases {
public:
    ImpactCases() = default;
    ImpactCases(const ImpactCases& other)
        : cases_(other.cases_ ? std::make_unique<Cases>(*other.cases_) : nullptr) {}
    ImpactCases& operator=(const ImpactCases& other) {
        if (this != &other)
            cases_ = other.cases_ ? std::make_unique<Cases>(*other.cases_) : nullptr;
        return *this;
    }
    ImpactCases(ImpactCases&&) noexcept = default;
    ImpactCases& operator=(ImpactCases&&) noexcept = default;

    ImpactCase& operator[](size_t k) {
        if (!cases_) cases_ = std::make_unique<Cases>();
        return (*cases_)[k];
    }
    const ImpactCase& operator[](size_t k) const {
        static const ImpactCase none{};
        return cases_ ? (*cases_)[k] : none;
    }

private:
    using Cases = std::array<ImpactCase, kMaxImpactCases + 1>;
    std::unique_ptr<Cases> cases_;
};

// One source of the input file or one element of a split area/wall source.
struct forras {
    std::string id;
    SourceKind tipus = SourceKind::None;
    double EOVx = 0, EOVy = 0;
    double EOVx1 = 0, EOVy1 = 0, EOVx2 = 0, EOVy2 = 0;
    double crosswind_szelesseg = 0;
    double ter_xmin = 0, ter_x_ymax = 0, ter_x_ymin = 0, ter_ymax = 0, ter_ymin = 0;
    double H = 0;
    double Q = 0;
    double Ts = 0;
    double d = 0;
    double A = 0;
    double H_eff = 0;  // a wall source holds its vertical size here until split
    double v = 0;
    double Qh = 0;
    int tsz12 = 0;
    int ta12 = 0;
    std::string tuzelo;
    int hatastav = 0;
    int hatasirany = 0;
    int vedotav = 0;
    double cgmax = 0;
    double cga = 0;
    double cgb = 0;
    double cgc = 0;
    double cav = 0;
    double atl_szelseb = 0;
    double emisszio = 0;
    double szigz0 = 0;
    double szigy0 = 0;
    std::array<double, kMaxPollutants + 1> e{};  // e[1..20]
    int szulo_sorsz = 0;
    double alfa = 0;
    int uzemora = 0;
    double m = 0;
    int sarokszam = 0;
    // sarok[1..sarokszam], sarok[sarokszam + 1] repeats sarok[1]; sized on use
    // (at most kMaxAreaCorners + 2 entries) so that elements stay small.
    std::vector<CornerPoint> sarok;
    int elemszam = 0;
    bool utolsoe = false;
    int elsoesorsz = 0;
    double cgtolimit = 0;
    ImpactCases hataster;  // [1..16]
};

// Bytes that one element of a split source takes in a table: its record
// and its corners (room for eight).
inline constexpr double kElementRecordBytes = sizeof(forras) + 8 * sizeof(CornerPoint);

struct receptor {
    std::string id;
    double x = 0, y = 0, z = 0;
    double konc = 0;
    bool aban = false;
    double szgmy = 0, szgmz = 0;
};

struct szennyezo {
    std::string nev;
    double hattersz = 0;
    double korny_hatert = 0;
};

struct hatmetadat {
    double elirany = 0;
    double szelsebes = 0;
    double szelmag = 0;
    double stabertek = 0;
    double khom = 0;
    double erdesseg = 0;
    std::string dombzat;
};

struct akadaly {
    std::string id;
    int sarokszam = 0;
    std::array<CornerPoint, kMaxBuildingCorners + 1> sarokpont{};  // [0..sarokszam]
    std::array<BuildingEdge, kMaxBuildingCorners + 1> oldal{};     // [1..sarokszam]
    double magassag = 0;
    // Bounding box of the corners, filled when the edges are prepared.
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

using TForrasArray = std::vector<forras>;
using TReceptorArray = std::vector<receptor, LargeTableAllocator<receptor>>;

// Position of the last backup; 64 bytes on disk (see backup.h).
struct TBackupIndex {
    int32_t level = 0;
    int32_t source = 0;
    int32_t sector = 0;
    int32_t stability = 0;
    int32_t windclass = 0;
    std::string digest;  // at most 40 characters
};
