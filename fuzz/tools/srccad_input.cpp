// Fuzz target: srccad's reading of the sources of an input file (its
// bytes decoded as srccad decodes them). A rejected source line (exit
// code 1 naming the line) is a normal end; the shapes that were read must
// be drawable.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convertererror.h"
#include "inputsources.h"
#include "scratch.h"
#include "utf8.h"
#include "windows1250.h"

namespace {

std::size_t PointsOfKind(TSourceKind kind, std::size_t given) {
    switch (kind) {
        case TSourceKind::Pont:
            return 1;
        case TSourceKind::Felulet:
        case TSourceKind::Vonal:
            return 2;
        case TSourceKind::Terulet:
            return given >= 3 ? given : 3;
    }
    return 0;
}

void CheckShape(const TSourceShape& s) {
    if (s.points.size() != PointsOfKind(s.kind, s.points.size()))
        Finding("source with the wrong number of points");
    for (const TPoint2& p : s.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) Finding("source point not finite");
    if (!std::isfinite(s.height)) Finding("source height not finite");
    if (!IsValidUtf8(s.id)) Finding("source id not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        for (const TSourceShape& s : ReadInputSources(DecodeUtf8OrWindows1250(bytes)))
            CheckShape(s);
    } catch (const TConverterError& e) {
        if (e.ExitCode() != kExitRejected) Finding("undocumented exit code");
        if (std::string_view(e.what()).empty()) Finding("an error without a message");
    }
    return 0;
}
