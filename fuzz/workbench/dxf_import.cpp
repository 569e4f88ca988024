// Fuzz target: the DXF import of the workbench. The file is opened and its
// layers listed as the import dialog does; then each listed layer (at most
// two) and the layer "0" is converted once per interpretation. An error
// with a message for the error box is a normal end; the source lines that
// come out must be whole lines the editor can take.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "dxfimportlayers.h"
#include "dxfimportreader.h"
#include "dxfimportsources.h"
#include "scratch.h"
#include "workbencherror.h"

namespace {

void CheckConversion(const TDxfConversion& c) {
    if (c.text.isEmpty() != (c.lines == 0)) Finding("source text and line count disagree");
    if (!c.text.isEmpty() && !c.text.endsWith(QStringLiteral("\r\n")))
        Finding("last source line unended");
    const QStringList lines = c.text.split(QStringLiteral("\r\n"));
    if (lines.size() - 1 != c.lines) Finding("source line count differs from the text");
    for (qsizetype k = 0; k + 1 < lines.size(); ++k) {
        const QString& line = lines[k];
        if (line.contains(u'\r') || line.contains(u'\n'))
            Finding("a line end inside a source line");
        if (!line.startsWith(u"POF") && !line.startsWith(u"VFF") && !line.startsWith(u"VOF"))
            Finding("source line without its keyword");
    }
}

// Reopens the file and converts one layer.
void ConvertOne(const QString& path, const QString& layer, TDxfInterpretation kind) {
    TDxfFile file;
    file.Open(path);
    if (!ReadStandardStart(file)) return;
    ScanLayers(file);
    TDxfSourceOptions options;
    options.layer = layer;
    options.interpretation = kind;
    options.height = QStringLiteral("12.5");
    options.diameter = QStringLiteral("0.8");
    CheckConversion(ConvertLayer(file, options));
}

void Import(const QString& path) {
    QStringList layers;
    {
        TDxfFile file;
        file.Open(path);
        if (!ReadStandardStart(file)) return;
        layers = ScanLayers(file);
    }
    layers = layers.mid(0, 2);
    layers << QStringLiteral("0");
    for (const QString& layer : layers)
        for (TDxfInterpretation kind :
             {TDxfInterpretation::Pontforras, TDxfInterpretation::TeruletiForras,
              TDxfInterpretation::Vonalforras})
            ConvertOne(path, layer, kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = QString::fromStdString(WriteScratchFile("fuzz.dxf", data, size));
    try {
        Import(path);
    } catch (const TWorkbenchError& e) {
        if (e.Message().isEmpty()) Finding("an import error without a message");
    }
    return 0;
}
