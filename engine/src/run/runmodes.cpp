/*
 * Turns the averaging mode and source kind into their words and back, through tables indexed by
 * the enum value.
 */
#include "run/runmodes.h"

#include <array>

namespace {

// Entry k belongs to enum value k, so the order must follow the enum.
const std::array<std::string, 5> kAveragingWords = {"", "oras", "perc", "eves", "hatastav"};
const std::array<std::string, 5> kSourceKindWords = {"", "pont", "terület", "felület", "vonal"};

}  // namespace

const std::string& AveragingText(Averaging mode) {
    return kAveragingWords[static_cast<size_t>(mode)];
}

std::optional<Averaging> ParseAveraging(std::string_view word) {
    // Starting at 1 means None is never returned.
    for (size_t k = 1; k < kAveragingWords.size(); ++k)
        if (word == kAveragingWords[k]) return static_cast<Averaging>(k);
    return std::nullopt;
}

const std::string& SourceKindText(SourceKind kind) {
    return kSourceKindWords[static_cast<size_t>(kind)];
}
