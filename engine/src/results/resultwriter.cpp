#include "results/resultwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "run/enginemain.h"
#include "base/errors.h"

ResultFileWriter::ResultFileWriter(std::string path, std::string tag)
    : path_(std::move(path)), tag_(std::move(tag)) {
    if (!OpenBeside()) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) Fail("nem hozható létre", errno);
    }
    buffer_.reserve(kChunk + 256);
}

ResultFileWriter::~ResultFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    RemoveTemporary();
}

// Opens a temporary file, unique to this process, beside the file (beside
// the file a link names); false when the file is to be written in place.
bool ResultFileWriter::OpenBeside() {
    struct stat named {};
    const bool exists = ::stat(path_.c_str(), &named) == 0;
    if (exists && !S_ISREG(named.st_mode)) return false;
    if (!exists && errno != ENOENT) return false;
    struct stat link {};
    const bool isLink = ::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (!exists && isLink) return false;  // the link's target is created in place
    final_ = path_;
    if (isLink) {
        char* real = ::realpath(path_.c_str(), nullptr);
        if (real == nullptr) return false;
        final_ = real;
        std::free(real);
    }
    // A file this run may not write is refused as before.
    if (exists && ::faccessat(AT_FDCWD, final_.c_str(), W_OK, AT_EACCESS) != 0)
        Fail("nem hozható létre", errno);

    const std::string temporary = final_ + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());  // left by a killed run of the same process id
    fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    temporary_ = temporary;
    // The replaced file's permissions stay, as when it was overwritten.
    if (exists && ::fchmod(fd_, named.st_mode & 07777) != 0) Fail("nem hozható létre", errno);
    return true;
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
    if (temporary_.empty()) return;
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) Fail("nem hozható létre", errno);
    temporary_.clear();
}

void ResultFileWriter::Fail(const char* what, int err) {
    // The file is closed first; a failing close does not replace the reason.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    RemoveTemporary();
    throw EngineError("HIBA: " + tag_ + "a(z) \"" + path_ + "\" fájl " + what + ": " +
                      std::strerror(err));
}

void ResultFileWriter::RemoveTemporary() {
    if (temporary_.empty()) return;
    ::unlink(temporary_.c_str());
    temporary_.clear();
}

std::string FileNameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }
