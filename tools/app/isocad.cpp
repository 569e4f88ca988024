// isocad: draws a contour table, or the engine's impact-area outline that
// has the same layout, as a DXF drawing beside it (the table's name with
// ".dxf" in place of ".ktr"). Every piece of a contour line becomes a
// polyline at the level's elevation on the level's layer ("KONTUR_" and the
// level); the outlines of the impact areas go to the layer "HATASTERULET".
// A piece that returns to its start is a closed polyline.
//
//   isocad <contour table>
//
// Exit code 0 when the drawing was written; 1 when the arguments or the
// table were rejected (also a table without any line); 3 when a file could
// not be read or written.
#include <iterator>
#include <set>
#include <string>

#include "consoleout.h"
#include "contourtable.h"
#include "convertererror.h"
#include "convertermain.h"
#include "dxfwriter.h"

namespace {

const std::string kImpactLayer = "HATASTERULET";

// Colours of the levels in turn (AutoCAD's index colours, no white).
constexpr int kLevelColours[] = {1, 2, 3, 4, 5, 6, 30, 140, 200, 8};

std::string DrawContours(const std::string& tableBytes) {
    const TContourTable table = ReadContourTable(tableBytes);
    if (table.lines.empty())
        throw TConverterError(kExitRejected, "HIBA: A kontúrfájlban nincs egyetlen vonal sem!");

    TDxfWriter dxf;
    std::set<std::string> levelLayers;
    for (const TContourLine& line : table.lines) {
        std::string layer = kImpactLayer;
        double elevation = 0;
        if (table.impactArea) {
            dxf.AddLayer(layer, 1);
        } else {
            layer = TDxfWriter::LayerName("KONTUR_" + line.levelText);
            // Each new level takes the next colour.
            if (levelLayers.insert(layer).second)
                dxf.AddLayer(layer,
                             kLevelColours[(levelLayers.size() - 1) % std::size(kLevelColours)]);
            elevation = line.level;
        }
        dxf.AddPolyline(layer, line.vertices, line.closed, elevation);
    }
    if (table.impactArea)
        ConsoleLine("Hatásterület körvonalak: " + std::to_string(table.lines.size()) + " db, " +
                    std::to_string(table.vertexCount) + " pont");
    else
        ConsoleLine("Kontúrvonalak: " + std::to_string(table.lines.size()) + " db, " +
                    std::to_string(table.levelCount) + " szint, " +
                    std::to_string(table.vertexCount) + " pont");
    return dxf.Text();
}

}  // namespace

int main(int argc, char** argv) {
    return ConverterMain(argc, argv,
                         {.program = "isocad",
                          .argumentName = "kontúrfájl",
                          .title = "isocad: kontúrfájl DXF rajzba",
                          .inputLabel = "Kontúrfájl: ",
                          .draw = DrawContours});
}
