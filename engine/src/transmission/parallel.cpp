// The pool of worker threads: created once, woken for every parallel loop.
// A thread with nothing to do polls for a few tens of microseconds (long
// enough for the caller's bookkeeping between two loops of a transmission)
// and then sleeps, so that idle threads cost no CPU time; so does the
// caller while it waits for the last chunks of a loop.
#include "transmission/parallel.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cfenv>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kFaultFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
// How long a thread polls before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(20);
// Polls between two looks at the clock.
constexpr int kPollsPerClock = 64;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls condition for up to kSpin; true when it came true.
template <class Condition>
bool Spin(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int polls = 1;; ++polls) {
        if (condition()) return true;
        Pause();
        if (polls % kPollsPerClock == 0 && std::chrono::steady_clock::now() > until)
            return condition();
    }
}

int MachineCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

// PLUMCORE_THREADS as a positive decimal number, 0 when unset or not one.
int ThreadsFromEnvironment() {
    const char* text = std::getenv("PLUMCORE_THREADS");
    if (text == nullptr || *text == '\0') return 0;
    long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + (*c - '0');
        if (value > 1 << 20) return 0;
    }
    return static_cast<int>(value);
}

thread_local bool insideTask = false;

// Only the fault flags matter; reading them is cheaper than clearing all.
void ClearFaultFlags() {
    if (std::fetestexcept(kFaultFlags) != 0) std::feclearexcept(kFaultFlags);
}

// One loop of the pool. A loop is open from its start until its caller has
// taken its own last chunk; workers join it only while it is open, so a
// worker that comes late never holds the caller up. The caller returns
// once every chunk is done; the next loop in the same place waits for the
// workers still inside the previous one (they only find that no chunk is
// left) before it reuses the fields. Joining takes no lock: a worker counts
// itself in, then checks that the loop it saw is still open.
struct Loop {
    // Loop number times 2, plus 1 while the loop is open.
    std::atomic<uint64_t> state{0};
    std::atomic<int> inside{0};  // workers that joined and are still in it

    // Written by the caller while no worker is inside.
    parallel_detail::ChunkFunction function = nullptr;
    void* context = nullptr;
    // Atomic only so that a worker may glance at it from outside.
    std::atomic<int64_t> chunks{0};
    // The counters on lines of their own: every thread takes chunks from
    // next, and done is waited on.
    alignas(64) std::atomic<int64_t> next{0};
    alignas(64) std::atomic<int64_t> done{0};
    alignas(64) std::atomic<int> flags{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;

    // Open with chunks nobody has taken yet (a glance: it may change at once).
    bool Wanted() const {
        return (state.load() & 1) != 0 &&
               next.load(std::memory_order_relaxed) < chunks.load(std::memory_order_relaxed);
    }
};

// The caller's loops: one at a time in the foreground, which the caller
// waits for, and at most one in the background, which the workers run while
// the caller goes on. A worker takes the foreground's chunks first and
// leaves the background loop between two of its chunks when the foreground
// wants hands. Sleepers are woken under the mutex, and the thread that
// finishes a loop's last chunk wakes the caller the same way, so no wake-up
// is lost.
class Pool {
public:
    // A thread that cannot be made (no room for its stack, a limit on
    // threads) leaves its share to those that started and the caller, who
    // takes whatever chunks are left.
    explicit Pool(int workers) {
        try {
            threads_.reserve(static_cast<size_t>(workers));
            for (int k = 0; k < workers; ++k) threads_.emplace_back([this] { Worker(); });
        } catch (const std::exception&) {
        }
    }

    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true);
            epoch_.fetch_add(1);
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    void Run(int64_t chunks, parallel_detail::ChunkFunction function, void* context) {
        Open(foreground_, chunks, function, context, chunks - 1);
        Close(foreground_);
    }

    // Background loops, in one of two places.
    void Start(int slot, int64_t chunks, parallel_detail::ChunkFunction function, void* context,
               bool otherRuns) {
        Open(background_[slot], chunks, function, context, chunks);
        older_.store(otherRuns ? 1 - slot : slot);
    }

    void Finish(int slot) { Close(background_[slot]); }

private:
    // Opens a loop and wakes sleepers for `wanted` of its chunks, all
    // together: woken one after another, the last would start long after
    // the first. Each worker that joins also wakes one more while chunks
    // are left, for a loop that its first takers do not finish.
    void Open(Loop& loop, int64_t chunks, parallel_detail::ChunkFunction function, void* context,
              int64_t wanted) {
        while (loop.inside.load() != 0) Pause();  // they are on their way out
        loop.function = function;
        loop.context = context;
        loop.chunks.store(chunks);
        loop.next.store(0);
        loop.done.store(0);
        loop.flags.store(0);
        loop.failed.store(false);
        loop.error = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            loop.state.store((loop.state.load() + 2) | 1);
            epoch_.fetch_add(1);
        }
        const int sleeping = sleeping_.load();
        if (wanted <= 0 || sleeping == 0) return;
        if (wanted >= sleeping) {
            wake_.notify_all();
            return;
        }
        for (int64_t k = 0; k < wanted; ++k) wake_.notify_one();
    }

    // The caller takes the chunks still left, closes the loop and waits for
    // the chunks that others are still computing.
    void Close(Loop& loop) {
        // The caller's flags stay as they were; its own tasks' flags join
        // those of the workers.
        fexcept_t saved;
        std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
        Work(loop, false);
        std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
        loop.state.store(loop.state.load() & ~uint64_t{1});  // closed: nobody joins any more
        const int64_t chunks = loop.chunks.load();
        const auto finished = [&loop, chunks] {
            return loop.done.load(std::memory_order_acquire) == chunks;
        };
        if (!Spin(finished)) {
            std::unique_lock<std::mutex> lock(mutex_);
            finishedCv_.wait(lock, finished);
        }
        const int raised = loop.flags.load();
        if (raised != 0) std::feraiseexcept(raised);
        if (loop.error) std::rethrow_exception(loop.error);
    }

    void Worker() {
        for (;;) {
            // Loops opened after this look wake the worker, or it sees them.
            const uint64_t seen = epoch_.load();
            if (stop_.load()) return;
            if (Join(foreground_, false)) continue;
            const int older = older_.load();
            if (Join(background_[older], true)) continue;
            if (Join(background_[1 - older], true)) continue;
            const auto news = [&] { return epoch_.load() != seen; };
            if (!Spin(news)) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleeping_.fetch_add(1);
                wake_.wait(lock, news);
                sleeping_.fetch_sub(1);
            }
        }
    }

    // Takes chunks of the loop while it is open; true when it took any.
    bool Join(Loop& loop, bool background) {
        const uint64_t state = loop.state.load();
        if ((state & 1) == 0) return false;
        loop.inside.fetch_add(1);
        bool worked = false;
        if (loop.state.load() == state) {
            // One chunk for this worker and one more for the next.
            if (loop.next.load(std::memory_order_relaxed) + 1 < loop.chunks.load()) WakeOne();
            worked = Work(loop, background);
        }
        loop.inside.fetch_sub(1, std::memory_order_release);
        return worked;
    }

    void WakeOne() {
        if (sleeping_.load() > 0) wake_.notify_one();
    }

    // Takes chunks until none is left (a worker in the background loop stops
    // earlier when the foreground loop wants hands); each chunk's flags are
    // collected as it ends, the chunks done are counted in once at the end.
    bool Work(Loop& loop, bool background) {
        insideTask = true;
        const int64_t chunks = loop.chunks.load(std::memory_order_relaxed);
        int64_t done = 0;
        for (;;) {
            if (background && foreground_.Wanted()) break;
            const int64_t chunk = loop.next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks) break;
            if (!loop.failed.load(std::memory_order_relaxed)) {
                ClearFaultFlags();
                try {
                    loop.function(loop.context, chunk);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(loop.errorMutex);
                    if (!loop.error) loop.error = std::current_exception();
                    loop.failed.store(true);
                }
                if (const int raised = std::fetestexcept(kFaultFlags)) loop.flags.fetch_or(raised);
            }
            ++done;
        }
        insideTask = false;
        if (done == 0) return false;
        if (loop.done.fetch_add(done, std::memory_order_acq_rel) + done == chunks) {
            std::lock_guard<std::mutex> lock(mutex_);
            finishedCv_.notify_all();
        }
        return true;
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;        // workers wait here for a loop
    std::condition_variable finishedCv_;  // the caller waits here for the last chunk
    std::atomic<int> sleeping_{0};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> epoch_{0};  // counts the loops opened
    Loop foreground_;
    Loop background_[2];
    std::atomic<int> older_{0};  // the background loop started first
};

}  // namespace

int ThreadCount() {
    static const int count = [] {
        const int cores = MachineCores();
        const int wanted = ThreadsFromEnvironment();
        return wanted > 0 && wanted < cores ? wanted : cores;
    }();
    return count;
}

namespace {

Pool& ThePool() {
    static Pool pool(ThreadCount() - 1);
    return pool;
}

// The places of the background loops started and not yet finished by
// their caller (only the caller reads or writes them).
bool backgroundBusy[2] = {false, false};

}  // namespace

void parallel_detail::Run(int64_t chunks, ChunkFunction function, void* context, bool onThreads) {
    if (chunks <= 0) return;
    if (!onThreads || chunks == 1 || insideTask || ThreadCount() <= 1) {
        // The same flags as on the pool: each chunk starts without fault
        // flags, the caller keeps its own and gets those of the chunks.
        fexcept_t saved;
        std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
        int raised = 0;
        try {
            for (int64_t chunk = 0; chunk < chunks; ++chunk) {
                ClearFaultFlags();
                function(context, chunk);
                raised |= std::fetestexcept(kFaultFlags);
            }
        } catch (...) {
            std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
            throw;
        }
        std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
        if (raised != 0) std::feraiseexcept(raised);
        return;
    }
    ThePool().Run(chunks, function, context);
}

int parallel_detail::Start(int64_t chunks, ChunkFunction function, void* context) {
    const int slot = backgroundBusy[0] ? 1 : 0;
    backgroundBusy[slot] = true;
    ThePool().Start(slot, chunks, function, context, backgroundBusy[1 - slot]);
    return slot;
}

void FinishBackgroundLoop(int loop) {
    if (loop < 0 || loop > 1 || !backgroundBusy[loop]) return;
    backgroundBusy[loop] = false;
    ThePool().Finish(loop);
}

bool BackgroundLoopPossible() {
    return ThreadCount() > 1 && !insideTask && !(backgroundBusy[0] && backgroundBusy[1]);
}
