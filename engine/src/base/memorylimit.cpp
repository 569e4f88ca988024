// The memory limit of a run and the check before large tables.
#include "base/memorylimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "base/errors.h"

namespace {

// A number of bytes from a control group's limit file; 0 when it has none.
uint64_t LimitFromFile(const char* path) {
    std::ifstream in(path);
    std::string text;
    // A missing or unreadable file, or any text that is not all digits, yields 0, which the caller
    // treats as no limit.
    if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    try {
        // Digits beyond 64 bits make stoull throw; that also counts as no limit.
        return std::stoull(text);
    } catch (...) {
        return 0;
    }
}

// Pages the process holds (resident) and has mapped (its address space).
void Usage(uint64_t& resident, uint64_t& mapped) {
    resident = mapped = 0;
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, rss = 0;
    // The first two fields of statm are the total and resident sizes in pages; if they cannot be
    // read, both stay 0.
    if (!(in >> size >> rss)) return;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    resident = rss * page;
    mapped = size * page;
}

uint64_t AddressSpaceLimit() {
    rlimit r{};
    // UINT64_MAX stands for no limit; the smaller of the address-space and data limits wins.
    uint64_t limit = UINT64_MAX;
    if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        limit = std::min<uint64_t>(limit, r.rlim_cur);
    if (getrlimit(RLIMIT_DATA, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
        limit = std::min<uint64_t>(limit, r.rlim_cur);
    return limit;
}

}  // namespace

uint64_t MemoryLimit() {
    // Computed once on the first call and kept for the life of the process, so later limit changes
    // are not seen.
    static const uint64_t limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        uint64_t bytes = pages > 0 && page > 0
                             ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page)
                             : UINT64_MAX;
        // The cgroup v2 and v1 limit files; whichever exists and holds a positive number can lower
        // the physical memory size.
        for (const char* group :
             {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
            const uint64_t g = LimitFromFile(group);
            if (g > 0) bytes = std::min(bytes, g);
        }
        return std::min(bytes, AddressSpaceLimit());
    }();
    return limit;
}

void EnsureMemoryFor(double bytes) {
    uint64_t resident = 0, mapped = 0;
    Usage(resident, mapped);
    const double limit = static_cast<double>(MemoryLimit());
    const double space = static_cast<double>(AddressSpaceLimit());
    // The negated test also rejects NaN and negative requests. Resident memory is measured against
    // MemoryLimit, and the mapped total only against the address-space limit.
    if (!(bytes >= 0) || static_cast<double>(resident) + bytes > limit ||
        static_cast<double>(mapped) + bytes > space)
        throw EngineError("Out of memory");
}
