#include "run/runlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run/enginemain.h"
#include "base/errors.h"

namespace {

int lockFd = -1;
std::string lockPath;

[[noreturn]] void CannotLock(const std::string& path, const char* why) {
    throw EngineError("HIBA: a(z) \"" + path + "\" zárolófájl nem hozható létre: " + why);
}

// The descriptor still belongs to the file of that name: a run that ended
// meanwhile removed the file it had locked, and a lock on a removed file
// guards nothing.
bool StillNamed(int fd, const std::string& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

void LockRun(const std::string& base) {
    const std::string path = base + ".lock";
    // Each round that finds a removed file follows a run that just ended;
    // a name that keeps changing is given up on.
    for (int round = 0; round < 100; ++round) {
        // No link is followed (nothing is created elsewhere) and a FIFO in
        // the way does not block the open.
        const int fd =
            ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) CannotLock(path, std::strerror(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            CannotLock(path, "Not a regular file");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EINTR) continue;
            if (err != EWOULDBLOCK) CannotLock(path, std::strerror(err));
            const std::string name = base.substr(FolderOf(base).size());
            Reject("Ugyanez a számítás (" + name +
                   ") már fut, két futás nem dolgozhat egyszerre ugyanazokkal a fájlokkal, kérem "
                   "várja meg a végét!");
        }
        if (StillNamed(fd, path)) {
            lockFd = fd;
            lockPath = path;
            return;
        }
        ::close(fd);
    }
    CannotLock(path, "the file keeps being replaced");
}

void UnlockRun() {
    if (lockFd < 0) return;
    // Removed while still held, so no other run can lock the old file after
    // this one and believe it is alone.
    ::unlink(lockPath.c_str());
    ::close(lockFd);
    lockFd = -1;
}
