// Geometry of a line source in the wind frame of a transport direction.
#pragma once

#include "run/records.h"

// Sets alfa (the line's angle to the transport direction, brought into
// (-180, 180]; exactly 0 or 180 becomes zeroReplacement) and the wind-frame
// extent ter_xmin, ter_x_ymax, ter_x_ymin, ter_ymax, ter_ymin of the line's
// two ends relative to its midpoint (EOVx, EOVy), for direction degrees.
void SetLineWindFrame(forras& line, double direction, double zeroReplacement);

// Transport distance of a receptor from the line, the receptor lying x
// downwind and y crosswind of the midpoint. The line is y = s x in the wind
// frame with s = ter_ymax / ter_x_ymax, so the wind carries the pollutant
// x' = x - y / s from the line to the receptor. Returns false outside the
// wind shadow (y outside [ter_ymin, ter_ymax], or x' < 0). A line exactly
// across the wind (ter_x_ymax = 0) and a line exactly along it or of no
// length (ter_ymax = 0, whose shadow is only its own axis y = 0) give
// x' = x; nothing is ever divided by zero.
inline bool LineTransportDistance(const forras& line, double x, double y, double& xp) {
    xp = x;
    if (y < line.ter_ymin || y > line.ter_ymax) return false;
    if (line.ter_x_ymax != 0 && line.ter_ymax != 0) xp = x - y / (line.ter_ymax / line.ter_x_ymax);
    return xp >= 0;
}
