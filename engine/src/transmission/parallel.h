// The worker threads of a run. The transmissions cut their receptors into
// fixed chunks (the same whatever the thread count) and hand the chunks to
// these threads; a chunk touches only its own receptors, so every receptor
// still receives its sources in table order and the results do not depend
// on how many threads there are.
//
// The pool is created at its first use and lives until the program ends;
// the calling thread works on chunks too, so a loop still ends when some or
// all of the threads could not be started. Idle threads sleep after a short
// poll, so a run on many threads takes little more CPU time than on one.
#pragma once

#include <cstdint>
#include <type_traits>

// Threads of the run: the machine's cores, or fewer when the environment
// variable PLUMCORE_THREADS holds a smaller positive number. Read once.
int ThreadCount();

namespace parallel_detail {
using ChunkFunction = void (*)(void* context, int64_t chunk);
void Run(int64_t chunks, ChunkFunction function, void* context, bool onThreads);
int Start(int64_t chunks, ChunkFunction function, void* context);
}  // namespace parallel_detail

// Calls task(chunk) once for every chunk 0..chunks-1, spread over the
// threads, and returns when all have finished. Each chunk starts without
// floating-point fault flags; the division-by-zero, invalid and overflow flags
// that the chunks raise are raised on the calling thread at the end (each
// thread has flags of its own), so a later fetestexcept sees them, and the
// caller's own flags are kept. The first exception a task throws is
// rethrown here once every chunk has been taken or skipped. A loop too
// small to be worth waking the workers passes onThreads false: it runs on
// the calling thread alone, in the same way.
template <class Task>
void ParallelFor(int64_t chunks, Task&& task, bool onThreads = true) {
    using T = std::remove_reference_t<Task>;
    auto call = [](void* context, int64_t chunk) { (*static_cast<T*>(context))(chunk); };
    parallel_detail::Run(chunks, call, const_cast<void*>(static_cast<const void*>(&task)),
                         onThreads);
}

// Loops of the same kind that the workers run in the background while the
// caller goes on with other work, at most two at a time, the older first:
// StartBackgroundLoop returns at once with the loop's number, and
// FinishBackgroundLoop has the caller take the chunks still left, waits for
// the others and then raises their flags and rethrows their first exception
// as ParallelFor does. The task must live until then. A worker leaves a
// background loop between two chunks when a ParallelFor of the caller wants
// hands. Only when BackgroundLoopPossible: several threads, not inside a
// task, fewer than two background loops running.
bool BackgroundLoopPossible();
template <class Task>
int StartBackgroundLoop(int64_t chunks, Task& task) {
    auto call = [](void* context, int64_t chunk) { (*static_cast<Task*>(context))(chunk); };
    return parallel_detail::Start(chunks, call, static_cast<void*>(&task));
}
void FinishBackgroundLoop(int loop);
