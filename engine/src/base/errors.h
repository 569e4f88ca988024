// How a run ends early. A rejected check prints its message and ends with
// exit code 1; every other error reaches the error block and exit code 3.
#pragma once

#include <stdexcept>
#include <string>

// An error that ends the run in the error block (exit code 3).
class EngineError : public std::runtime_error {
public:
    explicit EngineError(const std::string& text) : std::runtime_error(text) {}
};

// Thrown after a rejected check has printed its message (exit code 1).
struct RunRejected {};

// Thrown by a step that ends the whole run normally (exit code 0), such as
// the transmission that stops a timing run after its sample.
struct RunFinished {};

// Prints the message as a line of its own and ends the run with exit code 1.
[[noreturn]] void Reject(const std::string& message);
// Ends the run with exit code 1 without printing (message already printed).
[[noreturn]] void RejectQuietly();
