#include "testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string ScratchDir(const std::string& name) {
    fs::path p = fs::path(ENGINE_TEST_SCRATCH) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string CrLf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    WriteFileBytes(path, CrLf(lines));
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::string DataPath(const std::string& name) { return std::string(ENGINE_TEST_DATA) + "/" + name; }

namespace {

// In the child: environment, folder, and the exec of plumcore.
[[noreturn]] void ExecPlumcore(const std::vector<std::string>& args, const std::string& cwd,
                               const std::vector<std::string>& env) {
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const auto& e : env) ::putenv(::strdup(e.c_str()));
    std::vector<char*> argv;
    std::string bin = PLUMCORE_BIN;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

RunResult RunPlumcore(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::string>& env) {
    return RunPlumcore(PlumcoreRun{args, cwd, env, -1, 0, 0});
}

RunResult RunPlumcore(const PlumcoreRun& run) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (run.stdoutFd >= 0) {
            ::dup2(run.stdoutFd, 1);
        } else {
            ::dup2(pipefd[1], 1);
        }
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        if (run.addressSpace > 0) {
            const rlimit limit{static_cast<rlim_t>(run.addressSpace), static_cast<rlim_t>(run.addressSpace)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ExecPlumcore(run.args, run.cwd, run.env);
    }
    ::close(pipefd[1]);
    RunResult r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
    bool timedOut = false;
    char buf[65536];
    for (;;) {
        if (run.timeoutSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{pipefd[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
                timedOut = true;
                ::kill(pid, SIGKILL);
                break;
            }
        }
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.exitCode = timedOut ? -2 : ExitCodeOf(status);
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

int StartPlumcore(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& env, int console) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(console, 1);
        ::dup2(console, 2);
        ExecPlumcore(args, cwd, env);
    }
    return pid;
}

std::vector<std::string> ReadFaultEnv(const std::string& ending, long long offset,
                                      const std::string& kind) {
    // A sanitizer's run-time library wants to come first; the stand-in only
    // passes reads on, so the order does not matter here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + READFAULT_LIB,
            "PLUMORA_READ_FAULT=" + ending + ":" + std::to_string(offset) + ":" + kind,
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0"};
}
