#include "base/largetable.h"

#include <sys/mman.h>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size on a table is laid out for huge pages.
constexpr std::size_t kLargeFrom = std::size_t{4} << 20;

std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* large_table_detail::Allocate(std::size_t bytes) {
    if (bytes < kLargeFrom) return ::operator new(bytes);
    const std::size_t size = Rounded(bytes);
    void* p = ::operator new (size, std::align_val_t{kHugePage});
    // Only advice: a kernel without huge pages keeps its small ones.
    madvise(p, size, MADV_HUGEPAGE);
    return p;
}

void large_table_detail::Free(void* p, std::size_t bytes) {
    if (bytes < kLargeFrom) {
        ::operator delete(p);
        return;
    }
    ::operator delete (p, std::align_val_t{kHugePage});
}
