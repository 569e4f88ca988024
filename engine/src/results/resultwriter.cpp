#include "results/resultwriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "run/enginemain.h"
#include "base/errors.h"

ResultFileWriter::ResultFileWriter(std::string path, std::string tag)
    : path_(std::move(path)), tag_(std::move(tag)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail("nem hozható létre", errno);
    buffer_.reserve(kChunk + 256);
}

ResultFileWriter::~ResultFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void ResultFileWriter::Drain() {
    const char* p = buffer_.data();
    size_t n = buffer_.size();
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            Fail("nem írható", errno);
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    buffer_.clear();
}

void ResultFileWriter::Close() {
    Drain();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("nem zárható le", errno);
}

void ResultFileWriter::Fail(const char* what, int err) {
    // The file is closed first; a failing close does not replace the reason.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    throw EngineError("HIBA: " + tag_ + "a(z) \"" + path_ + "\" fájl " + what + ": " +
                      std::strerror(err));
}

std::string FileNameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }
