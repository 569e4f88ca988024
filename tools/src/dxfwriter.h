#pragma once
// TDxfWriter: a small ASCII DXF drawing (AutoCAD R12 layout) built in memory:
// HEADER (version, code page, extents, handle seed), TABLES (the CONTINUOUS
// line type and one LAYER entry per layer, "0" first), ENTITIES (POINT,
// POLYLINE with its VERTEX entities and SEQEND, TEXT) and EOF. Every entity
// carries a handle, so that the workbench's DXF import can name what it
// takes over. Lines end with CR LF, numbers have a decimal point, and text
// is escaped so that it is drawn as written (see EscapeText). A comment set
// beforehand comes first, as a 999 group.
#include <string>
#include <vector>

struct TPoint2 {
    double x = 0;
    double y = 0;
    bool operator==(const TPoint2&) const = default;
};

class TDxfWriter {
public:
    TDxfWriter();

    // A comment (printable ASCII) written as the drawing's first group.
    void SetComment(const std::string& text) { comment_ = text; }

    // Adds a layer (colour number 1..255) unless it is there already.
    void AddLayer(const std::string& name, int colour);
    void AddPoint(const std::string& layer, TPoint2 p, double z);
    // A two-dimensional polyline at the given elevation; closed joins the last
    // vertex back to the first.
    void AddPolyline(const std::string& layer, const std::vector<TPoint2>& vertices, bool closed,
                     double elevation);
    // A one-line text whose insertion point is its lower left corner.
    void AddText(const std::string& layer, TPoint2 p, double z, double height,
                 const std::string& utf8Text);

    int EntityCount() const { return entities_; }
    // The whole file.
    std::string Text() const;

    // A real in the shortest form that reads back to the same value, with a
    // decimal point and at least one decimal ("650400.0", "13.675").
    static std::string Real(double value);
    // A layer name that DXF accepts: letters, digits, "_", "-" and "$" stay,
    // everything else becomes "_".
    static std::string LayerName(const std::string& text);
    // UTF-8 text as a text value that CAD programs draw as written: every
    // character outside printable ASCII, and the backslash that starts such
    // an escape, as \U+XXXX; "%" as "%%%", so that "%%d" is no degree sign;
    // "^" as "^ ", so that "^J" is no control character.
    static std::string EscapeText(const std::string& utf8Text);

private:
    struct TLayer {
        std::string name;
        int colour;
    };
    void Group(std::string& out, int code, const std::string& value) const;
    void EntityStart(const char* type, const std::string& layer);
    void Coord(std::string& out, int code, TPoint2 p, double z);
    std::string NextHandle();

    std::string comment_;
    std::vector<TLayer> layers_;
    std::string entityText_;
    unsigned handle_ = 0x20;
    int entities_ = 0;
    bool haveExtents_ = false;
    double minX_ = 0, minY_ = 0, minZ_ = 0, maxX_ = 0, maxY_ = 0, maxZ_ = 0;
};
