#pragma once
// Background gzip compression for one output file. The owner fills fixed-size blocks; each
// full block becomes an independent gzip member (readers take concatenated members as one
// stream), compressed by ISA-L on a pool of threads shared by every gzip output of the process and
// written to the file in block order by whichever pool thread completes the next one. A few
// blocks per output are in flight; the owner waits only when all of them are busy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace CommonCode {

class GzipBlockWriter {
public:
    // Compression levels, as ISA-L numbers them: 0 fastest, 3 smallest.
    static constexpr int minLevel = 0, maxLevel = 3;

    // fd stays owned by the caller and must stay open until Finish (or destruction) returns.
    GzipBlockWriter(int fd, const std::string& name, int level, size_t blockSize, int blocksInFlight);
    GzipBlockWriter(const GzipBlockWriter&) = delete;
    GzipBlockWriter& operator=(const GzipBlockWriter&) = delete;
    ~GzipBlockWriter();  // waits for the blocks in flight, never throws

    // The block to fill next (blockSize bytes).
    uint8_t* Block() const { return block_; }
    size_t BlockSize() const { return blockSize_; }
    // Hands over the current block holding n bytes and makes Block() a free one; waits while
    // every block is busy. Throws UserError for a failure found in the background so far.
    void Submit(size_t n);
    // Submits the current block if it holds data (an output that got no data at all gets one
    // empty member, so it is still a valid gzip file), waits until everything is written and
    // throws UserError naming the file for the first failure. Only the first call does work.
    void Finish(size_t n);

    // Number of threads of the shared pool, at most the number of hardware threads; takes
    // effect when the pool is next started (the pool lives while any gzip output is open).
    // 0 selects the number of hardware threads.
    static void SetPoolThreads(int threads);

    struct State;
    class Pool;

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<Pool> pool_;
    uint8_t* block_ = nullptr;
    size_t blockSize_;
    bool finished_ = false;
    bool submittedAny_ = false;

    void Hand(size_t n);
    void WaitAll();
};

}  // namespace CommonCode
