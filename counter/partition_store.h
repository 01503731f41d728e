#pragma once
// The k-mer occurrences of a counting pass, bucketed by their leading bases. A key (what is
// left of a value below its partition's bases, and its strand) takes only the bytes it needs
// (see packed_keys.h), so a pass holds and moves no more than that.
//
// Each counting thread gathers a partition's keys in one cache line, and moves each full line
// to the partition's piece with streaming stores: the piece's memory is written without first
// being read, and the thread's lines, one a partition, stay in its cache. A full piece stays
// where it lies, as a chunk of its partition, and the thread goes on in a fresh piece cut from
// its current block, while the blocks keep under the resident cap; past it, a full piece is
// appended to the thread's spill file and filled again. So a key is written once on its way
// in and read once on its way out, and the store takes memory from the system a block at a
// time. Partitions are ranges of the packed order, so counting each one on its own and
// writing them in turn gives the output in ascending order.
//
// A spilled chunk carries, in the word after its keys, where the thread's previous chunk of
// the same partition lies, so memory holds only the last one of each partition: what the
// store keeps for spilled keys is fixed by partitions and threads, however much is spilled.
// Spilled chunks gather in a per-thread staging buffer that goes to the file in one write,
// so small chunks do not cost a system call each.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/temporary_files.h"
#include "counter/aligned_region.h"
#include "counter/packed_keys.h"

namespace NorvaneCount {

class PartitionStore {
public:
    static constexpr size_t smallestPieceBytes = 256;
    static constexpr size_t largestPieceBytes = 32 << 10;
    // keyBits: 1 to 64. pieceBytes: a power of two from smallestPieceBytes to
    // largestPieceBytes. spillPrefix: path prefix of the spill files (one per thread, made
    // only when needed, each a TemporaryFile of stem spillPrefix + thread).
    PartitionStore(size_t partitions, int threads, int keyBits, size_t pieceBytes, uint64_t residentCap,
                   std::string spillPrefix);
    ~PartitionStore();
    PartitionStore(const PartitionStore&) = delete;
    PartitionStore& operator=(const PartitionStore&) = delete;

    // The keys a full piece holds.
    static size_t KeysPerPiece(size_t pieceBytes, int keyBits);
    // Memory a store of this shape holds whatever it is given: the lines and the pieces being
    // filled (which hold the last keys of each partition at the end), the spill staging and
    // the per-partition bookkeeping. Full pieces kept in memory come on top, counted in
    // ResidentBytes.
    static uint64_t FixedBytes(size_t partitions, int threads, size_t pieceBytes);
    // The most that this many keys take in memory beyond the fixed bytes when the cap holds
    // them all: their full pieces, a part-used block a thread and the pieces' list entries.
    static uint64_t ResidentBytesAtMost(uint64_t keys, int threads, int keyBits, size_t pieceBytes,
                                        uint64_t residentCap);

    class Writer {
    public:
        void Add(size_t partition, uint64_t key) {
            uint8_t* line = lines_ + partition * keyLineBytes;
            unsigned at = fill_[partition];
            std::memcpy(line + at, &key, sizeof key);  // the bytes past the key belong to the next one
            at += keyBytes_;
            fill_[partition] = static_cast<uint8_t>(at);
            if (at == lineBytes_) LineFull(partition);
        }
        // Closes the part-filled pieces as the partitions' last chunks and writes out the
        // thread's staged spill; the writer takes no more keys. To be called on the thread
        // that added the keys, whose stores it makes visible to the others; counting waits
        // for every writer's FlushAll.
        void FlushAll();

    private:
        friend class PartitionStore;
        void LineFull(size_t partition);
        void PieceFull(size_t partition);
        uint8_t* NewPiece();  // null once the cap is reached
        PartitionStore* store_ = nullptr;
        int thread_ = 0;
        unsigned keyBytes_ = 8;
        unsigned lineBytes_ = 64;  // the bytes of a line's whole keys
        uintptr_t pieceMask_ = 0;
        uint8_t* lines_ = nullptr;       // a line a partition
        std::vector<uint8_t> fill_;      // bytes of keys in each partition's line
        std::vector<uint8_t*> cursor_;   // where each partition's next line goes
        uint8_t* blockNext_ = nullptr;
        uint8_t* blockEnd_ = nullptr;
        bool capped_ = false;
    };

    Writer& ForThread(int thread) { return writers_[thread]; }
    size_t Partitions() const { return partitions_; }
    // Bytes of the buffer ForEachChunk reads spilled chunks into.
    size_t ReadBufferBytes() const { return pieceBytes_ + sizeof(uint64_t); }
    uint64_t Entries(size_t partition) const;
    // Calls chunk(keys) for every chunk of the partition (keys.n > 0; Entries keys in all, in
    // no particular order): resident ones where they lie, spilled ones read into readBuffer,
    // of ReadBufferBytes(). Safe to call for different partitions at once.
    template <typename Chunk>
    void ForEachChunk(size_t partition, uint8_t* readBuffer, Chunk&& chunk) const;
    // The blocks of full pieces, held until the store goes.
    uint64_t ResidentBytes() const { return resident_.load(std::memory_order_relaxed); }
    bool Spilled() const { return spilled_.load(std::memory_order_relaxed); }

private:
    // One thread's share of one partition.
    struct Bin {
        std::vector<uint8_t*> pieces;  // full pieces kept in memory
        uint8_t* last = nullptr;       // the part-filled piece, from FlushAll
        size_t lastCount = 0;
        uint64_t entries = 0;    // resident and spilled keys
        uint64_t lastSpill = 0;  // link to the last spilled chunk (see Link), 0 for none
    };
    struct SpillFile {
        std::string path;
        int fd = -1;
        uint64_t size = 0;  // bytes written and staged
        std::unique_ptr<uint8_t[]> staged;  // made at the thread's first spill
        size_t stagedBytes = 0;
        CommonCode::TemporaryFile file;  // removed with the store, or by a signal
    };
    static size_t StagingBytes(size_t pieceBytes);
    static size_t BlockBytes(size_t pieceBytes, int threads, uint64_t residentCap);
    static uint64_t PieceListBytes(uint64_t pieces);
    PackedKeys Keys(const uint8_t* bytes, size_t n) const {
        return PackedKeys{bytes, n, keyBytes_, keysPerLine_, keyMask_};
    }
    bool TakeBlock(int thread, uint8_t*& next, uint8_t*& end);
    void Spill(int thread, size_t partition, const uint8_t* piece);
    void WriteStaged(SpillFile& s);
    // Reads a spilled chunk's keys and the link after them; throws on a link that leads
    // outside what was written.
    size_t ReadSpilled(int thread, uint64_t& link, uint64_t left, uint8_t* readBuffer) const;
    [[noreturn]] void Damaged(int thread) const;

    size_t partitions_;
    unsigned keyBytes_;
    unsigned keysPerLine_;
    uint64_t keyMask_;
    size_t pieceBytes_;
    size_t keysPerPiece_;
    uint64_t residentCap_;
    size_t blockBytes_;
    std::string spillPrefix_;
    std::vector<Writer> writers_;
    std::vector<AlignedRegion> lines_;                // [thread]
    std::vector<AlignedRegion> openPieces_;           // [thread]: each partition's first piece
    std::vector<std::vector<AlignedRegion>> blocks_;  // [thread]
    std::vector<std::vector<Bin>> bins_;              // [thread][partition]
    std::vector<SpillFile> spills_;                   // [thread]
    std::atomic<uint64_t> resident_{0};
    std::atomic<bool> spilled_{false};
};

template <typename Chunk>
void PartitionStore::ForEachChunk(size_t partition, uint8_t* readBuffer, Chunk&& chunk) const {
    for (size_t t = 0; t < bins_.size(); t++) {
        const Bin& bin = bins_[t][partition];
        uint64_t left = bin.entries;
        for (const uint8_t* piece : bin.pieces) chunk(Keys(piece, keysPerPiece_));
        left -= bin.pieces.size() * keysPerPiece_;
        if (bin.lastCount > 0) chunk(Keys(bin.last, bin.lastCount));
        left -= bin.lastCount;
        // The spilled chunks, last to first.
        for (uint64_t link = bin.lastSpill; link != 0;) {
            const size_t n = ReadSpilled(static_cast<int>(t), link, left, readBuffer);
            chunk(Keys(readBuffer, n));
            left -= n;
        }
        if (left != 0) Damaged(static_cast<int>(t));
    }
}

}  // namespace NorvaneCount
