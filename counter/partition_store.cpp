#include "counter/partition_store.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/errors.h"
#include "counter/binary_writer.h"

namespace NorvaneCount {
namespace {

// A link names a spilled chunk: its start in the file in words plus one (0 names none) in
// the high 48 bits, its number of keys in the low 16.
constexpr int countBits = 16;
constexpr uint64_t countMask = (uint64_t{1} << countBits) - 1;
constexpr uint64_t largestStart = (uint64_t{1} << (64 - countBits)) - 2;
// A thread's spilled chunks go to its file in writes of about this size.
constexpr size_t stagingBytes = 256 << 10;

uint64_t Link(uint64_t startWord, size_t count) { return ((startWord + 1) << countBits) | count; }
uint64_t LinkStart(uint64_t link) { return (link >> countBits) - 1; }
size_t LinkCount(uint64_t link) { return static_cast<size_t>(link & countMask); }

// Reads a chunk's keys to keys and the link word that follows them to link, in one call
// when the system allows.
void ReadChunk(int fd, uint64_t* keys, size_t n, uint64_t& link, uint64_t offset, const std::string& path) {
    iovec parts[2] = {{keys, n * sizeof(uint64_t)}, {&link, sizeof link}};
    ssize_t r;
    do r = ::preadv(fd, parts, 2, static_cast<off_t>(offset));
    while (r < 0 && errno == EINTR);
    if (r < 0) throw CommonCode::UserError("cannot read " + path + ": " + std::strerror(errno));
    size_t got = static_cast<size_t>(r);
    const size_t keyBytes = n * sizeof(uint64_t);
    if (got < keyBytes) {
        ReadAt(fd, reinterpret_cast<uint8_t*>(keys) + got, keyBytes - got, offset + got, path);
        got = keyBytes;
    }
    const size_t linkGot = got - keyBytes;
    if (linkGot < sizeof link)
        ReadAt(fd, reinterpret_cast<uint8_t*>(&link) + linkGot, sizeof link - linkGot, offset + got, path);
}

}  // namespace

PartitionStore::PartitionStore(size_t partitions, int threads, size_t bufferEntries, uint64_t residentCap,
                               std::string spillPrefix)
    : partitions_(partitions),
      bufferEntries_(bufferEntries),
      residentCap_(residentCap),
      spillPrefix_(std::move(spillPrefix)),
      writers_(threads),
      bins_(threads),
      spills_(threads) {
    if (bufferEntries == 0 || bufferEntries > countMask) throw std::logic_error("partition buffer size out of range");
    for (int t = 0; t < threads; t++) {
        bins_[t].resize(partitions);
        Writer& w = writers_[t];
        w.store_ = this;
        w.thread_ = t;
        w.stride_ = bufferEntries + 1;
        w.buffer_.assign(partitions * w.stride_, 0);
        w.fill_.assign(partitions, 0);
    }
}

PartitionStore::~PartitionStore() {
    for (SpillFile& s : spills_)
        if (s.fd >= 0) {
            ::close(s.fd);
            ::unlink(s.path.c_str());  // the guard covers interrupts; this covers a full registry
        }
}

uint64_t PartitionStore::FixedBytes(size_t partitions, int threads, size_t bufferEntries) {
    const uint64_t perPartition = (bufferEntries + 1) * sizeof(uint64_t) + sizeof(size_t) + sizeof(Bin);
    return uint64_t(threads) * (partitions * perPartition + sizeof(Writer) + sizeof(SpillFile) +
                                StagingWords(bufferEntries) * sizeof(uint64_t));
}

// Room for at least one whole chunk with its link.
size_t PartitionStore::StagingWords(size_t bufferEntries) {
    return std::max(stagingBytes / sizeof(uint64_t), bufferEntries + 1);
}

void PartitionStore::WriteStaged(SpillFile& s) {
    if (s.stagedWords > 0) WriteAll(s.fd, s.staged.get(), s.stagedWords * sizeof(uint64_t), s.path);
    s.stagedWords = 0;
}

uint64_t PartitionStore::ResidentBytesAtMost(uint64_t keys, size_t partitions, int threads, size_t bufferEntries) {
    const uint64_t chunks = keys / bufferEntries + std::min<uint64_t>(keys, uint64_t(partitions) * threads);
    return keys * sizeof(uint64_t) + chunks * ResidentCost(0);
}

// A resident chunk costs its keys, the allocator's header and its slot in the list (which
// may hold twice the slots it uses).
uint64_t PartitionStore::ResidentCost(size_t n) { return n * sizeof(uint64_t) + 16 + 2 * sizeof(Chunk); }

void PartitionStore::Writer::Flush(size_t partition) {
    store_->Store(thread_, partition, buffer_.data() + partition * stride_, fill_[partition]);
    fill_[partition] = 0;
}

void PartitionStore::Writer::FlushAll() {
    for (size_t p = 0; p < fill_.size(); p++)
        if (fill_[p] > 0) Flush(p);
    std::vector<uint64_t>().swap(buffer_);  // the buffers are not needed for sorting
    SpillFile& s = store_->spills_[thread_];
    if (s.fd >= 0) store_->WriteStaged(s);
    s.staged.reset();
}

void PartitionStore::Store(int thread, size_t partition, uint64_t* keys, size_t n) {
    Bin& bin = bins_[thread][partition];
    bin.entries += n;
    const uint64_t cost = ResidentCost(n);
    // Once the cap is reached, as it stays while the store fills, the shared total is only
    // read: the threads spilling side by side do not contend for its cache line.
    if (resident_.load(std::memory_order_relaxed) + cost <= residentCap_) {
        uint64_t before = resident_.fetch_add(cost, std::memory_order_relaxed);
        if (before + cost <= residentCap_) {
            Chunk chunk;
            chunk.count = static_cast<uint32_t>(n);
            chunk.data.reset(new uint64_t[n]);
            std::memcpy(chunk.data.get(), keys, n * sizeof(uint64_t));
            bin.resident.push_back(std::move(chunk));
            return;
        }
        resident_.fetch_sub(cost, std::memory_order_relaxed);
    }
    SpillFile& s = spills_[thread];
    if (s.fd < 0) {
        const std::string stem = spillPrefix_ + std::to_string(thread);
        s.file = CommonCode::TemporaryFile(stem, stem, O_RDWR, 0600);
        s.path = s.file.Path();
        s.fd = s.file.TakeDescriptor();
        spilled_.store(true, std::memory_order_relaxed);
    }
    if (!s.staged) s.staged.reset(new uint64_t[StagingWords(bufferEntries_)]);
    const uint64_t start = s.size / sizeof(uint64_t);
    if (start > largestStart) throw CommonCode::UserError("spill file " + s.path + " grew too large");
    const size_t words = n + 1;
    if (s.stagedWords + words > StagingWords(bufferEntries_)) WriteStaged(s);
    keys[n] = bin.lastSpill;
    std::memcpy(s.staged.get() + s.stagedWords, keys, words * sizeof(uint64_t));
    s.stagedWords += words;
    s.size += words * sizeof(uint64_t);
    bin.lastSpill = Link(start, n);
}

uint64_t PartitionStore::Entries(size_t partition) const {
    uint64_t n = 0;
    for (const auto& perThread : bins_) n += perThread[partition].entries;
    return n;
}

void PartitionStore::Gather(size_t partition, uint64_t* dst) {
    for (size_t t = 0; t < bins_.size(); t++) {
        Bin& bin = bins_[t][partition];
        uint64_t left = bin.entries;
        for (Chunk& c : bin.resident) {
            std::memcpy(dst, c.data.get(), c.count * sizeof(uint64_t));
            dst += c.count;
            left -= c.count;
            c.data.reset();
            resident_.fetch_sub(ResidentCost(c.count), std::memory_order_relaxed);
        }
        std::vector<Chunk>().swap(bin.resident);
        // The spilled chunks, last to first; a link that leads outside what was written
        // means the file was changed under us, and must not overrun dst.
        const SpillFile& s = spills_[t];
        for (uint64_t link = bin.lastSpill; link != 0;) {
            const size_t n = LinkCount(link);
            const uint64_t offset = LinkStart(link) * sizeof(uint64_t);
            if (n == 0 || n > left || offset + (n + 1) * sizeof(uint64_t) > s.size)
                throw CommonCode::UserError("spill file " + s.path + " was damaged");
            ReadChunk(s.fd, dst, n, link, offset, s.path);
            dst += n;
            left -= n;
        }
        if (left != 0) throw CommonCode::UserError("spill file " + s.path + " was damaged");
    }
}

}  // namespace NorvaneCount
