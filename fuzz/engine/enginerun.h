// What the engine harnesses share: a clean run state per input and the
// ends of a run that are the engine's own.
#pragma once

#include <functional>
#include <string>

// Runs step with the run state reset and the console captured. The
// engine's documented ends return normally: a rejected check (exit code 1),
// which must have printed its message; its error
// (exit code 3), which must have a text; and memory running out (the
// "Out of memory" error block). Any other exception escapes to the fuzzer.
// Returns the captured console text.
std::string RunEngineStep(const std::function<void()>& step);
