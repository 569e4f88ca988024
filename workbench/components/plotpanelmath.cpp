/*
 * Stateless arithmetic for the plot panel: rounding to pixels with clamping, choosing mark
 * intervals and grid steps, formatting labels, opening degenerate ranges and clipping segments to
 * a box with the parametric (Liang–Barsky) method.
 */
#include "plotpanelmath.h"

#include <algorithm>
#include <cmath>

namespace plotmath {

namespace {
constexpr double kPixLimit = 1e6;
}

double RoundEven(double v) { return std::nearbyint(v); }

int Pix(double v) {
    // NaN cannot be clamped, so it is sent to the far negative end, off any surface.
    if (std::isnan(v)) return -static_cast<int>(kPixLimit);
    return static_cast<int>(std::clamp(RoundEven(v), -kPixLimit, kPixLimit));
}

double ClampWorld(double v) { return std::clamp(v, -kWorldLimit, kWorldLimit); }

double SanitiseInterval(double interval) {
    if (!std::isfinite(interval) || interval == 0) return 1;
    return std::fabs(interval);
}

double DrawableStep(double lo, double hi, double interval) {
    double step = SanitiseInterval(interval);
    const double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span)) return step;
    // Each pass multiplies by ten, so even the smallest double needs only a
    // few hundred passes; the bound guards against anything else.
    for (int i = 0; i < 700 && span / step > kMaxGridLines; ++i) step *= 10;
    return step;
}

// The 0.4999 makes this a ceiling to the step grid: lo 2.3 with step 1 gives 3, lo -2.3 gives -2,
// and lo 2 stays 2.
double GridStart(double lo, double step) { return step * RoundEven(lo / step + 0.4999); }

QString LabelText(double v, QChar decimalSeparator) {
    int decimals = 0;
    if (v < 1)
        decimals = 3;
    else if (v < 10)
        decimals = 2;
    else if (v < 100)
        decimals = 1;
    QString s = QString::number(v, 'f', decimals);
    if (decimals > 0) {
        int end = s.size();
        while (end > 0 && s.at(end - 1) == u'0') --end;
        if (end > 0 && s.at(end - 1) == u'.') --end;
        s.truncate(end);
        s.replace(u'.', decimalSeparator);
    }
    // A tiny negative value such as -0.0001 prints as "-0.000", which is stripped to "-0".
    if (s == QLatin1String("-0")) s = QStringLiteral("0");
    return s;
}

// The range is scaled by tens into [10, 100], a tenth of it is rounded up, and the result is
// scaled back: range 2500 becomes 25 with f 0.01, 2.5 rounds up to 3, and the interval is 300.
double AutoInterval(double range) {
    if (!(range > 0) || !std::isfinite(range)) return 1;
    double r = range;
    double f = 1;
    while (r > 100) {
        r /= 10;
        f /= 10;
    }
    while (r < 10) {
        r *= 10;
        f *= 10;
    }
    return RoundEven(r / 10 + 0.4999) / f;
}

void OpenRange(double& lo, double& hi) {
    if (hi > lo) return;
    double delta = std::fabs(lo) * 0.001;
    // At lo 0 the thousandth is 0 and cannot open the range, so a whole unit is used.
    if (!(lo + delta > lo)) delta = 1;
    // At lo 1e15 the widened top would pass the limit, so the range becomes [1e15 - 1e12, 1e15].
    if (lo + delta <= kWorldLimit) {
        hi = lo + delta;
    } else {
        hi = lo;
        lo = hi - delta;
    }
}

bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double left, double top,
                 double right, double bottom) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    double t0 = 0;
    double t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - left, right - x0, y0 - top, bottom - y0};
    // Each edge gives p and q; where p is negative the segment enters through that edge and t0
    // rises, otherwise it leaves and t1 falls. A zero p means the segment runs parallel to the
    // edge, and it lies wholly outside when q is negative.
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    // The start is kept because x0 and y0 are overwritten before the far end is computed from it.
    const double ox = x0;
    const double oy = y0;
    x0 = ox + t0 * dx;
    y0 = oy + t0 * dy;
    x1 = ox + t1 * dx;
    y1 = oy + t1 * dy;
    return true;
}

}  // namespace plotmath
