/*
 * Collects console output in a buffer and writes it to stdout once it reaches 64 KiB or on
 * OutFlush. While capture is on, text goes to a separate string instead, which ConsoleCaptureEnd
 * hands back.
 */
#include "console.h"

#include <unistd.h>

#include <cerrno>

namespace {

std::string buffer;
bool capturing = false;
std::string captured;

void WriteAll(const char* p, size_t n) {
    while (n > 0) {
        // write() may take only part of the bytes; the loop sends the rest.
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;  // the reader is gone; nothing sensible is left to do
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

void Out(std::string_view text) {
    if (capturing) {
        captured.append(text);
        return;
    }
    buffer.append(text);
    // 1 << 16 = 65536 bytes.
    if (buffer.size() >= 1 << 16) OutFlush();
}

void OutLn(std::string_view text) {
    Out(text);
    // Lines end in CR LF.
    Out("\r\n");
}

void OutFlush() {
    if (buffer.empty()) return;
    WriteAll(buffer.data(), buffer.size());
    buffer.clear();
}

void ConsoleCaptureBegin() {
    // Flushing first makes text from before the capture reach stdout rather than stay behind in
    // the buffer.
    OutFlush();
    capturing = true;
    captured.clear();
}

std::string ConsoleCaptureEnd() {
    capturing = false;
    std::string s;
    // The swap leaves captured empty for the next capture.
    s.swap(captured);
    return s;
}
