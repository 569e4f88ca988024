// Fuzz target: the workbench's reading of the grid maximum file (".mxc")
// for the automatic contour levels, through to the gnuplot script. The
// first byte gives the number of contour lines (the page's field allows
// 1 to 30); the rest is the file. An error with a message for the error
// box is a normal end; the levels must be numbers.
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "contouringscript.h"
#include "numformat.h"
#include "scratch.h"
#include "workbencherror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int n = 1 + data[0] % 30;
    const QString path =
        QString::fromStdString(WriteScratchFile("fuzz_NO2_oras.mxc", data + 1, size - 1));
    const QString base = QString::fromStdString(ScratchFolder() + "/fuzz_NO2_oras");
    SetDecimalSeparator(u'.');
    try {
        const TContourLevels levels = AutoContourLevels(ReadGridMaximum(path), n);
        if (!std::isfinite(levels.start) || !std::isfinite(levels.step) ||
            !std::isfinite(levels.last))
            Finding("contour levels not finite");
        ContourScript(base, base, levels);
    } catch (const TWorkbenchError& e) {
        if (e.Message().isEmpty()) Finding("an error without a message");
    }
    return 0;
}
