/*
 * Opens a file read-only without blocking, keeps the descriptor only when fstat reports a regular
 * file, and otherwise stores the reason so that RequireOpen can throw it later. ReadFully loops
 * over read(), retries on EINTR and adds each call's bytes to done_. ReadExactly and AppendRest
 * build on ReadFully and turn read errors and short files into EngineError. ReadWholeFile sizes a
 * string from the size seen at open, fills it exactly, then appends whatever follows.
 */
#include "base/readonlyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/errors.h"
#include "base/numtext.h"

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ReadOnlyFile::ReadOnlyFile(const std::string& path) : path_(path) {
    // O_NONBLOCK keeps the open of a FIFO that took the file's place from
    // waiting for a writer; a regular file ignores the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // fd_ stays -1, so IsOpen is false and RequireOpen throws with this errno text.
        failure_ = std::strerror(errno);
        return;
    }
    struct stat st {};
    // The type is checked on the opened descriptor rather than on the path, so it describes the
    // very file that will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failure_ = "Not a regular file";
        ::close(fd);
        return;
    }
    fd_ = fd;
    // Taken once here; later growth is picked up only by AppendRest.
    size_ = st.st_size;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
}

void ReadOnlyFile::RequireOpen() const {
    if (fd_ < 0) throw EngineError("Cannot open file \"" + path_ + "\". " + failure_);
}

int64_t ReadOnlyFile::ReadFully(void* out, size_t count) {
    auto* p = static_cast<char*>(out);
    size_t got = 0;
    // read() may return fewer bytes than asked. A return of 0 means end of file and leaves got
    // short of count.
    while (got < count) {
        const ssize_t n = ::read(fd_, p + got, count - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    done_ += static_cast<int64_t>(got);
    return static_cast<int64_t>(got);
}

void ReadOnlyFile::ThrowReadError(const std::string& why) const {
    throw EngineError("Read error on file \"" + path_ + "\". " + why);
}

void ReadOnlyFile::ReadExactly(void* out, size_t count) {
    const int64_t got = ReadFully(out, count);
    if (got < 0) ThrowReadError(std::strerror(errno));
    // done_ already includes got, so the expected total is done_ - got + count. Example: 100 bytes
    // read earlier, count 50, only 20 arrive: "ended after 120 of 150 bytes".
    if (got < static_cast<int64_t>(count))
        ThrowReadError("The file ended after " + IntText(done_) + " of " +
                       IntText(done_ - got + static_cast<int64_t>(count)) + " bytes");
}

void ReadOnlyFile::AppendRest(std::string& bytes) {
    char piece[65536];
    for (;;) {
        const int64_t n = ReadFully(piece, sizeof piece);
        if (n < 0) ThrowReadError(std::strerror(errno));
        bytes.append(piece, static_cast<size_t>(n));
        // Only a short piece ends the loop, and ReadFully gives one only at end of file. A
        // remainder that is an exact multiple of 65536 costs one more read that returns 0.
        if (n < static_cast<int64_t>(sizeof piece)) return;
    }
}

std::string ReadWholeFile(const std::string& path) {
    ReadOnlyFile file(path);
    file.RequireOpen();
    try {
        std::string bytes(static_cast<size_t>(file.Size()), '\0');
        file.ReadExactly(bytes.data(), bytes.size());
        // A file that grew since it was opened (or one whose size the system
        // does not tell) is read on to its end.
        file.AppendRest(bytes);
        return bytes;
    } catch (const std::bad_alloc&) {
        throw EngineError("Out of memory");
    }
}
