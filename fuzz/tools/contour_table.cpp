// Fuzz target: isocad's contour table reader (gnuplot's table or the
// engine's impact-area outline). A rejected table (exit code 1 with its
// message) is a normal end; the table that was read must hold what the
// converter draws from it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "contourtable.h"
#include "convertererror.h"
#include "scratch.h"

namespace {

void CheckTable(const TContourTable& table) {
    std::size_t vertices = 0;
    for (const TContourLine& line : table.lines) {
        if (line.vertices.size() < 2) Finding("a contour line of fewer than two vertices");
        if (!std::isfinite(line.level)) Finding("contour level not finite");
        for (const TPoint2& p : line.vertices)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) Finding("vertex not finite");
        vertices += line.vertices.size();
    }
    if (vertices != table.vertexCount) Finding("vertex count differs from the lines");
    if (table.levelCount < 0 || static_cast<std::size_t>(table.levelCount) > table.lines.size())
        Finding("level count out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        CheckTable(ReadContourTable(text));
    } catch (const TConverterError& e) {
        if (e.ExitCode() != kExitRejected && e.ExitCode() != kExitFileError)
            Finding("undocumented exit code");
        if (std::string_view(e.what()).empty()) Finding("an error without a message");
    }
    return 0;
}
