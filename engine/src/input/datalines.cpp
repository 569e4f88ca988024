/*
 * Reads a file whole, decodes its text and keeps only its data lines; an allocation failure while
 * splitting becomes an EngineError.
 */
#include "input/datalines.h"

#include <new>

#include "base/errors.h"
#include "base/readonlyfile.h"
#include "base/textcodec.h"

namespace {

bool IsBlankLine(const std::string& line) {
    for (unsigned char c : line)
        if (c > ' ') return false;
    return true;
}

std::vector<std::string> SplitDataLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Strips the CR of a CR LF end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A comment must start in the first column; a line whose bytes are all at or below space,
        // tabs included, counts as blank.
        if (line.empty() || line[0] == '#' || IsBlankLine(line)) continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::vector<std::string> ReadDataLines(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    try {
        return SplitDataLines(DecodeFileText(bytes));
    } catch (const std::bad_alloc&) {
        throw EngineError("Out of memory");
    }
}
