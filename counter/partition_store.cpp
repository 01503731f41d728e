#include "counter/partition_store.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/errors.h"
#include "common/write_fully.h"
#include "counter/binary_writer.h"

namespace NorvaneCount {
namespace {

// A link names a spilled chunk: its start in the file in bytes plus one (0 names none) in
// the high 48 bits, its number of keys in the low 16.
constexpr int countBits = 16;
constexpr uint64_t countMask = (uint64_t{1} << countBits) - 1;
constexpr uint64_t largestStart = (uint64_t{1} << (64 - countBits)) - 2;
// A thread's spilled chunks go to its file in writes of about this size.
constexpr size_t stagingBytes = 256 << 10;
// A thread takes memory for its pieces in blocks of at most a huge page.
constexpr size_t largestBlockBytes = size_t{2} << 20;

uint64_t Link(uint64_t start, size_t count) { return ((start + 1) << countBits) | count; }
uint64_t LinkStart(uint64_t link) { return (link >> countBits) - 1; }
size_t LinkCount(uint64_t link) { return static_cast<size_t>(link & countMask); }

bool PowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Copies a line to dst (aligned to a line) past the caches, so that dst is not read first.
void StreamLine(uint8_t* dst, const uint8_t* line) {
#if defined(__SSE2__)
    const __m128i* from = reinterpret_cast<const __m128i*>(line);
    __m128i* to = reinterpret_cast<__m128i*>(dst);
    for (int i = 0; i < 4; i++) _mm_stream_si128(to + i, _mm_load_si128(from + i));
#else
    std::memcpy(dst, line, keyLineBytes);
#endif
}

// Streamed lines reach memory in no set order: this orders them before what follows.
void StreamFence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Reads a chunk's keys to keys and the link word that follows them to link, in one call
// when the system allows.
void ReadChunk(int fd, uint8_t* keys, size_t keyBytes, uint64_t& link, uint64_t offset, const std::string& path) {
    const iovec parts[2] = {{keys, keyBytes}, {&link, sizeof link}};
    size_t got = 0;
    const std::string reason = CommonCode::ReadFullyAt(fd, parts, 2, offset, got);
    if (!reason.empty()) throw CommonCode::UserError("cannot read " + path + ": " + reason);
    if (got < keyBytes + sizeof link) throw CommonCode::UserError("cannot read " + path + ": file cut short");
}

}  // namespace

PartitionStore::PartitionStore(size_t partitions, int threads, int keyBits, size_t pieceBytes, uint64_t residentCap,
                               std::string spillPrefix)
    : partitions_(partitions),
      keyBytes_(KeyBytes(keyBits)),
      keysPerLine_(KeysPerLine(keyBits)),
      keyMask_(keyBits >= 64 ? ~uint64_t{0} : (uint64_t{1} << keyBits) - 1),
      pieceBytes_(pieceBytes),
      keysPerPiece_(KeysPerPiece(pieceBytes, keyBits)),
      residentCap_(residentCap),
      blockBytes_(BlockBytes(pieceBytes, threads, residentCap)),
      spillPrefix_(std::move(spillPrefix)),
      writers_(threads),
      lines_(threads),
      openPieces_(threads),
      blocks_(threads),
      bins_(threads),
      spills_(threads) {
    if (!PowerOfTwo(pieceBytes) || pieceBytes < smallestPieceBytes || pieceBytes > largestPieceBytes ||
        keyBits < 1 || keyBits > 64)
        throw std::logic_error("partition store shape out of range");
    for (int t = 0; t < threads; t++) {
        bins_[t].resize(partitions);
        lines_[t] = AlignedRegion(partitions * keyLineBytes, keyLineBytes);
        openPieces_[t] = AlignedRegion(partitions * pieceBytes, pieceBytes);
        Writer& w = writers_[t];
        w.store_ = this;
        w.thread_ = t;
        w.keyBytes_ = keyBytes_;
        w.lineBytes_ = keysPerLine_ * keyBytes_;
        w.pieceMask_ = pieceBytes - 1;
        w.lines_ = static_cast<uint8_t*>(lines_[t].Data());
        w.fill_.assign(partitions, 0);
        w.cursor_.resize(partitions);
        uint8_t* first = static_cast<uint8_t*>(openPieces_[t].Data());
        for (size_t p = 0; p < partitions; p++) w.cursor_[p] = first + p * pieceBytes;
    }
}

PartitionStore::~PartitionStore() {
    for (SpillFile& s : spills_)
        if (s.fd >= 0) {
            ::close(s.fd);
            ::unlink(s.path.c_str());  // the guard covers interrupts; this covers a full registry
        }
}

size_t PartitionStore::KeysPerPiece(size_t pieceBytes, int keyBits) {
    return pieceBytes / keyLineBytes * KeysPerLine(keyBits);
}

// A vector's entries, with room for as many again as it grows.
uint64_t PartitionStore::PieceListBytes(uint64_t pieces) { return 2 * pieces * sizeof(uint8_t*); }

uint64_t PartitionStore::FixedBytes(size_t partitions, int threads, size_t pieceBytes) {
    const uint64_t perPartition = keyLineBytes + 1 + pieceBytes + sizeof(uint8_t*) + sizeof(Bin);
    return uint64_t(threads) * (partitions * perPartition + sizeof(Writer) + sizeof(SpillFile) + StagingBytes(pieceBytes));
}

uint64_t PartitionStore::ResidentBytesAtMost(uint64_t keys, int threads, int keyBits, size_t pieceBytes,
                                             uint64_t residentCap) {
    const uint64_t pieces = keys / KeysPerPiece(pieceBytes, keyBits);
    return pieces * pieceBytes + PieceListBytes(pieces) + uint64_t(threads) * BlockBytes(pieceBytes, threads, residentCap);
}

// Room for at least one whole chunk with its link.
size_t PartitionStore::StagingBytes(size_t pieceBytes) { return std::max(stagingBytes, pieceBytes + sizeof(uint64_t)); }

// Blocks small enough that every thread can take a few within the cap, and at least a piece.
size_t PartitionStore::BlockBytes(size_t pieceBytes, int threads, uint64_t residentCap) {
    const uint64_t share = residentCap / (4 * uint64_t(std::max(threads, 1)));
    size_t block = largestBlockBytes;
    while (block > pieceBytes && block > share) block /= 2;
    return std::max(block, pieceBytes);
}

bool PartitionStore::TakeBlock(int thread, uint8_t*& next, uint8_t*& end) {
    // Once the cap is reached, as it stays while the store fills, the shared total is only
    // read: the threads spilling side by side do not contend for its cache line.
    if (resident_.load(std::memory_order_relaxed) + blockBytes_ > residentCap_) return false;
    const uint64_t before = resident_.fetch_add(blockBytes_, std::memory_order_relaxed);
    if (before + blockBytes_ > residentCap_) {
        resident_.fetch_sub(blockBytes_, std::memory_order_relaxed);
        return false;
    }
    try {
        blocks_[thread].emplace_back(blockBytes_, pieceBytes_);
    } catch (...) {
        resident_.fetch_sub(blockBytes_, std::memory_order_relaxed);
        throw;
    }
    next = static_cast<uint8_t*>(blocks_[thread].back().Data());
    end = next + blockBytes_;
    return true;
}

uint8_t* PartitionStore::Writer::NewPiece() {
    if (blockNext_ == blockEnd_ && (capped_ || !store_->TakeBlock(thread_, blockNext_, blockEnd_))) {
        capped_ = true;
        return nullptr;
    }
    uint8_t* piece = blockNext_;
    blockNext_ += store_->pieceBytes_;
    return piece;
}

void PartitionStore::Writer::LineFull(size_t partition) {
    uint8_t*& c = cursor_[partition];
    StreamLine(c, lines_ + partition * keyLineBytes);
    c += keyLineBytes;
    fill_[partition] = 0;
    // Pieces are aligned to their size: the cursor on a boundary has filled one.
    if ((reinterpret_cast<uintptr_t>(c) & pieceMask_) == 0) PieceFull(partition);
}

void PartitionStore::Writer::PieceFull(size_t partition) {
    uint8_t* start = cursor_[partition] - store_->pieceBytes_;
    Bin& bin = store_->bins_[thread_][partition];
    bin.entries += store_->keysPerPiece_;
    if (uint8_t* piece = NewPiece()) {
        bin.pieces.push_back(start);
        cursor_[partition] = piece;
        return;
    }
    StreamFence();  // the piece is read back at once
    store_->Spill(thread_, partition, start);
    cursor_[partition] = start;
}

void PartitionStore::Writer::FlushAll() {
    StreamFence();
    std::vector<Bin>& bins = store_->bins_[thread_];
    for (size_t p = 0; p < cursor_.size(); p++) {
        // A piece being filled is never full, so its cursor lies inside it; the line's keys
        // go after the piece's whole lines.
        uint8_t* c = cursor_[p];
        uint8_t* start = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(c) & ~pieceMask_);
        std::memcpy(c, lines_ + p * keyLineBytes, keyLineBytes);
        bins[p].last = start;
        bins[p].lastCount = static_cast<size_t>(c - start) / keyLineBytes * store_->keysPerLine_ + fill_[p] / keyBytes_;
        bins[p].entries += bins[p].lastCount;
    }
    std::vector<uint8_t*>().swap(cursor_);
    std::vector<uint8_t>().swap(fill_);
    SpillFile& s = store_->spills_[thread_];
    if (s.fd >= 0) store_->WriteStaged(s);
    s.staged.reset();
}

void PartitionStore::WriteStaged(SpillFile& s) {
    if (s.stagedBytes > 0) WriteAll(s.fd, s.staged.get(), s.stagedBytes, s.path);
    s.stagedBytes = 0;
}

void PartitionStore::Spill(int thread, size_t partition, const uint8_t* piece) {
    Bin& bin = bins_[thread][partition];
    SpillFile& s = spills_[thread];
    if (s.fd < 0) {
        const std::string stem = spillPrefix_ + std::to_string(thread);
        s.file = CommonCode::TemporaryFile(stem, stem, O_RDWR, 0600);
        s.path = s.file.Path();
        s.fd = s.file.TakeDescriptor();
        spilled_.store(true, std::memory_order_relaxed);
    }
    if (!s.staged) s.staged.reset(new uint8_t[StagingBytes(pieceBytes_)]);
    if (s.size > largestStart) throw CommonCode::UserError("spill file " + s.path + " grew too large");
    const size_t bytes = pieceBytes_ + sizeof(uint64_t);
    if (s.stagedBytes + bytes > StagingBytes(pieceBytes_)) WriteStaged(s);
    uint8_t* staged = s.staged.get() + s.stagedBytes;
    std::memcpy(staged, piece, pieceBytes_);
    std::memcpy(staged + pieceBytes_, &bin.lastSpill, sizeof bin.lastSpill);
    s.stagedBytes += bytes;
    bin.lastSpill = Link(s.size, keysPerPiece_);
    s.size += bytes;
}

uint64_t PartitionStore::Entries(size_t partition) const {
    uint64_t n = 0;
    for (const auto& perThread : bins_) n += perThread[partition].entries;
    return n;
}

size_t PartitionStore::ReadSpilled(int thread, uint64_t& link, uint64_t left, uint8_t* readBuffer) const {
    const SpillFile& s = spills_[thread];
    const size_t n = LinkCount(link);
    const uint64_t offset = LinkStart(link);
    // A link that leads outside what was written means the file was changed under us, and
    // must not overrun the buffer.
    if (n == 0 || n > left || n > keysPerPiece_ || offset + pieceBytes_ + sizeof(uint64_t) > s.size) Damaged(thread);
    ReadChunk(s.fd, readBuffer, pieceBytes_, link, offset, s.path);
    return n;
}

void PartitionStore::Damaged(int thread) const {
    throw CommonCode::UserError("spill file " + spills_[thread].path + " was damaged");
}

}  // namespace NorvaneCount
