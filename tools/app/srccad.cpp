// srccad: draws the sources of an input file as a DXF drawing beside it,
// under a name of its own (the input's name with "_forrasok.dxf" in place of
// its extension): point sources as points, area sources as closed
// polylines, surface and line sources as polylines, each kind on a layer of
// its own and every source labelled with its identifier. The drawing
// carries srccad's mark, and a file of that name without the mark (a
// drawing of the user's) is never replaced.
//
//   srccad <input file>
//
// Exit code 0 when the drawing was written; 1 when the arguments or the
// source lines were rejected, or the name is taken by a file srccad did not
// write; 3 when a file could not be read or written.
#include <array>
#include <string>
#include <vector>

#include "consoleout.h"
#include "convertererror.h"
#include "convertermain.h"
#include "dxfwriter.h"
#include "inputsources.h"
#include "windows1250.h"

namespace {

struct TKindStyle {
    const char* layer;
    const char* name;  // as the console names the kind
    int colour;
};

// In the order of TSourceKind.
constexpr std::array<TKindStyle, 4> kKinds = {{
    {"FORRAS_PONT", "pont", 1},
    {"FORRAS_TERULET", "terület", 3},
    {"FORRAS_FELULET", "felület", 5},
    {"FORRAS_VONAL", "vonal", 6},
}};

// The ending of the drawing's name and the mark it begins with.
const std::string kDrawingNameEnd = "_forrasok.dxf";
const std::string kDrawingMark = "Plumora srccad: forrasok rajza";

// Labels stand this high in drawing units (metres).
constexpr double kLabelHeight = 5.0;

const TKindStyle& StyleOf(TSourceKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

void Draw(TDxfWriter& dxf, const TSourceShape& s) {
    const std::string layer = StyleOf(s.kind).layer;
    dxf.AddLayer(layer, StyleOf(s.kind).colour);
    switch (s.kind) {
        case TSourceKind::Pont:
            dxf.AddPoint(layer, s.points.front(), s.height);
            break;
        case TSourceKind::Terulet:
            dxf.AddPolyline(layer, s.points, true, s.height);
            break;
        case TSourceKind::Felulet:
        case TSourceKind::Vonal:
            dxf.AddPolyline(layer, s.points, false, s.height);
            break;
    }
    dxf.AddText(layer, s.points.front(), s.height, kLabelHeight, s.id);
}

std::string DrawSources(const std::string& inputBytes) {
    const std::vector<TSourceShape> sources = ReadInputSources(DecodeUtf8OrWindows1250(inputBytes));
    if (sources.empty())
        throw TConverterError(kExitRejected, "HIBA: A bemeneti fájlban nincs forrás!");

    std::array<int, 4> counts{};
    TDxfWriter dxf;
    dxf.SetComment(kDrawingMark);
    for (const TSourceShape& s : sources) {
        Draw(dxf, s);
        ++counts[static_cast<std::size_t>(s.kind)];
    }
    std::string summary = "Források: " + std::to_string(sources.size()) + " (";
    for (std::size_t k = 0; k < kKinds.size(); ++k)
        summary += std::string(k ? ", " : "") + kKinds[k].name + ": " + std::to_string(counts[k]);
    ConsoleLine(summary + ")");
    return dxf.Text();
}

}  // namespace

int main(int argc, char** argv) {
    return ConverterMain(argc, argv,
                         {.program = "srccad",
                          .argumentName = "bemeneti fájl",
                          .title = "srccad: források DXF rajzba",
                          .inputLabel = "Bemeneti fájl: ",
                          .drawingNameEnd = kDrawingNameEnd,
                          .drawingMark = kDrawingMark,
                          .draw = DrawSources});
}
