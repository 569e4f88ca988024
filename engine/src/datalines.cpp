/*
 * Reads a whole file, decodes it to UTF-8 and splits it into lines at '\n'. It drops a trailing
 * '\r', then skips empty lines, blank lines and lines whose first character is '#'.
 */
#include "datalines.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "errors.h"
#include "textcodec.h"

namespace {

bool IsBlankLine(const std::string& line) {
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

std::vector<std::string> ReadDataLines(const std::string& path) {
    const std::string text = DecodeFileText(ReadBytes(path));
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        // A last line without '\n' is still taken; pos then passes the end and the loop stops.
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // '#' counts only in the first column, so a line with blanks before '#' is kept.
        if (line.empty() || line[0] == '#' || IsBlankLine(line)) continue;
        lines.push_back(std::move(line));
    }
    return lines;
}
