// Time of the engine: wall-clock seconds for the timing stop and autosave,
// and a 32-bit millisecond tick count for the timing line.
#pragma once

#include <cstdint>

// Seconds since an arbitrary fixed start; only differences are used.
using TimePoint = double;

TimePoint Now();
uint32_t TickCount();

// Whole seconds / minutes between two time points: absolute difference cut
// toward zero.
long long SecondsBetween(TimePoint a, TimePoint b);
long long MinutesBetween(TimePoint a, TimePoint b);
