// Helpers of the engine tests: scratch folders, fixture files and runs of
// the built plumcore with its console output and exit code.
#pragma once

#include <string>
#include <vector>

// Defined in builds under AddressSanitizer or ThreadSanitizer (GCC and
// clang tell it in different ways).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ENGINE_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ENGINE_TESTS_SANITIZED 1
#endif
#endif

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output and standard error, bytes as written
    long maxRssKb = 0;  // the largest memory the run held (resident, kB)
};

// A fresh, empty scratch folder for one test (named after the test).
std::string ScratchDir(const std::string& name);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Writes lines joined with CR LF (and a final CR LF).
void WriteLines(const std::string& path, const std::vector<std::string>& lines);
bool FileExists(const std::string& path);
// Path of a file under engine/tests/data.
std::string DataPath(const std::string& name);
// Runs plumcore with the arguments in folder cwd (environment added).
RunResult RunPlumcore(const std::vector<std::string>& args, const std::string& cwd = "",
                      const std::vector<std::string>& env = {});

// A run of plumcore with more say over its process.
struct PlumcoreRun {
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::string> env;  // NAME=value, added
    // Standard output goes to this descriptor instead of the pipe (standard
    // error stays on the pipe); the caller closes its own copy.
    int stdoutFd = -1;
    // The process is killed when it has not ended by then (exit code -2).
    int timeoutSeconds = 0;
    // Limit of the process's address space in bytes (0: none).
    long long addressSpace = 0;
};
RunResult RunPlumcore(const PlumcoreRun& run);
// Starts plumcore in the background with standard output and error on the
// descriptor console (a file or the end of a pipe; the caller closes its
// own copy); returns its process id.
int StartPlumcore(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::string>& env, int console);

// Path of the read() stand-in that makes reads of one file fail part-way,
// and the environment that puts it in front of the C library: reads of the
// file whose path ends with `ending` fail with EIO from byte `offset` on
// (kind "eio") or find the file's end there (kind "eof").
std::vector<std::string> ReadFaultEnv(const std::string& ending, long long offset,
                                      const std::string& kind);
// Joins lines with CR LF, each line ended.
std::string CrLf(const std::vector<std::string>& lines);
