// A stand-in for read() that the tests put in front of the C library with
// LD_PRELOAD, so that a real program meets a read error part-way through a
// real file. PLUMORA_READ_FAULT = "<path ending>:<offset>:<kind>": reads of
// the file whose path ends so work up to the byte offset; from there on they
// fail with EIO (kind "eio") or find the end of the file (kind "eof"). Reads
// of every other file pass unchanged.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using ReadFn = ssize_t (*)(int, void*, size_t);

struct Fault {
    std::string ending;
    off_t offset = 0;
    bool eio = true;
    bool active = false;
};

const Fault& Configured() {
    static const Fault fault = [] {
        Fault f;
        const char* text = std::getenv("PLUMORA_READ_FAULT");
        if (!text) return f;
        const std::string setting(text);
        const auto last = setting.rfind(':');
        const auto middle = last == std::string::npos ? last : setting.rfind(':', last - 1);
        if (middle == std::string::npos) return f;
        f.ending = setting.substr(0, middle);
        f.offset = std::atoll(setting.substr(middle + 1, last - middle - 1).c_str());
        f.eio = setting.substr(last + 1) != "eof";
        f.active = !f.ending.empty();
        return f;
    }();
    return fault;
}

bool IsFaultyFile(int fd, const Fault& f) {
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path);
    if (n <= 0) return false;
    const std::string name(path, static_cast<size_t>(n));
    return name.size() >= f.ending.size() &&
           name.compare(name.size() - f.ending.size(), f.ending.size(), f.ending) == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    static const ReadFn real = reinterpret_cast<ReadFn>(::dlsym(RTLD_NEXT, "read"));
    const Fault& f = Configured();
    if (!f.active || !IsFaultyFile(fd, f)) return real(fd, buf, count);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return real(fd, buf, count);
    if (at >= f.offset) {
        if (!f.eio) return 0;
        errno = EIO;
        return -1;
    }
    return real(fd, buf, std::min<size_t>(count, static_cast<size_t>(f.offset - at)));
}

// The fortified form that compilers call when they know the buffer's size.
extern "C" ssize_t __read_chk(int fd, void* buf, size_t count, size_t /*buflen*/) {
    return read(fd, buf, count);
}
