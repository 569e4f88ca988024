#pragma once
// Source lines of the input file from the entities of one DXF layer: every
// POINT a point source (POF), every polyline (POLYLINE with its VERTEX
// entities, or LWPOLYLINE) one area source (VFF) or one line source (VOF)
// per segment. The entity's handle is the source's identifier; the values a
// drawing cannot supply are written as "???" (and 8760 operating hours for
// area and line sources), which the user fills in before running the engine.
//
// An entity whose groups cannot give a sound line (a coordinate missing or
// no number, an identifier that would split the line, an entity cut off by
// the end of the file) is left out and named in the result, so that no
// broken line reaches the editor.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class TDxfFile;

// The interpretation of the layer; the values are the items of the dialog's
// choice list.
enum class TDxfInterpretation { Pontforras = 0, TeruletiForras = 1, Vonalforras = 2 };

struct TDxfSourceOptions {
    QString layer;
    TDxfInterpretation interpretation = TDxfInterpretation::Pontforras;
    // The texts of the dialog's fields, written with their decimal points as
    // commas.
    QString height;    // release height H
    QString diameter;  // stack diameter d of point sources
};

struct TDxfConversion {
    QString text;            // the source lines, each ended by CR LF
    int lines = 0;           // number of source lines in text
    QStringList skipped;     // one entry per entity left out: its kind, id and why
    bool truncated = false;  // the file ended without its end group (0, "EOF")
    // The line of a control group (102) whose "{" was never closed and that
    // swallowed the rest of the file; 0 when there was none.
    qint64 unclosedGroupLine = 0;
    bool cancelled = false;  // the progress callback asked to stop
    // What the chosen layer holds: each entity kind with its count, in the
    // order first met, and how many of them came without a handle (group 5).
    QList<QPair<QString, int>> layerEntities;
    int withoutHandle = 0;
};

// Told now and then how far the reading has got (bytes of the file); false
// stops the conversion.
using TDxfProgress = std::function<bool(qint64 done, qint64 total)>;

// An area source with more corners than this is left out: the engine takes
// at most 100, and a line of this many would only choke the editor.
constexpr int kDxfMaxAreaCorners = 10000;

// The decimal points of a number text as commas, the input file's separator.
QString DxfNumberText(const QString& text);

// Reads the rest of the file (from the entities section on) and converts the
// chosen layer's entities.
TDxfConversion ConvertLayer(TDxfFile& file, const TDxfSourceOptions& options,
                            const TDxfProgress& progress = {});
