#pragma once
// Contour tables as isocad reads them: the table that gnuplot writes for the
// contouring ("# Contour n, label: v" headers, data lines "x y z", an empty
// line after every piece of a contour line) and the engine's impact-area
// outline in the same layout (a "# hatasterulet" line near its top, one block
// of vertices per source, z = 0). Lines may end with LF or CR LF.
#include <string>
#include <string_view>
#include <vector>

#include "dxfwriter.h"

struct TContourLine {
    std::string levelText;  // the z field of its first vertex as written
    double level = 0;
    std::vector<TPoint2> vertices;
    bool closed = false;  // its last vertex repeated the first and was dropped
};

struct TContourTable {
    bool impactArea = false;  // the engine's impact-area outline
    std::vector<TContourLine> lines;
    int levelCount = 0;  // distinct level texts
    std::size_t vertexCount = 0;
};

// Reads a table; a data line that is not two or three numbers (optionally
// followed by a one-letter point flag) is an error (exit 1) naming the line.
// Pieces of fewer than two vertices are left out.
TContourTable ReadContourTable(std::string_view text);
