/*
 * Runs one converter from its command line: it checks for one non-empty argument, derives the
 * drawing's path, reads the input, has the converter draw it and writes the result, either plainly
 * or under its mark. Any error thrown on that path becomes a console line and an exit code.
 */
#include "convertermain.h"

#include <exception>

#include "consoleout.h"
#include "convertererror.h"
#include "drawingfile.h"
#include "drawingowner.h"

namespace {

void Run(const std::string& inputPath, const TConverter& c) {
    // Computed before anything is read, so an input that would be overwritten is rejected first.
    const std::string drawingPath = DrawingPathFor(inputPath, c.drawingNameEnd);
    ConsoleLine(c.title);
    ConsoleLine(c.inputLabel + FileNameOf(inputPath));
    const std::string drawing = c.draw(ReadWholeFile(inputPath));
    ConsoleLine("DXF fájl írása: " + FileNameOf(drawingPath));
    if (c.drawingMark.empty())
        WriteWholeFile(drawingPath, drawing);
    else
        WriteMarkedDrawing(drawingPath, drawing, c.drawingMark, c.program);
    ConsoleLine("Kész: " + drawingPath);
}

}  // namespace

int ConverterMain(int argc, char** argv, const TConverter& converter) {
    try {
        if (argc != 2 || std::string(argv[1]).empty())
            throw TConverterError(kExitRejected, "HIBA: Használat: " + converter.program + " <" +
                                                     converter.argumentName + ">");
        Run(argv[1], converter);
        return 0;
    } catch (const TConverterError& e) {
        ErrorLine(e.what());
        return e.ExitCode();
    } catch (const std::exception& e) {
        ErrorLine(std::string("HIBA: ") + e.what());
        return kExitFileError;
    }
}
