// Preparing every source of the input file once before the calculation:
// emission rate, exponent of the daily factor, initial spreads and the
// wind-frame extent for the input's transport direction.
#include "prepare/preparation.h"

#include <cmath>
#include <string>

#include "base/errors.h"
#include "prepare/linewindframe.h"
#include "base/numtext.h"
#include "run/runstate.h"
#include "prepare/splitsources.h"
#include "base/textcodec.h"

namespace {

void PreparePoint(forras& s, double emission) {
    s.szigz0 = 0;
    s.szigy0 = 0;
    s.emisszio = s.Q / 3600 * emission;
    s.m = 0.45;
}

void PrepareLine(forras& s, double emission) {
    s.EOVx = (s.EOVx1 + s.EOVx2) / 2;
    s.EOVy = (s.EOVy1 + s.EOVy2) / 2;
    s.atl_szelseb = TheRun.WindSpeed;
    s.H_eff = s.H;
    s.szigz0 = s.H_eff;
    s.szigy0 = 0;
    s.m = 0.3;
    s.emisszio = emission;
    // A line along the wind would have no crosswind extent in the formulas.
    SetLineWindFrame(s, TheRun.WindDirection, 10);
}

}  // namespace

double SelectedEmission(int i) {
    const forras& s = TheRun.Sources[i];
    double e = s.e[TheRun.SelectedPollutant];
    if (TheRun.AveragingMode == Averaging::Annual && s.uzemora <= 8760) e *= s.uzemora / 8760.0;
    return e;
}

void PrepareSource(int i) {
    {
        forras& s = TheRun.Sources[i];
        const int stops = static_cast<int>((Utf8Length(s.id) + 7) / 8);
        if (stops > TheRun.TabStops) TheRun.TabStops = stops;
        if (s.tipus == SourceKind::Point)
            PreparePoint(s, SelectedEmission(i));
        else if (s.tipus == SourceKind::Line)
            PrepareLine(s, SelectedEmission(i));
    }
    // The splits append to Sources: no reference may be held across them.
    const SourceKind kind = TheRun.Sources[i].tipus;
    if (kind == SourceKind::Area)
        SplitAreaSource(i);
    else if (kind == SourceKind::Wall)
        SplitWallSource(i);
}

void AreaCentroid(int i) {
    forras& s = TheRun.Sources[i];
    s.EOVx = 0;
    s.EOVy = 0;
    for (int k = 1; k <= s.sarokszam; ++k) {
        s.EOVx += s.sarok[k].x;
        s.EOVy += s.sarok[k].y;
    }
    if (s.sarokszam == 0) Reject(s.id + "\t területi forrás sarokszám adata nem lehet 0!");
    s.EOVx /= s.sarokszam;
    s.EOVy /= s.sarokszam;
}

double CrosswindExtent(forras& s, const WindFrame& frame) {
    s.ter_xmin = s.ter_x_ymax = s.ter_x_ymin = s.ter_ymax = s.ter_ymin = 0;
    for (int k = 1; k <= s.sarokszam; ++k) {
        const double dx = s.sarok[k].x - s.EOVx;
        const double dy = s.sarok[k].y - s.EOVy;
        const double cross = frame.Cross(dx, dy);
        if (cross < s.ter_ymin) {
            s.ter_ymin = cross;
            s.ter_x_ymin = frame.Along(dx, dy);
        } else if (cross > s.ter_ymax) {
            s.ter_ymax = cross;
            s.ter_x_ymax = frame.Along(dx, dy);
        }
    }
    return s.ter_ymax - s.ter_ymin;
}

double CrosswindExtent(int i, double direction) {
    return CrosswindExtent(TheRun.Sources[i], WindFrame(direction));
}
