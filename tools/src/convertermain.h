#pragma once
// The frame every converter runs in: one argument, the input file; the
// drawing written beside it under the name the converter gives; console
// lines in a fixed order; every error reported on the console and turned
// into the exit code of its kind (see convertererror.h).
#include <string>

struct TConverter {
    std::string program;       // "srccad"
    std::string argumentName;  // as the usage line names the input
    std::string title;         // the first console line
    std::string inputLabel;    // before the input's file name
    std::string drawingNameEnd = ".dxf";
    // When set, the drawing begins with this mark and only a file that
    // carries it is replaced (drawingowner.h).
    std::string drawingMark = "";
    // The drawing of the input's bytes; it may write summary lines and
    // throws TConverterError for input it rejects.
    std::string (*draw)(const std::string& inputBytes) = nullptr;
};

// main() of a converter: 0 when the drawing was written, else the exit code
// of the error.
int ConverterMain(int argc, char** argv, const TConverter& converter);
