/*
 * Turns a meteorology file into its data lines and each line into ";"-separated fields. ReadBytes
 * loads the raw bytes, DecodeFileText turns them into text, and ReadMetDataLines splits that text
 * and keeps only the data lines. MetNumber and MetSeparatorScope both work through the run-wide
 * RunDecimalSeparator.
 */
#include "metfiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "errors.h"
#include "metfiletext.h"
#include "numtext.h"
#include "textcodec.h"

namespace {

bool IsBlankLine(const std::string& line) {
    // Any byte at or below a blank counts as blank, control characters included; an empty line is
    // blank.
    for (unsigned char c : line)
        if (c > ' ') return false;
    return true;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw EngineError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) throw EngineError("Read error on file \"" + path + "\"");
    return s.str();
}

}  // namespace

std::vector<std::string> ReadMetDataLines(const std::string& fileName) {
    const std::string text = DecodeFileText(ReadBytes(fileName));
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        // A last line with no "\n" is still taken.
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        // Only one CR is removed, so "a\r\n" gives "a".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#' || IsBlankLine(line)) continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

double MetNumber(const std::string& field, char separator) {
    return ParseReal("0" + field, separator);
}

MetSeparatorScope::MetSeparatorScope(char separator) { RunDecimalSeparator = separator; }
MetSeparatorScope::~MetSeparatorScope() { RunDecimalSeparator = ','; }

std::string TakeField(std::string& rest) {
    size_t start = 0;
    // Example: rest ` "12;3` gives the field "12" and leaves "3"; a closing quote or trailing
    // blanks stay in the field.
    while (start < rest.size() && (rest[start] == '\t' || rest[start] == ' ' || rest[start] == '"'))
        ++start;
    const size_t semi = rest.find(';', start);
    std::string field;
    if (semi == std::string::npos) {
        field = rest.substr(start);
        rest.clear();
    } else {
        field = rest.substr(start, semi - start);
        rest.erase(0, semi + 1);
    }
    return field;
}
