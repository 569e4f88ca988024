// What a run may hold in memory. The large tables (the receptor grid, the
// elements of split sources) are checked before they are laid out: a run
// that would go past the limit ends with "Out of memory" (exit code 3),
// where the system would otherwise take it down when memory ran out.
#pragma once

#include <cstdint>

// The memory the run may use, in bytes: the machine's memory, or less when
// the process's limits (address space, data) or its control group allow
// less.
uint64_t MemoryLimit();

// Throws EngineError("Out of memory") when what the process holds now and
// `bytes` more would go past MemoryLimit().
void EnsureMemoryFor(double bytes);
