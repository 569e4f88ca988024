// Placeholder until the preparation steps are built; delete this file then.
#include <string>

#include "preparation.h"

void PrepareBuilding(int) {}
void PrepareSource(int) {}
void AreaCentroid(int) {}
double CrosswindExtent(int, double) { return 0; }
double EdgeCross(const CornerPoint& a, const CornerPoint& b, const CornerPoint& p) {
    return (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
}
bool InsideBuilding(const CornerPoint&) { return false; }
