#pragma once
// The contour levels and the gnuplot script of a contouring. gnuplot reads
// the engine's concentration grid (base + ".dat") and writes the contour
// table (base + ".ktr"); the levels come from the grid maximum (".mxc") or
// from the user's start and step.
#include <QString>

// Start and step are single precision; the last level is the start plus n - 1
// steps, each taken as written with three decimals, so that n levels come
// out.
struct TContourLevels {
    float start = 0;
    float step = 0;
    double last = 0;
};

// n lines spread evenly below the maximum: start = step = maximum / (n + 1).
TContourLevels AutoContourLevels(double maximum, int n);
// The user's start and step, given in ng/m3 when ng is set (the grid is in
// µg/m3, so they are divided by 1000 then).
TContourLevels ManualContourLevels(int minkonc, int lepeskoz, bool ng, int n);

// The step written with three decimals is 0 (a grid maximum of 0 or one too
// small for n levels): there are no levels to draw.
bool NothingToContour(const TContourLevels& levels);

// "%3.3f" with the workbench's decimal separator.
QString ContourNumber(double value);

// The grid maximum: the first line of the maximum file as a number. Throws
// (with the message for the box) when the file cannot be read or that line
// is no number.
double ReadGridMaximum(const QString& mxcPath);

// "Kontúrozás:  mag.=<height>m  vonalszám=<n> kezdőkonc.=<start> konc.lépésköz=<step>"
QString ContourSummaryLine(const QString& height, int n, const TContourLevels& levels);

// The 13 lines of the script, each ended by CR LF: the title is the file
// name of the run name, double-quoted with backslash, double quote,
// backquote and control characters escaped (gnuplot would run a backquoted
// text there); the table and grid paths are base + ".ktr" and base + ".dat"
// in single quotes (a single quote in them doubled), which gnuplot takes
// literally, or double-quoted and escaped when they hold a control
// character. The levels line ends with the bound just above the last level.
// A relative base is made absolute, so that no path can read as one of
// gnuplot's special names.
QString ContourScript(const QString& futnev, const QString& base, const TContourLevels& levels);
