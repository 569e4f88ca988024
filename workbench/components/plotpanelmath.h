// Arithmetic of the plot panel that does not touch a drawing surface:
// rounding, grid stepping, label texts, range fitting and segment clipping.
#pragma once

#include <QChar>
#include <QString>

namespace plotmath {

// Largest magnitude accepted for a world value; beyond it a range can no
// longer be widened by one unit and pixel arithmetic loses all meaning.
inline constexpr double kWorldLimit = 1e15;

// Most grid lines drawn along one axis; a denser grid is thinned by tens.
inline constexpr int kMaxGridLines = 1000;

// Rounds to the nearest integer, halves to the even neighbour.
double RoundEven(double v);

// Pixel coordinate: RoundEven clamped so that it always fits an int and
// stays far outside any real surface when the value is off the picture.
int Pix(double v);

// Brings a world value into [-kWorldLimit, kWorldLimit].
double ClampWorld(double v);

// The stored form of a mark interval: 0 and non-finite values become 1,
// negative ones their magnitude.
double SanitiseInterval(double interval);

// The step actually used for grid lines and labels between lo and hi: the
// interval, made coarser by tens until at most kMaxGridLines fit.
double DrawableStep(double lo, double hi, double interval);

// First grid value of an axis starting at lo.
double GridStart(double lo, double step);

// Calls f(value) for each grid value from GridStart up to hi; the loop
// stops once a value exceeds hi * 1.000001 (the first value is always
// visited) and never runs more than kMaxGridLines + 2 times.
template <class F>
void ForEachGridValue(double lo, double hi, double interval, F f) {
    const double step = DrawableStep(lo, hi, interval);
    const double first = GridStart(lo, step);
    for (int k = 0; k <= kMaxGridLines + 1; ++k) {
        const double v = first + k * step;
        f(v);
        if (v > hi * 1.000001) break;
    }
}

// Text of an axis label: no decimals from 100 up, then up to one, two or
// three decimals below 100, 10 and 1 (negative values take three);
// trailing zeros are dropped.
QString LabelText(double v, QChar decimalSeparator);

// Mark interval fitted to an axis range (positive and finite).
double AutoInterval(double range);

// Opens an empty or inverted range (all fitted values equal): hi becomes
// lo plus a thousandth of |lo| (plus 1 when lo is 0), or lo moves down by
// that much at the top of the world range. Afterwards lo < hi.
void OpenRange(double& lo, double& hi);

// Clips the segment (x0,y0)-(x1,y1) to the box [left,right] x [top,bottom].
// Returns false when nothing of it lies inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top,
                 double right, double bottom);

}  // namespace plotmath
