/*
 * Maps anonymous pages with room to spare, trims both ends down to an aligned block and owns that
 * block until destruction. A move empties its source, so that one region unmaps each block. Zero
 * bytes means no mapping and a null pointer.
 */
#include "counter/aligned_region.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace NorvaneCount {
namespace {
constexpr size_t hugePage = size_t{2} << 20;
}

AlignedRegion::AlignedRegion(size_t bytes, size_t alignment) {
    if (bytes == 0) return;
    bytes = (bytes + 4095) & ~size_t{4095};
    if (bytes >= hugePage) alignment = std::max(alignment, hugePage);
    // Map enough to find an aligned start inside, then hand back the rest.
    const size_t slack = alignment > 4096 ? alignment : 0;
    void* p = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    // With 2 MB wanted at 2 MB alignment, 4 MB are mapped. If they start at 3 MB, the block is 4
    // to 6 MB, and 3 to 4 and 6 to 7 go back.
    const uintptr_t aligned = (start + alignment - 1) & ~(uintptr_t{alignment} - 1);
    if (aligned > start) ::munmap(p, aligned - start);
    const uintptr_t end = start + bytes + slack;
    if (end > aligned + bytes) ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    data_ = reinterpret_cast<void*>(aligned);
    bytes_ = bytes;
    if (bytes >= hugePage) ::madvise(data_, bytes_, MADV_HUGEPAGE);  // a hint: fine if refused
}

AlignedRegion::~AlignedRegion() {
    if (data_ != nullptr) ::munmap(data_, bytes_);
}

AlignedRegion::AlignedRegion(AlignedRegion&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

AlignedRegion& AlignedRegion::operator=(AlignedRegion&& other) noexcept {
    // Without this check a self-move would unmap the block and then keep its address.
    if (this != &other) {
        if (data_ != nullptr) ::munmap(data_, bytes_);
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

}  // namespace NorvaneCount
