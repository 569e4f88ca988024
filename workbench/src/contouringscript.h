#pragma once
// The contour levels and the gnuplot script of a contouring. gnuplot reads
// the engine's concentration grid (base + ".dat") and writes the contour
// table (base + ".ktr"); the levels come from the grid maximum (".mxc") or
// from the user's start and step.
#include <QString>

// Start and step are single precision; the last level is computed from them
// in double precision.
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

// "%3.3f" with the workbench's decimal separator.
QString ContourNumber(double value);

// The grid maximum: the first line of the maximum file as a number. Throws
// (with the message for the box) when the file cannot be read or that line
// is no number.
double ReadGridMaximum(const QString& mxcPath);

// "Kontúrozás:  mag.=<height>m  vonalszám=<n> kezdőkonc.=<start> konc.lépésköz=<step>"
QString ContourSummaryLine(const QString& height, int n, const TContourLevels& levels);

// Empty when the run name and base can be written into a script; otherwise
// the reason. gnuplot runs the text of a backquote as a shell command, and a
// quote or a line end would let a file name close its string and go on as
// commands of its own, so names holding any of them are refused.
QString ContourNamesProblem(const QString& futnev, const QString& base);

// The 13 lines of the script, each ended by CR LF: the title is the file
// name of the run name (double-quoted, backslashes doubled), the table and
// grid paths are base + ".ktr" and base + ".dat" in single quotes (a single
// quote in them doubled, as gnuplot reads it back). A relative base is made
// absolute, so that no path can read as one of gnuplot's special names.
// Throws TWorkbenchError when ContourNamesProblem finds a reason.
QString ContourScript(const QString& futnev, const QString& base, const TContourLevels& levels);
