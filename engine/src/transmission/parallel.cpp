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

// A loop is open from its start until the caller has taken its own last
// chunk; workers join it only while it is open, so a worker that wakes late
// never holds the caller up. The caller returns once every chunk is done;
// the next loop waits for the workers still inside the previous one (they
// only find that no chunk is left) before it reuses the loop's fields.
// Joining takes no lock: a worker counts itself in, then checks that the
// loop it saw is still open. Sleepers are woken under the mutex, and the
// thread that finishes a loop's last chunk wakes the caller the same way,
// so no wake-up is lost.
class Pool {
public:
    explicit Pool(int workers) {
        threads_.reserve(static_cast<size_t>(workers));
        for (int k = 0; k < workers; ++k) threads_.emplace_back([this] { Worker(); });
    }

    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_.store(true);
            state_.store(state_.load() + 2);
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    void Run(int64_t chunks, parallel_detail::ChunkFunction function, void* context) {
        while (inside_.load() != 0) Pause();  // they are on their way out
        function_ = function;
        context_ = context;
        chunks_ = chunks;
        next_.store(0);
        done_.store(0);
        flags_.store(0);
        failed_.store(false);
        error_ = nullptr;
        const uint64_t open = (state_.load() + 2) | 1;  // next loop, open
        Publish(open, chunks - 1);

        // The caller's flags stay as they were; its own tasks' flags join
        // those of the workers.
        fexcept_t saved;
        std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
        Work();
        std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
        state_.store(open & ~uint64_t{1});  // closed: nobody joins any more
        const auto finished = [this, chunks] {
            return done_.load(std::memory_order_acquire) == chunks;
        };
        if (!Spin(finished)) {
            std::unique_lock<std::mutex> lock(mutex_);
            finishedCv_.wait(lock, finished);
        }
        const int raised = flags_.load();
        if (raised != 0) std::feraiseexcept(raised);
        if (error_) std::rethrow_exception(error_);
    }

private:
    // A new loop for the workers. Workers still polling join at once; of
    // the sleepers as many are woken as there are chunks beside the
    // caller's first, all together: woken one after another, the last
    // would start long after the first. Each worker that joins also wakes
    // one more while chunks are left, for a loop that its first takers
    // do not finish.
    void Publish(uint64_t state, int64_t wanted) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            state_.store(state);
        }
        const int sleeping = sleeping_.load();
        if (wanted <= 0 || sleeping == 0) return;
        if (wanted >= sleeping) {
            wake_.notify_all();
            return;
        }
        for (int64_t k = 0; k < wanted; ++k) wake_.notify_one();
    }

    void WakeOne() {
        if (sleeping_.load() > 0) wake_.notify_one();
    }

    void Worker() {
        uint64_t seen = 0;  // the last state this worker looked at
        for (;;) {
            uint64_t state = state_.load();
            if (state == seen && !Spin([&] { return (state = state_.load()) != seen; })) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleeping_.fetch_add(1);
                wake_.wait(lock, [&] { return (state = state_.load()) != seen; });
                sleeping_.fetch_sub(1);
            }
            if (stop_.load()) return;
            seen = state;
            if ((state & 1) == 0) continue;  // closed already
            inside_.fetch_add(1);
            if (state_.load() == state) {
                // One chunk for this worker and one more for the next.
                if (next_.load(std::memory_order_relaxed) + 1 < chunks_) WakeOne();
                Work();
            }
            inside_.fetch_sub(1, std::memory_order_release);
        }
    }

    // Takes chunks until none is left; each chunk's flags are collected as
    // it ends, the chunks done are counted in once at the end.
    void Work() {
        insideTask = true;
        int64_t done = 0;
        for (;;) {
            const int64_t chunk = next_.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks_) break;
            if (!failed_.load(std::memory_order_relaxed)) {
                ClearFaultFlags();
                try {
                    function_(context_, chunk);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(errorMutex_);
                    if (!error_) error_ = std::current_exception();
                    failed_.store(true);
                }
                if (const int raised = std::fetestexcept(kFaultFlags)) flags_.fetch_or(raised);
            }
            ++done;
        }
        insideTask = false;
        if (done == 0) return;
        if (done_.fetch_add(done, std::memory_order_acq_rel) + done == chunks_) {
            std::lock_guard<std::mutex> lock(mutex_);
            finishedCv_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;        // workers wait here for a loop
    std::condition_variable finishedCv_;  // the caller waits here for the last chunk
    std::atomic<int> sleeping_{0};
    std::atomic<bool> stop_{false};
    // Loop number times 2, plus 1 while the loop is open.
    std::atomic<uint64_t> state_{0};
    std::atomic<int> inside_{0};  // workers that joined a loop and are still in it

    // The loop being run; written by the caller while no worker is inside.
    parallel_detail::ChunkFunction function_ = nullptr;
    void* context_ = nullptr;
    int64_t chunks_ = 0;
    // The counters on lines of their own: every thread takes chunks from
    // next_, and done_ is waited on.
    alignas(64) std::atomic<int64_t> next_{0};
    alignas(64) std::atomic<int64_t> done_{0};
    alignas(64) std::atomic<int> flags_{0};
    std::atomic<bool> failed_{false};
    std::mutex errorMutex_;
    std::exception_ptr error_;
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
    static Pool pool(ThreadCount() - 1);
    pool.Run(chunks, function, context);
}
