// The lines of a converter's input text, numbered from 1, each without its
// line end (LF or CR LF).
#pragma once

#include <cstddef>
#include <string_view>

template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    int lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        visit(line, lineNumber);
    }
}
