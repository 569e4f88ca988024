// The pool of worker threads: created once, woken for every parallel loop.
// Between loops that follow each other closely the workers wait by polling
// for a while before they sleep, so that a transmission's many short loops
// do not pay a wake-up each.
#include "parallel.h"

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
// Polls of a waiting caller before it yields its time slice.
constexpr int kIdlePolls = 4000;
// How long an idle worker polls for the next loop before it sleeps: longer
// than the caller's usual work between two loops of a transmission.
constexpr auto kIdleSpin = std::chrono::microseconds(1000);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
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
// loop it saw is still open. Idle workers poll for a while, then sleep on a
// condition variable that the caller signals only when someone sleeps.
class Pool {
public:
    explicit Pool(int workers) {
        threads_.reserve(static_cast<size_t>(workers));
        for (int k = 0; k < workers; ++k) threads_.emplace_back([this] { Worker(); });
    }

    ~Pool() {
        stop_.store(true);
        Publish(state_.load() + 2);
        for (std::thread& t : threads_) t.join();
    }

    void Run(int64_t chunks, parallel_detail::ChunkFunction function, void* context) {
        WaitUntil([this] { return inside_.load() == 0; });
        function_ = function;
        context_ = context;
        chunks_ = chunks;
        next_.store(0);
        done_.store(0);
        flags_.store(0);
        failed_.store(false);
        error_ = nullptr;
        const uint64_t open = (state_.load() + 2) | 1;  // next loop, open
        Publish(open);

        // The caller's flags stay as they were; its own tasks' flags join
        // those of the workers.
        fexcept_t saved;
        std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
        Work();
        std::fesetexceptflag(&saved, FE_ALL_EXCEPT);
        state_.store(open & ~uint64_t{1});  // closed: nobody joins any more
        WaitUntil([this, chunks] { return done_.load(std::memory_order_acquire) == chunks; });
        const int raised = flags_.load();
        if (raised != 0) std::feraiseexcept(raised);
        if (error_) std::rethrow_exception(error_);
    }

private:
    template <class Condition>
    static void WaitUntil(Condition condition) {
        for (int polls = 0; !condition(); ++polls) {
            if (polls < kIdlePolls) Pause();
            else std::this_thread::yield();
        }
    }

    // A new state for the workers, waking those that sleep.
    void Publish(uint64_t state) {
        state_.store(state);
        if (sleeping_.load() > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            wake_.notify_all();
        }
    }

    void Worker() {
        uint64_t seen = 0;  // the last state this worker looked at
        for (;;) {
            uint64_t state = state_.load();
            if (state == seen) {
                const auto until = std::chrono::steady_clock::now() + kIdleSpin;
                for (int polls = 1; state == seen; ++polls) {
                    Pause();
                    state = state_.load();
                    if (polls % 256 == 0 && std::chrono::steady_clock::now() > until) break;
                }
            }
            if (state == seen) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleeping_.fetch_add(1);
                wake_.wait(lock, [&] { return state_.load() != seen; });
                sleeping_.fetch_sub(1);
                state = state_.load();
            }
            if (stop_.load()) return;
            seen = state;
            if ((state & 1) == 0) continue;  // closed already
            inside_.fetch_add(1);
            if (state_.load() == state) Work();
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
        if (done > 0) done_.fetch_add(done, std::memory_order_release);
        insideTask = false;
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<int> sleeping_{0};
    std::atomic<bool> stop_{false};
    // Loop number times 2, plus 1 while the loop is open.
    std::atomic<uint64_t> state_{0};
    std::atomic<int> inside_{0};     // workers that joined a loop and are still in it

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

void parallel_detail::Run(int64_t chunks, ChunkFunction function, void* context) {
    if (chunks <= 0) return;
    if (chunks == 1 || insideTask || ThreadCount() <= 1) {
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
