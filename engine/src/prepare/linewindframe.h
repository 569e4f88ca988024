// Geometry of a line source in the wind frame of a transport direction.
#pragma once

#include <cmath>

#include "run/records.h"

// Sets alfa (the line's angle to the transport direction, brought into
// (-180, 180]; exactly 0 or 180 becomes zeroReplacement) and the wind-frame
// extent ter_xmin, ter_x_ymax, ter_x_ymin, ter_ymax, ter_ymin of the line's
// two ends relative to its midpoint (EOVx, EOVy), for direction degrees.
void SetLineWindFrame(forras& line, double direction, double zeroReplacement);

// A receptor closer to a line than this (along the wind) counts as on it,
// and one this close beyond the line's ends across the wind as inside its
// shadow: the wind-frame coordinates carry the rounding of the national
// grid's large coordinates, which must not decide either. About 1e-9 of
// the line's length.
inline double OnLineTolerance(const forras& line) {
    const double dx = line.EOVx2 - line.EOVx1, dy = line.EOVy2 - line.EOVy1;
    return 1e-9 * std::sqrt(dx * dx + dy * dy);
}

// Transport distance of a receptor from a line whose wind-frame extent is
// [ymin, ymax] across the wind with its end xAtYmax along it (ter_ymin,
// ter_ymax, ter_x_ymax), the receptor lying x downwind and y crosswind of
// the midpoint. The line is y = s x in the wind frame with
// s = ymax / xAtYmax, so the wind carries the pollutant x' = x - y / s from
// the line to the receptor. Returns false outside the wind shadow (y
// outside [ymin, ymax], or x' < 0, each within the tolerance onLine; an x'
// within it is 0). A line exactly across the wind (xAtYmax = 0) and a line
// exactly along it or of no length (ymax = 0, whose shadow is only its own
// axis y = 0) give x' = x; nothing is ever divided by zero.
inline bool ShadowDistance(double ymin, double ymax, double xAtYmax, double onLine, double x,
                           double y, double& xp) {
    xp = x;
    if (y < ymin - onLine || y > ymax + onLine) return false;
    if (xAtYmax != 0 && ymax != 0) xp = x - y / (ymax / xAtYmax);
    if (std::fabs(xp) <= onLine) xp = 0;
    return xp >= 0;
}

// The same for the line's own frame fields.
inline bool LineTransportDistance(const forras& line, double x, double y, double& xp) {
    return ShadowDistance(line.ter_ymin, line.ter_ymax, line.ter_x_ymax, OnLineTolerance(line), x,
                          y, xp);
}
