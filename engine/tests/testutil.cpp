/*
 * Gives the engine tests their shared tools: scratch folders, byte-exact CR LF fixture files, and
 * runs of the plumcore binary. A run forks and execs the binary with standard output and standard
 * error read through one pipe, and can add a timeout and an address-space limit. For in-process
 * runs, ConsoleCaptureBegin must be paired with ConsoleCaptureEnd around each step, and the
 * exceptions a step throws are turned into result codes. Further helpers split CR LF text, build
 * sample sources and receptors, and write the little-endian bytes of backup index records.
 */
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

#include <gtest/gtest.h>

#include "results/console.h"
#include "base/errors.h"
#include "run/runstate.h"

namespace fs = std::filesystem;

// Deletes whatever a previous run left, so each test starts from an empty folder; remove_all on a
// missing path just removes nothing.
std::string ScratchDir(const std::string& name) {
    fs::path p = fs::path(ENGINE_TEST_SCRATCH) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

// Binary mode keeps CR LF bytes untouched, so tests can compare exact file contents.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    // Truncating replaces any earlier contents; binary mode writes line ends exactly as given.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// For example, {"a", "b"} gives "a\r\nb\r\n", and an empty vector gives an empty string.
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
    // Standard input comes from /dev/null, so the child can never block waiting for keyboard
    // input.
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    // Exit code 126 reports a folder that could not be entered; an empty cwd keeps the parent's
    // folder.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    // putenv keeps the pointer it is given, so each entry is a heap copy that must outlive the
    // call; the copies are never freed because the process image is replaced. An entry overrides
    // an inherited variable of the same name.
    for (const auto& e : env) ::putenv(::strdup(e.c_str()));
    std::vector<char*> argv;
    // execv wants writable char pointers, hence the local copies of the path and the arguments;
    // argv[0] is the binary path, and the list ends with nullptr. The _exit(127) after execv runs
    // only when the exec itself failed.
    std::string bin = PLUMCORE_BIN;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(bin.c_str(), argv.data());
    ::_exit(127);
}

int ExitCodeOf(int status) {
    // A child killed by a signal maps to 128 plus the signal number, as shells report it; for
    // example, SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult RunPlumcore(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::string>& env) {
    // Plain run: output through the pipe, no timeout, no memory limit.
    return RunPlumcore(PlumcoreRun{args, cwd, env, -1, 0, 0});
}

RunResult RunPlumcore(const PlumcoreRun& run) {
    int pipefd[2];
    // When no pipe can be made, the result keeps exitCode -1 and empty output.
    if (::pipe(pipefd) != 0) return {};
    const pid_t pid = ::fork();
    // In the child, standard error always goes to the pipe. Both pipe ends are closed once
    // duplicated, so the write end lives only in descriptors 1 and 2, and the parent sees end of
    // file when the child exits.
    if (pid == 0) {
        if (run.stdoutFd >= 0) {
            ::dup2(run.stdoutFd, 1);
        } else {
            ::dup2(pipefd[1], 1);
        }
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        // Soft and hard limits are set equal before exec, so the limit binds plumcore itself and
        // cannot be raised from inside it.
        if (run.addressSpace > 0) {
            const rlimit limit{static_cast<rlim_t>(run.addressSpace),
                               static_cast<rlim_t>(run.addressSpace)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ExecPlumcore(run.args, run.cwd, run.env);
    }
    ::close(pipefd[1]);
    RunResult r;
    // The deadline is computed even without a timeout, but it is used only when timeoutSeconds is
    // positive.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
    bool timedOut = false;
    char buf[65536];
    // Reads until end of file. This works only because the parent closed its own write end first;
    // otherwise read would never return 0.
    for (;;) {
        if (run.timeoutSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{pipefd[0], POLLIN, 0};
            // Each poll waits only for the time left, so 5 seconds with 1200 ms already used waits
            // at most 3800 ms. A poll result of 0 means no data came before the deadline, and the
            // child is killed.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
                timedOut = true;
                ::kill(pid, SIGKILL);
                break;
            }
        }
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        // A read interrupted by a signal is retried; end of file or any other error ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    // wait4 reaps the child, including one just killed, and fills its resource usage.
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // A timed-out run reports -2 whatever status the kill produced.
    r.exitCode = timedOut ? -2 : ExitCodeOf(status);
    // On Linux, ru_maxrss is in kilobytes.
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

// Unlike RunPlumcore, this neither reads output nor waits, so the caller must reap the returned
// pid itself.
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
    // Keeps any ASAN_OPTIONS already set and appends to it after a colon. For example, ending
    // "a.inp", offset 100 and kind "eio" give PLUMORA_READ_FAULT=a.inp:100:eio.
    return {std::string("LD_PRELOAD=") + READFAULT_LIB,
            "PLUMORA_READ_FAULT=" + ending + ":" + std::to_string(offset) + ":" + kind,
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0"};
}

// The capture is ended before rethrowing, so a throwing f does not leave the console captured for
// later code; its text is then discarded.
std::string Captured(const std::function<void()>& f) {
    ConsoleCaptureBegin();
    try {
        f();
    } catch (...) {
        ConsoleCaptureEnd();
        throw;
    }
    return ConsoleCaptureEnd();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// RunRejected is caught before EngineError, so a rejection yields code 1; other errors yield code
// 3 with their message. In both cases the console text is still collected.
Outcome CapturedOutcome(const std::function<void()>& f) {
    Outcome o;
    ConsoleCaptureBegin();
    try {
        f();
    } catch (const RunRejected&) {
        o.code = 1;
    } catch (const EngineError& e) {
        o.code = 3;
        o.error = e.what();
    }
    o.out = ConsoleCaptureEnd();
    return o;
}

namespace {

// Returns the offset just past the last CR LF; for example, "a\r\nb" pushes "a" and returns 3.
size_t SplitAtCrLf(const std::string& text, std::vector<std::string>& lines) {
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return at;
}

}  // namespace

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    const size_t at = SplitAtCrLf(text, lines);
    // The tail after the last CR LF becomes a final line: "a\r\nb" gives {"a", "b"}, while "a\r\n"
    // gives {"a"} and "" gives {}.
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    // A trailing fragment fails the expectation but is left out of the returned lines, so "a\r\nb"
    // gives {"a"} plus a failure.
    EXPECT_EQ(SplitAtCrLf(text, lines), text.size()) << "every line ends with CR LF";
    return lines;
}

forras PointSource(const std::string& id, double x, double y, double H, double d, double Q,
                   double Ts, double emission) {
    forras s;
    s.id = id;
    s.tipus = SourceKind::Point;
    s.EOVx = x;
    s.EOVy = y;
    s.H = H;
    s.d = d;
    s.Q = Q;
    s.Ts = Ts;
    s.tuzelo = "gaz";
    s.emisszio = emission;
    s.m = 0.45;
    return s;
}

forras LineSource(double x1, double y1, double x2, double y2) {
    forras s;
    s.id = "U1";
    s.tipus = SourceKind::Line;
    s.EOVx1 = x1;
    s.EOVy1 = y1;
    s.EOVx2 = x2;
    s.EOVy2 = y2;
    // The position is the segment's midpoint, so (0, -50)–(0, 50) gives (0, 0); H, H_eff and
    // szigz0 are all set to 5.
    s.EOVx = (x1 + x2) / 2;
    s.EOVy = (y1 + y2) / 2;
    s.H = s.H_eff = s.szigz0 = 5;
    s.emisszio = 0.02;
    s.m = 0.3;
    return s;
}

receptor ReceptorAt(double x, double y, double z) {
    receptor r;
    r.x = x;
    r.y = y;
    r.z = z;
    return r;
}

void SelectOnlyPollutant(const std::string& name, double limit, double background) {
    // Slot 1 is overwritten. The brace order puts background before limit, which is the reverse of
    // this function's parameter order.
    TheRun.Pollutants[1] = {name, background, limit};
    TheRun.PollutantCount = 1;
    TheRun.SelectedPollutant = 1;
}

// Least significant byte first, and the cast to unsigned makes the shifts well defined for
// negatives: 258 gives 02 01 00 00, and -1 gives FF FF FF FF.
std::string Le32(int32_t v) {
    std::string s;
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * k)));
    return s;
}

std::string LeDouble(double v) {
    uint64_t u;
    // Copies the IEEE-754 bit pattern and writes it least significant byte first; for example, 1.0
    // gives 00 00 00 00 00 00 F0 3F.
    std::memcpy(&u, &v, 8);
    std::string s;
    for (int k = 0; k < 8; ++k) s.push_back(static_cast<char>(u >> (8 * k)));
    return s;
}

std::string IndexRecord(int32_t level, int32_t source, int32_t sector, int32_t stability,
                        int32_t windclass, const std::string& digest, int lengthByte) {
    std::string s = Le32(level) + Le32(source) + Le32(sector) + Le32(stability) + Le32(windclass);
    // The length byte holds the digest size unless overridden, and is cut to one byte.
    s.push_back(static_cast<char>(lengthByte < 0 ? digest.size() : lengthByte));
    s += digest;
    // Five 4-byte fields, the length byte and the digest are padded with zeros to 64 bytes; for
    // example, a 32-byte digest gives 53 bytes and 11 zeros. A digest longer than 43 bytes is cut
    // off.
    s.resize(64, '\0');
    return s;
}

// Expected notices exactly as printed, each ending with CR LF.
const std::string kIndexInfo =
    "INFO: A backup index fájl sérült, ezért nem használható, emiatt a számítás elölről "
    "kezdődik!\r\n";
const std::string kDataInfo =
    "INFO: A backup dat fájl sérült, ezért nem használható, emiatt a számítás mégis elölről "
    "kezdődik!\r\n";
const std::string kChanged =
    "\r\nFélbemaradt egy számítás, de a bemeneti fájl azóta megváltozott,\r\n"
    " így a részeredmények nem lesznek figyelembe véve!\r\n\r\n";
