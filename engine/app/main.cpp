// plumcore: the dispersion engine's console program.
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include "run/enginemain.h"

int main(int argc, char** argv) {
    // Each thread's own allocator arena reserves 64 MB of address space;
    // under an address-space limit eight threads would run out where one
    // does not. The worker threads allocate little, so two arenas do.
    mallopt(M_ARENA_MAX, 2);
    // A console whose reader is gone is a failed write like any other: the
    // run goes on to its result files and reports it at its end.
    std::signal(SIGPIPE, SIG_IGN);
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program = n > 0 ? std::string(self, static_cast<size_t>(n)) : argv[0];
    return EngineMain(program, std::vector<std::string>(argv + 1, argv + argc));
}
