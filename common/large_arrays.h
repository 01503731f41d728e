#pragma once
// Arrays of many megabytes that are read or written at random places (the k-mer tables and
// what builds them) sit on huge pages where the system allows: on small pages nearly every
// such access also misses the TLB.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace CommonCode {

struct FreeLargeArray {
    void operator()(void* p) const { std::free(p); }
};

template <typename T>
using LargeArray = std::unique_ptr<T[], FreeLargeArray>;

// n elements (not initialised unless zeroed) and extra bytes beyond them; bytes receives the
// size allocated.
template <typename T>
LargeArray<T> AllocateLargeArray(size_t n, bool zeroed, size_t extra = 0, size_t* bytes = nullptr) {
    constexpr size_t hugePage = size_t{2} << 20;
    size_t size = n * sizeof(T) + extra;
    const bool huge = size >= 4 * hugePage;
    size = huge ? (size + hugePage - 1) / hugePage * hugePage : (size + 63) / 64 * 64;
    if (size == 0) size = 64;
    void* p = std::aligned_alloc(huge ? hugePage : 64, size);
    if (!p) throw std::bad_alloc();
    if (huge) ::madvise(p, size, MADV_HUGEPAGE);
    if (zeroed) std::memset(p, 0, size);
    if (bytes) *bytes = size;
    return LargeArray<T>(static_cast<T*>(p));
}

}  // namespace CommonCode
