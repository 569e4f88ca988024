#include "contourtable.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <optional>
#include <set>
#include <stdexcept>

#include "convertererror.h"
#include "textlines.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool ParseReal(std::string_view field, double& value) {
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

// gnuplot may mark a point as inside, outside or undefined with one letter.
bool PointFlag(std::string_view field) {
    return field.size() == 1 && (field[0] == 'i' || field[0] == 'o' || field[0] == 'u');
}

}  // namespace

TContourTable ReadContourTable(std::string_view text) {
    TContourTable table;
    std::set<std::string> levels;
    TContourLine piece;
    // The last line stays open to further pieces at either end; its vertices
    // sit in a deque so that a piece joined at the front costs only its own
    // length.
    struct TOpenLine {
        std::string levelText;
        double level = 0;
        std::deque<TPoint2> vertices;
        bool closed = false;
    };
    std::optional<TOpenLine> open;
    auto closeRing = [](TOpenLine& line) {
        // A line that returns to its start is one closed polyline.
        if (line.vertices.size() >= 4 && line.vertices.front() == line.vertices.back()) {
            line.vertices.pop_back();
            line.closed = true;
        }
    };
    auto flushOpen = [&] {
        if (!open) return;
        TContourLine line;
        line.levelText = std::move(open->levelText);
        line.level = open->level;
        line.vertices.assign(open->vertices.begin(), open->vertices.end());
        line.closed = open->closed;
        table.lines.push_back(std::move(line));
        open.reset();
    };
    auto endPiece = [&] {
        if (piece.vertices.size() >= 2) {
            // gnuplot writes a long contour line in pieces that meet end to start
            // (in either order): they are joined into one line again.
            const bool sameLine = open && !open->closed && open->levelText == piece.levelText;
            if (sameLine && open->vertices.back() == piece.vertices.front()) {
                open->vertices.insert(open->vertices.end(), piece.vertices.begin() + 1,
                                      piece.vertices.end());
                closeRing(*open);
            } else if (sameLine && piece.vertices.back() == open->vertices.front()) {
                // No ring can close here: a piece that also began at the line's end
                // was joined at the back above.
                open->vertices.insert(open->vertices.begin(), piece.vertices.begin(),
                                      piece.vertices.end() - 1);
            } else {
                flushOpen();
                open.emplace();
                open->levelText = std::move(piece.levelText);
                open->level = piece.level;
                open->vertices.assign(piece.vertices.begin(), piece.vertices.end());
                closeRing(*open);
            }
        }
        piece = TContourLine();
    };

    ForEachLine(text, [&](std::string_view line, int lineNumber) {
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.empty()) {
            endPiece();
            return;
        }
        if (fields.front().front() == '#') {
            if (fields.size() == 2 && fields[0] == "#" && fields[1] == "hatasterulet")
                table.impactArea = true;
            return;
        }
        double x = 0, y = 0, z = 0;
        const bool flagged = fields.size() == 4 && PointFlag(fields[3]);
        const bool shaped = fields.size() == 2 || fields.size() == 3 || flagged;
        if (!shaped || !ParseReal(fields[0], x) || !ParseReal(fields[1], y) ||
            (fields.size() >= 3 && !ParseReal(fields[2], z)))
            throw TConverterError(kExitRejected, "HIBA: " + std::to_string(lineNumber) +
                                                     ". sor: nem koordinátasor: \"" +
                                                     std::string(line.substr(0, 80)) + "\"");
        if (piece.vertices.empty()) {
            piece.levelText = fields.size() >= 3 ? std::string(fields[2]) : std::string("0");
            piece.level = z;
        }
        piece.vertices.push_back({x, y});
    });
    endPiece();
    flushOpen();
    for (const TContourLine& line : table.lines) {
        levels.insert(line.levelText);
        table.vertexCount += line.vertices.size();
    }
    table.levelCount = static_cast<int>(levels.size());
    return table;
}
