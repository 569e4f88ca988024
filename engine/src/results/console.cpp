#include "results/console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::string buffer;
bool capturing = false;
std::string captured;
int writeError = 0;  // errno of the first write that failed, 0 while all went out

// Waits until a non-blocking descriptor takes more.
bool WaitWritable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        const int n = ::poll(&p, 1, -1);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Writes all bytes; returns 0, or the errno of the write that failed.
int WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd)) continue;
            return errno;
        }
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

}  // namespace

void Out(std::string_view text) {
    if (capturing) {
        captured.append(text);
        return;
    }
    buffer.append(text);
    if (buffer.size() >= 1 << 16) OutFlush();
}

void OutLn(std::string_view text) {
    Out(text);
    Out("\r\n");
}

void OutFlush() {
    if (buffer.empty()) return;
    // Once a write has failed the console is lost: the run goes on (its
    // result files are still written) and reports the failure at its end.
    if (writeError == 0) writeError = WriteAll(STDOUT_FILENO, buffer.data(), buffer.size());
    buffer.clear();
}

int ConsoleWriteError() { return writeError; }

void ErrLn(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    WriteAll(STDERR_FILENO, line.data(), line.size());  // nowhere left to report a failure
}

void ConsoleCaptureBegin() {
    OutFlush();
    capturing = true;
    captured.clear();
}

std::string ConsoleCaptureEnd() {
    capturing = false;
    std::string s;
    s.swap(captured);
    return s;
}
