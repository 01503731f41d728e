#pragma once
// The k-mer occurrences of a counting pass, bucketed by their leading bases. Each counting
// thread fills small per-partition buffers; a full buffer becomes a chunk that stays in
// memory while the resident total is under its cap and is otherwise appended to the
// thread's spill file. Partitions are ranges of the packed order, so sorting each one on
// its own and writing them in turn gives the whole output in ascending order.
//
// A spilled chunk carries, in the word after its keys, where the thread's previous chunk of
// the same partition lies, so memory holds only the last one of each partition: what the
// store keeps besides the resident keys is fixed by partitions and threads, however much
// is spilled. Spilled chunks gather in a per-thread staging buffer that goes to the file in
// one write, so small chunks do not cost a system call each.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/temporary_files.h"

namespace NorvaneCount {

class PartitionStore {
public:
    // spillPrefix: path prefix of the spill files (one per thread, made only when needed, each
    // a TemporaryFile of stem spillPrefix + thread).
    // bufferEntries must stay below 65536 (a chunk's size is kept in 16 bits).
    PartitionStore(size_t partitions, int threads, size_t bufferEntries, uint64_t residentCap,
                   std::string spillPrefix);
    ~PartitionStore();
    PartitionStore(const PartitionStore&) = delete;
    PartitionStore& operator=(const PartitionStore&) = delete;

    // Memory a store of this shape holds whatever it is given: the threads' buffers, their
    // spill staging and the per-partition bookkeeping (resident chunks come on top, counted
    // in ResidentBytes).
    static uint64_t FixedBytes(size_t partitions, int threads, size_t bufferEntries);
    // The most that this many keys take as resident chunks: full ones, and a part-filled one
    // for every partition of every thread at the end.
    static uint64_t ResidentBytesAtMost(uint64_t keys, size_t partitions, int threads, size_t bufferEntries);

    class Writer {
    public:
        void Add(size_t partition, uint64_t key) {
            size_t& fill = fill_[partition];
            buffer_[partition * stride_ + fill] = key;
            if (++fill == stride_ - 1) Flush(partition);
        }
        // Stores what the buffers hold, writes out the thread's staged spill and frees both;
        // the writer takes no more keys. Gather waits for every writer's FlushAll.
        void FlushAll();

    private:
        friend class PartitionStore;
        void Flush(size_t partition);
        PartitionStore* store_ = nullptr;
        int thread_ = 0;
        size_t stride_ = 0;  // a buffer's keys plus the word that links a spilled chunk
        std::vector<uint64_t> buffer_;
        std::vector<size_t> fill_;
    };

    Writer& ForThread(int thread) { return writers_[thread]; }
    size_t Partitions() const { return partitions_; }
    uint64_t Entries(size_t partition) const;
    // Copies the partition's keys (Entries of them, in no particular order) to dst and frees
    // its in-memory chunks. Safe to call for different partitions at once.
    void Gather(size_t partition, uint64_t* dst);
    // The resident chunks with their allocation and list overhead.
    uint64_t ResidentBytes() const { return resident_.load(std::memory_order_relaxed); }
    bool Spilled() const { return spilled_.load(std::memory_order_relaxed); }

private:
    struct Chunk {
        std::unique_ptr<uint64_t[]> data;
        uint32_t count = 0;
    };
    // One thread's share of one partition.
    struct Bin {
        std::vector<Chunk> resident;
        uint64_t entries = 0;    // resident and spilled keys
        uint64_t lastSpill = 0;  // link to the last spilled chunk (see Link), 0 for none
    };
    struct SpillFile {
        std::string path;
        int fd = -1;
        uint64_t size = 0;  // bytes written and staged
        std::unique_ptr<uint64_t[]> staged;  // made at the thread's first spill
        size_t stagedWords = 0;
        CommonCode::TemporaryFile file;  // removed with the store, or by a signal
    };
    // keys has room for one more word, where a spilled chunk's link is put.
    void Store(int thread, size_t partition, uint64_t* keys, size_t n);
    static uint64_t ResidentCost(size_t n);
    static size_t StagingWords(size_t bufferEntries);
    void WriteStaged(SpillFile& s);

    size_t partitions_;
    size_t bufferEntries_;
    uint64_t residentCap_;
    std::string spillPrefix_;
    std::vector<Writer> writers_;
    std::vector<std::vector<Bin>> bins_;  // [thread][partition]
    std::vector<SpillFile> spills_;       // [thread]
    std::atomic<uint64_t> resident_{0};
    std::atomic<bool> spilled_{false};
};

}  // namespace NorvaneCount
