#pragma once
// The k-mer occurrences of a counting pass, bucketed by their leading bases. Each counting
// thread fills small per-partition buffers; a full buffer becomes a chunk that stays in
// memory while the resident total is under its cap and is otherwise appended to the
// thread's spill file. Partitions are ranges of the packed order, so sorting each one on
// its own and writing them in turn gives the whole output in ascending order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "counter/cleanup_files.h"

namespace NorvaneCount {

class PartitionStore {
public:
    // spillPrefix: path prefix of the spill files (one per thread, made only when needed).
    PartitionStore(size_t partitions, int threads, size_t bufferEntries, uint64_t residentCap,
                   std::string spillPrefix);
    ~PartitionStore();
    PartitionStore(const PartitionStore&) = delete;
    PartitionStore& operator=(const PartitionStore&) = delete;

    class Writer {
    public:
        void Add(size_t partition, uint64_t key) {
            size_t& fill = fill_[partition];
            buffer_[partition * bufferEntries_ + fill] = key;
            if (++fill == bufferEntries_) Flush(partition);
        }
        // Stores what the buffers hold and frees them; the writer takes no more keys.
        void FlushAll();

    private:
        friend class PartitionStore;
        void Flush(size_t partition);
        PartitionStore* store_ = nullptr;
        int thread_ = 0;
        size_t bufferEntries_ = 0;
        std::vector<uint64_t> buffer_;
        std::vector<size_t> fill_;
    };

    Writer& ForThread(int thread) { return writers_[thread]; }
    size_t Partitions() const { return partitions_; }
    uint64_t Entries(size_t partition) const;
    // Copies the partition's keys (Entries of them, in no particular order) to dst and frees
    // its in-memory chunks. Safe to call for different partitions at once.
    void Gather(size_t partition, uint64_t* dst);
    uint64_t ResidentBytes() const { return resident_.load(std::memory_order_relaxed); }
    bool Spilled() const { return spilled_.load(std::memory_order_relaxed); }

private:
    struct Chunk {
        std::unique_ptr<uint64_t[]> data;  // null when the chunk is in the spill file
        uint32_t count = 0;
        uint64_t offset = 0;
    };
    struct SpillFile {
        std::string path;
        int fd = -1;
        uint64_t size = 0;
        CleanupGuard guard;
    };
    void Store(int thread, size_t partition, const uint64_t* keys, size_t n);

    size_t partitions_;
    uint64_t residentCap_;
    std::string spillPrefix_;
    std::vector<Writer> writers_;
    std::vector<std::vector<std::vector<Chunk>>> chunks_;  // [thread][partition]
    std::vector<SpillFile> spills_;                        // [thread]
    std::atomic<uint64_t> resident_{0};
    std::atomic<bool> spilled_{false};
};

}  // namespace NorvaneCount
