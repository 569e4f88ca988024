// Side-of-edge test and the winding rule shared by area sources,
// buildings and the impact-area outlines.
#include "prepare/preparation.h"

double EdgeCross(const CornerPoint& a, const CornerPoint& b, const CornerPoint& p) {
    return (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
}

int WindingNumber(const CornerPoint* ring, int count, const CornerPoint& p) {
    int wn = 0;
    for (int k = 0; k < count; ++k) {
        const CornerPoint& a = ring[k];
        const CornerPoint& b = k + 1 < count ? ring[k + 1] : ring[0];
        if (a.y <= p.y) {
            if (b.y > p.y && EdgeCross(a, b, p) > 0) ++wn;
        } else if (b.y <= p.y && EdgeCross(a, b, p) < 0) {
            --wn;
        }
    }
    return wn;
}
