/*
 * Builds the drawing in two stages. Every Add call appends its entity groups, with fresh handles,
 * to entityText_ and widens the extents. Text() then wraps that text in HEADER and TABLES sections
 * assembled from the state gathered so far. Text() changes nothing, so it can be called at any
 * time, but a layer appears in the LAYER table only if it was added before the call.
 */
#include "dxfwriter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "utf8.h"

namespace {

std::string Hex(unsigned value) {
    char buf[16];
    // Base 16 gives lower-case digits, which are turned upper-case below: 0x2a becomes "2A".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
    std::string s(buf, end);
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
    return s;
}

}  // namespace

TDxfWriter::TDxfWriter() { AddLayer("0", 7); }

std::string TDxfWriter::Real(double value) {
    // The comparison with zero also holds for -0.0; assigning 0 makes it +0.0.
    if (value == 0) value = 0;  // no "-0.0"
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, end);
    // The shortest round-trip text of 5 is "5", which becomes "5.0"; "13.675" and "1e+20" already
    // carry a point or an exponent and stay as they are.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string TDxfWriter::LayerName(const std::string& text) {
    std::string name = text;
    for (char& c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '$';
        // Works on bytes: each byte of a UTF-8 letter such as "é" becomes "_", so that letter
        // gives two.
        if (!keep) c = '_';
    }
    return name.empty() ? std::string("0") : name;
}

std::string TDxfWriter::EscapeText(const std::string& utf8Text) {
    std::string out;
    for (std::size_t pos = 0; pos < utf8Text.size();) {
        const char32_t c = NextCodePoint(utf8Text, pos);
        if (c == '%') {
            out += "%%%";
        } else if (c == '^') {
            out += "^ ";
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += ' ';  // a control character would break the line
        } else if (c <= 0xFFFF) {
            char buf[16];
            // For example, "é" (U+00E9) becomes \U+00E9; four hex digits cover only the basic
            // plane, which is why the next branch exists.
            std::snprintf(buf, sizeof buf, "\\U+%04X", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += '?';  // beyond what the escape can carry
        }
    }
    return out;
}

void TDxfWriter::AddLayer(const std::string& name, int colour) {
    for (const TLayer& layer : layers_)
        if (layer.name == name) return;
    layers_.push_back({name, colour});
}

void TDxfWriter::Group(std::string& out, int code, const std::string& value) const {
    char buf[8];
    // Group codes are right-aligned in three columns: "  0", " 10", "999".
    std::snprintf(buf, sizeof buf, "%3d", code);
    out += buf;
    out += "\r\n";
    out += value;
    out += "\r\n";
}

std::string TDxfWriter::NextHandle() { return Hex(handle_++); }

void TDxfWriter::EntityStart(const char* type, const std::string& layer) {
    Group(entityText_, 0, type);
    // Handles start at 0x20 and rise by one per entity, VERTEX and SEQEND entities included.
    Group(entityText_, 5, NextHandle());
    Group(entityText_, 8, layer);
}

void TDxfWriter::Coord(std::string& out, int code, TPoint2 p, double z) {
    Group(out, code, Real(p.x));
    Group(out, code + 10, Real(p.y));
    Group(out, code + 20, Real(z));
    // The first coordinate sets all six bounds; with no coordinate at all, the header extents stay
    // 0,0,0.
    if (!haveExtents_) {
        minX_ = maxX_ = p.x;
        minY_ = maxY_ = p.y;
        minZ_ = maxZ_ = z;
        haveExtents_ = true;
        return;
    }
    minX_ = std::min(minX_, p.x);
    maxX_ = std::max(maxX_, p.x);
    minY_ = std::min(minY_, p.y);
    maxY_ = std::max(maxY_, p.y);
    minZ_ = std::min(minZ_, z);
    maxZ_ = std::max(maxZ_, z);
}

void TDxfWriter::AddPoint(const std::string& layer, TPoint2 p, double z) {
    EntityStart("POINT", layer);
    Coord(entityText_, 10, p, z);
    ++entities_;
}

void TDxfWriter::AddPolyline(const std::string& layer, const std::vector<TPoint2>& vertices,
                             bool closed, double elevation) {
    EntityStart("POLYLINE", layer);
    Group(entityText_, 66, "1");  // vertices follow
    // The header point of a 2D polyline carries only its elevation.
    Group(entityText_, 10, "0.0");
    Group(entityText_, 20, "0.0");
    Group(entityText_, 30, Real(elevation));
    Group(entityText_, 70, closed ? "1" : "0");
    for (const TPoint2& v : vertices) {
        EntityStart("VERTEX", layer);
        Coord(entityText_, 10, v, elevation);
    }
    EntityStart("SEQEND", layer);
    // A polyline counts as one entity, however many VERTEX entities it carries.
    ++entities_;
}

void TDxfWriter::AddText(const std::string& layer, TPoint2 p, double z, double height,
                         const std::string& utf8Text) {
    EntityStart("TEXT", layer);
    Coord(entityText_, 10, p, z);
    Group(entityText_, 40, Real(height));
    Group(entityText_, 1, EscapeText(utf8Text));
    ++entities_;
}

std::string TDxfWriter::Text() const {
    std::string out;
    out.reserve(entityText_.size() + 1024);
    auto point = [&](int code, double x, double y, double z) {
        Group(out, code, Real(x));
        Group(out, code + 10, Real(y));
        Group(out, code + 20, Real(z));
    };

    if (!comment_.empty()) Group(out, 999, comment_);
    Group(out, 0, "SECTION");
    Group(out, 2, "HEADER");
    Group(out, 9, "$ACADVER");
    Group(out, 1, "AC1009");
    Group(out, 9, "$DWGCODEPAGE");
    Group(out, 3, "ANSI_1250");
    Group(out, 9, "$INSBASE");
    point(10, 0, 0, 0);
    Group(out, 9, "$EXTMIN");
    point(10, minX_, minY_, minZ_);
    Group(out, 9, "$EXTMAX");
    point(10, maxX_, maxY_, maxZ_);
    Group(out, 9, "$HANDLING");
    Group(out, 70, "1");
    Group(out, 9, "$HANDSEED");
    // This is the next unused handle, since NextHandle post-increments handle_.
    Group(out, 5, Hex(handle_));
    Group(out, 0, "ENDSEC");

    Group(out, 0, "SECTION");
    Group(out, 2, "TABLES");
    Group(out, 0, "TABLE");
    Group(out, 2, "LTYPE");
    Group(out, 70, "1");
    Group(out, 0, "LTYPE");
    Group(out, 2, "CONTINUOUS");
    Group(out, 70, "0");
    Group(out, 3, "Solid line");
    Group(out, 72, "65");
    Group(out, 73, "0");
    Group(out, 40, "0.0");
    Group(out, 0, "ENDTAB");
    Group(out, 0, "TABLE");
    Group(out, 2, "LAYER");
    // The count includes the layer "0" added by the constructor.
    Group(out, 70, std::to_string(layers_.size()));
    for (const TLayer& layer : layers_) {
        Group(out, 0, "LAYER");
        Group(out, 2, layer.name);
        Group(out, 70, "0");
        Group(out, 62, std::to_string(layer.colour));
        Group(out, 6, "CONTINUOUS");
    }
    Group(out, 0, "ENDTAB");
    Group(out, 0, "ENDSEC");

    Group(out, 0, "SECTION");
    Group(out, 2, "ENTITIES");
    out += entityText_;
    Group(out, 0, "ENDSEC");
    Group(out, 0, "EOF");
    return out;
}
