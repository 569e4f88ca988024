/*
 * File handling shared by the converters: ReadWholeFile takes a regular file's bytes with POSIX
 * calls, and DrawingPathFor and FileNameOf work on the path text with '/' as the only separator.
 * WriteWholeFile replaces the drawing through a temporary file and a rename. Every failure becomes
 * a TConverterError: exit 3 for the file system, exit 1 for an input that names its own drawing.
 */
#include "drawingfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "convertererror.h"

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

std::string ReadWholeFile(const std::string& path) {
    // Only a regular file is read; O_NONBLOCK keeps a FIFO that took its place
    // from blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    // A failed open, a failed fstat and anything but a regular file all get the same missing-file
    // message.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        throw TConverterError(kExitFileError, "HIBA: Nem létezik a(z) " + Quoted(path) + " fájl!");
    }
    std::string bytes;
    int failure = 0;
    try {
        // Read to the end; a file that ends before the size it had when it was
        // opened was not read whole.
        bytes.reserve(static_cast<std::size_t>(st.st_size));
        char piece[65536];
        for (;;) {
            const ssize_t n = ::read(fd, piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failure = errno;
                break;
            }
            if (n == 0) break;
            bytes.append(piece, static_cast<std::size_t>(n));
        }
        if (failure == 0 && bytes.size() < static_cast<std::size_t>(st.st_size)) failure = EIO;
    } catch (const std::bad_alloc&) {
        failure = ENOMEM;
    }
    ::close(fd);
    if (failure != 0)
        throw TConverterError(kExitFileError, "HIBA: A(z) " + Quoted(path) +
                                                  " fájl nem olvasható: " + std::strerror(failure));
    return bytes;
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DrawingPathFor(const std::string& inputPath, const std::string& nameEnd) {
    const std::size_t nameStart =
        inputPath.find_last_of('/') == std::string::npos ? 0 : inputPath.find_last_of('/') + 1;
    // A dot counts only inside the file name: "runs.v2/input" gives "runs.v2/input.dxf", and
    // "a/b.txt" gives "a/b.dxf".
    const std::size_t dot = inputPath.find_last_of('.');
    const std::string stem =
        dot != std::string::npos && dot >= nameStart ? inputPath.substr(0, dot) : inputPath;
    const std::string drawing = stem + nameEnd;
    // With "a/b.dxf" as input, the stem plus ".dxf" is the input itself.
    if (drawing == inputPath)
        throw TConverterError(kExitRejected,
                              "HIBA: A bemeneti fájl maga is DXF rajz: " + Quoted(inputPath));
    return drawing;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    // The temporary name carries the process id, so two runs writing the same drawing use
    // different temporaries.
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    std::string failure;
    {
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f) {
            failure = std::strerror(errno);
        } else {
            const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            const int writeErrno = errno;
            // fclose is checked as well, since it flushes the buffered bytes and can fail on its
            // own.
            const bool closed = std::fclose(f) == 0;
            if (!written)
                failure = std::strerror(writeErrno);
            else if (!closed)
                failure = std::strerror(errno);
        }
    }
    // The rename replaces path only after the whole content was written and closed; on any failure
    // the temporary is removed and an older drawing stays.
    if (failure.empty() && std::rename(temp.c_str(), path.c_str()) != 0)
        failure = std::strerror(errno);
    if (!failure.empty()) {
        std::remove(temp.c_str());
        throw TConverterError(kExitFileError,
                              "HIBA: A(z) " + Quoted(path) + " fájl nem írható: " + failure);
    }
}
