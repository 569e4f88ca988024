// Helpers of the engine tests: scratch folders, fixture files, runs of the
// built plumcore with its console output and exit code, and the in-process
// pieces many tests share (captured console, sample sources, backup bytes).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run/records.h"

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
    std::string out;    // standard output and standard error, bytes as written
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

// ---- in-process runs of engine steps ----

// The console output of f; the capture also ends when f throws.
std::string Captured(const std::function<void()>& f);
bool Contains(const std::string& text, const std::string& part);

// How an engine step ended, with its console.
struct Outcome {
    int code = 0;       // 0 returned, 1 rejected, 3 error
    std::string out;    // console text
    std::string error;  // text of the error
};
Outcome CapturedOutcome(const std::function<void()>& f);

// The lines of text split at CR LF; a last line without CR LF is kept.
std::vector<std::string> Lines(const std::string& text);
// The lines of text, every one of which must end with CR LF.
std::vector<std::string> CrLfLines(const std::string& text);

// ---- sample records ----

// A gas-fired point source (m = 0.45) at (x, y).
forras PointSource(const std::string& id, double x, double y, double H, double d, double Q,
                   double Ts, double emission);
// A line source "U1" from (x1, y1) to (x2, y2), 5 m high, 0.02 mg/(m s).
forras LineSource(double x1, double y1, double x2, double y2);
receptor ReceptorAt(double x, double y, double z = 0);
// One pollutant in slot 1, selected, with its limit and background.
void SelectOnlyPollutant(const std::string& name, double limit, double background);

// ---- backup files ----

std::string Le32(int32_t v);
std::string LeDouble(double v);
// A 64-byte index record as the engine writes it; lengthByte other than -1
// stands in for the digest's length.
std::string IndexRecord(int32_t level, int32_t source, int32_t sector, int32_t stability,
                        int32_t windclass, const std::string& digest, int lengthByte = -1);
// The notices of damaged or outdated backups.
extern const std::string kIndexInfo;
extern const std::string kDataInfo;
extern const std::string kChanged;
