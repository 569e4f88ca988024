/*
 * Runs one harness step between two resets of the run state, with the console captured and the
 * decimal separator set to a comma, and sorts how it ended. A rejection must leave the console
 * ending in a message, an engine error must carry text, and running out of memory ends quietly.
 * Other exceptions pass through uncaught.
 */
#include "enginerun.h"

#include <new>

#include "results/console.h"
#include "base/errors.h"
#include "base/fpcheck.h"
#include "base/numtext.h"
#include "run/runstate.h"
#include "scratch.h"

namespace {

// A rejection says why: its message follows the echo of the line it
// rejects. (A list of missing items may stand as a heading alone.)
bool EndsWithMessage(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (text.empty()) return false;
    // Only the last line counts: "X 5 -> " ends in "-> " and is a bare echo (false), while "X 5 ->
    // bad value" is a message (true).
    const auto lineStart = text.find_last_of('\n');
    const std::string last = text.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    return last.size() < 3 || last.compare(last.size() - 3, 3, "-> ") != 0;
}

}  // namespace

std::string RunEngineStep(const std::function<void()>& step) {
    ResetRunState();
    RunDecimalSeparator = ',';
    ClearFloatingPointFlags();
    ConsoleCaptureBegin();
    bool rejected = false;
    try {
        step();
    } catch (const RunRejected&) {
        rejected = true;
    } catch (const EngineError& e) {
        if (std::string(e.what()).empty()) Finding("an engine error without a text");
    } catch (const std::bad_alloc&) {
    }
    std::string out = ConsoleCaptureEnd();
    if (rejected && !EndsWithMessage(out))
        Finding("a rejected check without a message; the console ends: " +
                out.substr(out.size() > 600 ? out.size() - 600 : 0));
    // The comma set before the step is checked here, so a step that changes the separator without
    // restoring it is reported.
    if (RunDecimalSeparator != ',') Finding("the run's decimal separator was left changed");
    ResetRunState();
    return out;
}
