#include "consoleout.h"

#include <cstdio>

namespace {

void WriteLine(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputs("\r\n", stream);
    std::fflush(stream);
}

}  // namespace

void ConsoleLine(std::string_view text) { WriteLine(stdout, text); }

void ErrorLine(std::string_view text) {
    // Whatever stands on standard output comes first in a shared pipe.
    std::fflush(stdout);
    WriteLine(stderr, text);
}
