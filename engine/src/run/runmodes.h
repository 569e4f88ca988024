// The averaging mode of a run and the kind of a source. Each is read once
// where it enters (the command line, the input file) and written back with
// the same word wherever a text or a file name needs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Averaging : uint8_t { None, Hourly, Minutes, Annual, ImpactDistance };

enum class SourceKind : uint8_t { None, Point, Area, Wall, Line };

// "oras", "perc", "eves", "hatastav"; empty for None.
const std::string& AveragingText(Averaging mode);
// The mode a command-line word names, or nothing.
std::optional<Averaging> ParseAveraging(std::string_view word);

// "pont", "terület", "felület", "vonal"; empty for None.
const std::string& SourceKindText(SourceKind kind);

// Area and wall sources are split into elements before the transmission.
inline bool IsSplitKind(SourceKind kind) {
    return kind == SourceKind::Area || kind == SourceKind::Wall;
}
