/*
 * Computes a line source's signed angle to the transport direction and the crosswind extent of its
 * two ends in the wind frame, measured from the midpoint. ShadowDistance later reads ter_ymin,
 * ter_ymax and ter_x_ymax from here.
 */
#include "prepare/linewindframe.h"

#include <cmath>
#include <numbers>

#include "prepare/preparation.h"

void SetLineWindFrame(forras& line, double direction, double zeroReplacement) {
    double alfa =
        std::atan2(line.EOVy2 - line.EOVy1, line.EOVx2 - line.EOVx1) * 180 / std::numbers::pi -
        direction;
    // Directions beyond one turn (sector directions reach -427) must not
    // slip past the test for a line parallel to the wind.
    alfa = std::fmod(alfa, 360.0);
    // fmod keeps the sign of alfa, so a result in (-360, -180] needs one more turn: -190 becomes
    // 170.
    if (alfa <= -180) alfa += 360;
    if (alfa > 180) alfa -= 360;
    if (alfa == 0 || alfa == 180) alfa = zeroReplacement;
    line.alfa = alfa;

    const WindFrame frame(direction);
    const double d1 = frame.Along(line.EOVx1 - line.EOVx, line.EOVy1 - line.EOVy);
    const double c1 = frame.Cross(line.EOVx1 - line.EOVx, line.EOVy1 - line.EOVy);
    const double d2 = frame.Along(line.EOVx2 - line.EOVx, line.EOVy2 - line.EOVy);
    const double c2 = frame.Cross(line.EOVx2 - line.EOVx, line.EOVy2 - line.EOVy);
    line.ter_ymin = line.ter_ymax = c1;
    line.ter_x_ymin = line.ter_x_ymax = line.ter_xmin = d1;
    // Both ends start at end 1, so end 2 replaces only the minimum or only the maximum; ter_xmin
    // keeps end 1's offset.
    if (c2 < line.ter_ymin) {
        line.ter_ymin = c2;
        line.ter_x_ymin = d2;
    } else if (c2 > line.ter_ymax) {
        line.ter_ymax = c2;
        line.ter_x_ymax = d2;
    }
}
