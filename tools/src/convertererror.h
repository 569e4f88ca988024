#pragma once
// A converter ends on the first error: the message goes to the console and
// the exit code tells the workbench what kind of failure it was, in the same
// sense as the engine's codes (1: the arguments or the data were rejected,
// 3: a file could not be read or written).
#include <stdexcept>
#include <string>

inline constexpr int kExitRejected = 1;
inline constexpr int kExitFileError = 3;

class TConverterError : public std::runtime_error {
public:
    TConverterError(int exitCode, const std::string& message)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int ExitCode() const { return exitCode_; }

private:
    int exitCode_;
};
