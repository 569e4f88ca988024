#include "base/clock.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

// Tests speed the clock up through PLUMCORE_TEST_TIME_SCALE so that the
// 15-second sample and the autosave interval can be reached quickly.
double TimeScale() {
    static const double scale = [] {
        const char* s = std::getenv("PLUMCORE_TEST_TIME_SCALE");
        if (s == nullptr) return 1.0;
        char* end = nullptr;
        double v = std::strtod(s, &end);
        return (end != s && v > 0 && std::isfinite(v)) ? v : 1.0;
    }();
    return scale;
}

double RawSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TimePoint Now() { return RawSeconds() * TimeScale(); }

uint32_t TickCount() { return static_cast<uint32_t>(static_cast<uint64_t>(Now() * 1000.0)); }

long long SecondsBetween(TimePoint a, TimePoint b) {
    return static_cast<long long>(std::fabs(a - b));
}

long long MinutesBetween(TimePoint a, TimePoint b) {
    return static_cast<long long>(std::fabs(a - b) / 60.0);
}
