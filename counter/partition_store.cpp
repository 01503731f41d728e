#include "counter/partition_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "counter/binary_writer.h"

namespace NorvaneCount {

PartitionStore::PartitionStore(size_t partitions, int threads, size_t bufferEntries, uint64_t residentCap,
                               std::string spillPrefix)
    : partitions_(partitions),
      residentCap_(residentCap),
      spillPrefix_(std::move(spillPrefix)),
      writers_(threads),
      chunks_(threads),
      spills_(threads) {
    for (int t = 0; t < threads; t++) {
        chunks_[t].resize(partitions);
        Writer& w = writers_[t];
        w.store_ = this;
        w.thread_ = t;
        w.bufferEntries_ = bufferEntries;
        w.buffer_.assign(partitions * bufferEntries, 0);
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

void PartitionStore::Writer::Flush(size_t partition) {
    store_->Store(thread_, partition, buffer_.data() + partition * bufferEntries_, fill_[partition]);
    fill_[partition] = 0;
}

void PartitionStore::Writer::FlushAll() {
    for (size_t p = 0; p < fill_.size(); p++)
        if (fill_[p] > 0) Flush(p);
    std::vector<uint64_t>().swap(buffer_);  // the buffers are not needed for sorting
}

void PartitionStore::Store(int thread, size_t partition, const uint64_t* keys, size_t n) {
    Chunk chunk;
    chunk.count = static_cast<uint32_t>(n);
    const uint64_t bytes = n * sizeof(uint64_t);
    uint64_t before = resident_.fetch_add(bytes, std::memory_order_relaxed);
    if (before + bytes <= residentCap_) {
        chunk.data.reset(new uint64_t[n]);
        std::memcpy(chunk.data.get(), keys, bytes);
    } else {
        resident_.fetch_sub(bytes, std::memory_order_relaxed);
        SpillFile& s = spills_[thread];
        if (s.fd < 0) {
            s.path = spillPrefix_ + std::to_string(thread) + ".tmp";
            s.guard = CleanupGuard(s.path);
            s.fd = ::open(s.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (s.fd < 0) throw CommonCode::UserError("cannot create " + s.path + ": " + std::strerror(errno));
            spilled_.store(true, std::memory_order_relaxed);
        }
        WriteAll(s.fd, keys, bytes, s.path);
        chunk.offset = s.size;
        s.size += bytes;
    }
    chunks_[thread][partition].push_back(std::move(chunk));
}

uint64_t PartitionStore::Entries(size_t partition) const {
    uint64_t n = 0;
    for (const auto& perThread : chunks_)
        for (const Chunk& c : perThread[partition]) n += c.count;
    return n;
}

void PartitionStore::Gather(size_t partition, uint64_t* dst) {
    for (size_t t = 0; t < chunks_.size(); t++) {
        std::vector<Chunk>& list = chunks_[t][partition];
        for (Chunk& c : list) {
            const uint64_t bytes = uint64_t{c.count} * sizeof(uint64_t);
            if (c.data) {
                std::memcpy(dst, c.data.get(), bytes);
                c.data.reset();
                resident_.fetch_sub(bytes, std::memory_order_relaxed);
            } else {
                ReadAt(spills_[t].fd, dst, bytes, c.offset, spills_[t].path);
            }
            dst += c.count;
        }
        std::vector<Chunk>().swap(list);
    }
}

}  // namespace NorvaneCount
