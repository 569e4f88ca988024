#pragma once
// The sources of an input file as srccad draws them: the point sources
// ("POF"), horizontal area sources ("VFF", a polygon), vertical surface
// sources ("FFF", a wall whose footprint is a segment) and line sources
// ("VOF"). Only the fields of the geometry and the release height are read;
// the rest of a source line (stack data, emissions) is the engine's to check.
#include <string>
#include <string_view>
#include <vector>

#include "dxfwriter.h"

enum class TSourceKind { Pont, Terulet, Felulet, Vonal };

struct TSourceShape {
    TSourceKind kind = TSourceKind::Pont;
    std::string id;               // UTF-8
    std::vector<TPoint2> points;  // 1 (pont), n corners (terület), 2 (felület, vonal)
    double height = 0;            // release height H (base height for a wall)
    int lineNumber = 0;
};

// The field splitter of input files: leading blanks, tabs and double quotes
// are skipped; the field ends before the next double quote when the rest
// holds one, else before the next blank or tab. rest keeps the delimiter.
std::string TakeToken(std::string& rest);

// A real with a decimal comma as input files write it; throws on any other
// text.
double InputReal(const std::string& field);
int InputInteger(const std::string& field);

// The sources of a decoded input text, in file order. A source line whose
// geometry cannot be read is an error (exit 1) that names the line.
std::vector<TSourceShape> ReadInputSources(std::string_view text);
