#pragma once
// Memory straight from the system, aligned to a power of two: the partition store's key
// blocks. A region of 2 MB or more is aligned to 2 MB and advised to use huge pages, so that
// filling gigabytes of keys costs a page fault every 2 MB rather than every 4 KB.
#include <cstddef>

namespace NorvaneCount {

class AlignedRegion {
public:
    AlignedRegion() = default;
    // bytes: a multiple of the page size; alignment: a power of two. Throws std::bad_alloc.
    AlignedRegion(size_t bytes, size_t alignment);
    ~AlignedRegion();
    AlignedRegion(AlignedRegion&& other) noexcept;
    AlignedRegion& operator=(AlignedRegion&& other) noexcept;
    AlignedRegion(const AlignedRegion&) = delete;
    AlignedRegion& operator=(const AlignedRegion&) = delete;

    void* Data() const { return data_; }
    size_t Bytes() const { return bytes_; }

private:
    void* data_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace NorvaneCount
