// Storage of the run's large tables. A table of several megabytes is laid
// out on 2 MiB boundaries and offered to the kernel for huge pages, so that
// filling it costs a handful of page faults rather than one per 4 KiB page
// (on a virtual machine each fault is dear). Smaller tables are allocated
// as usual. Where the kernel gives no huge pages nothing changes.
#pragma once

#include <cstddef>
#include <new>

namespace large_table_detail {
void* Allocate(std::size_t bytes);
void Free(void* p, std::size_t bytes);
}  // namespace large_table_detail

template <class T>
struct LargeTableAllocator {
    using value_type = T;
    LargeTableAllocator() = default;
    template <class U>
    LargeTableAllocator(const LargeTableAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(large_table_detail::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) { large_table_detail::Free(p, n * sizeof(T)); }
    bool operator==(const LargeTableAllocator&) const { return true; }
};
