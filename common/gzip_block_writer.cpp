#include "common/gzip_block_writer.h"

#include <pthread.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/thread_group.h"
#include "common/usable_cores.h"
#include "common/write_fully.h"

namespace CommonCode {

namespace {

enum class Phase { Free, Filling, Queued, Done };

struct Slot {
    std::unique_ptr<uint8_t[]> in;  // allocated on first use: small outputs touch one block only
    size_t inLength = 0;
    std::vector<uint8_t> out;
    size_t outLength = 0;
    Phase phase = Phase::Free;
};

}  // namespace

// Slots are filled, compressed and written in ring order, so slot order is block order.
// Everything below the mutex is guarded by it, except the data of a Queued slot, which belongs
// to the pool thread compressing it.
struct GzipBlockWriter::State {
    State(int fd, std::string name, int level, size_t blockSize, int blocks)
        : fd(fd), name(std::move(name)), level(level), blockSize(blockSize), slots(blocks) {}

    const int fd;
    const std::string name;
    const int level;
    const size_t blockSize;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Slot> slots;
    size_t filling = 0;     // slot the owner fills
    size_t nextOut = 0;     // next slot to go to the file
    bool writing = false;   // a pool thread is writing slots out
    std::string error;      // first failure, as the whole message

    bool Idle() const {
        if (writing) return false;
        return std::all_of(slots.begin(), slots.end(),
                           [](const Slot& s) { return s.phase == Phase::Free || s.phase == Phase::Filling; });
    }
};

namespace {

static_assert(GzipBlockWriter::minLevel == ISAL_DEF_MIN_LEVEL && GzipBlockWriter::maxLevel == ISAL_DEF_MAX_LEVEL);

// One ISA-L stream and level buffer per pool thread, reused for every member.
class Deflater {
public:
    // Returns the empty string or the reason compression failed.
    std::string Compress(int level, Slot& slot) {
        const size_t need = LevelBufferSize(level);
        if (levelBuffer_.size() < need) levelBuffer_.resize(need);
        // Incompressible text goes out in stored blocks: 5 bytes a 64 KiB block, plus the wrapper.
        const size_t bound = slot.inLength + 5 * (slot.inLength / 65535 + 1) + 1024;
        if (slot.out.size() < bound) slot.out.resize(bound);
        isal_deflate_stateless_init(&z_);
        z_.level = static_cast<uint32_t>(level);
        z_.level_buf = levelBuffer_.empty() ? nullptr : levelBuffer_.data();
        z_.level_buf_size = static_cast<uint32_t>(need);
        z_.gzip_flag = IGZIP_GZIP;
        z_.end_of_stream = 1;
        z_.next_in = slot.in.get();
        z_.avail_in = static_cast<uint32_t>(slot.inLength);
        z_.next_out = slot.out.data();
        z_.avail_out = static_cast<uint32_t>(slot.out.size());
        if (isal_deflate_stateless(&z_) != COMP_OK || z_.avail_in != 0) return "compression failed";
        slot.outLength = z_.total_out;
        return {};
    }

    static size_t LevelBufferSize(int level) {
        switch (level) {
            case 1: return ISAL_DEF_LVL1_DEFAULT;
            case 2: return ISAL_DEF_LVL2_DEFAULT;
            case 3: return ISAL_DEF_LVL3_DEFAULT;
            default: return 0;
        }
    }

private:
    isal_zstream z_{};
    std::vector<uint8_t> levelBuffer_;
};

struct Job {
    std::shared_ptr<GzipBlockWriter::State> state;
    size_t slot;
};

struct PoolRegistry {
    std::mutex mutex;
    std::weak_ptr<GzipBlockWriter::Pool> current;
    int threads = 0;
};

PoolRegistry& Registry() {
    static PoolRegistry* registry = new PoolRegistry();  // never destroyed: writers may outlive statics
    return *registry;
}

}  // namespace

class GzipBlockWriter::Pool {
public:
    explicit Pool(int threads) {
        try {
            // A compressor that failed past its job's own error report would leave its block
            // unwritten and the writer waiting: it ends the process instead.
            for (int i = 0; i < threads; ++i) threads_.Start([this]() noexcept { Run(); });
        } catch (...) {
            Stop();  // the threads already started must not outlive a pool that never was
            throw;
        }
    }
    ~Pool() { Stop(); }
    void Push(Job job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        ready_.notify_one();
    }

    static std::shared_ptr<Pool> Acquire() {
        PoolRegistry& r = Registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        std::shared_ptr<Pool> pool = r.current.lock();
        if (!pool) {
            const int cores = static_cast<int>(UsableCores());
            const int n = r.threads > 0 ? std::min(r.threads, cores) : cores;
            pool = std::make_shared<Pool>(n);
            r.current = pool;
        }
        return pool;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool stop_ = false;
    ThreadGroup threads_;

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        ready_.notify_all();
        threads_.Join();
    }

    void Run() {
        pthread_setname_np(pthread_self(), "gzip-writer");
        Deflater deflater;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            Compress(deflater, job);
            WriteOut(*job.state, job.slot);
        }
    }

    static void Compress(Deflater& deflater, Job& job) {
        State& s = *job.state;
        std::string reason;
        try {
            reason = deflater.Compress(s.level, s.slots[job.slot]);
        } catch (const std::bad_alloc&) {
            reason = "out of memory while compressing";
        }
        if (!reason.empty()) {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.error.empty()) s.error = "cannot write " + s.name + ": " + reason;
        }
    }

    // Marks the slot compressed; the first thread to find the writing role free writes every
    // compressed slot that is next in block order, so members reach the file in order.
    static void WriteOut(State& s, size_t slot) {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.slots[slot].phase = Phase::Done;
        if (s.writing) return;
        s.writing = true;
        while (s.slots[s.nextOut].phase == Phase::Done) {
            Slot& out = s.slots[s.nextOut];
            bool failed = !s.error.empty();
            lock.unlock();
            std::string reason = failed ? std::string() : WriteFully(s.fd, out.out.data(), out.outLength);
            lock.lock();
            if (!reason.empty() && s.error.empty()) s.error = "cannot write " + s.name + ": " + reason;
            out.phase = Phase::Free;
            s.nextOut = (s.nextOut + 1) % s.slots.size();
            s.changed.notify_all();
        }
        s.writing = false;
        s.changed.notify_all();
    }
};

GzipBlockWriter::GzipBlockWriter(int fd, const std::string& name, int level, size_t blockSize, int blocksInFlight)
    : blockSize_(blockSize) {
    if (level < minLevel || level > maxLevel) throw std::invalid_argument("gzip level out of range");
    if (blocksInFlight < 2) throw std::invalid_argument("gzip output needs at least two blocks");
    if (blockSize == 0 || blockSize > (1u << 30)) throw std::invalid_argument("gzip block size out of range");
    state_ = std::make_shared<State>(fd, name, level, blockSize, blocksInFlight);
    pool_ = Pool::Acquire();
    Slot& first = state_->slots[0];
    first.in.reset(new uint8_t[blockSize]);
    first.phase = Phase::Filling;
    block_ = first.in.get();
}

GzipBlockWriter::~GzipBlockWriter() { WaitAll(); }

void GzipBlockWriter::SetPoolThreads(int threads) {
    PoolRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.threads = std::max(threads, 0);
}

void GzipBlockWriter::Hand(size_t n) {
    if (n > blockSize_) throw std::logic_error("gzip block overfilled");
    if (block_ == nullptr) throw std::logic_error("gzip output has no block to hand over");
    State& s = *state_;
    size_t slot;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        slot = s.filling;
        s.slots[slot].inLength = n;
        s.slots[slot].phase = Phase::Queued;
    }
    try {
        pool_->Push(Job{state_, slot});
    } catch (...) {
        // Not queued after all: a slot left Queued would keep WaitAll waiting forever.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.slots[slot].phase = Phase::Filling;
        throw;
    }
    submittedAny_ = true;
    block_ = nullptr;
}

void GzipBlockWriter::Submit(size_t n) {
    if (finished_) throw std::logic_error("gzip output written after it was finished");
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.error.empty()) throw UserError(s.error);
    }
    Hand(n);
    std::unique_lock<std::mutex> lock(s.mutex);
    s.filling = (s.filling + 1) % s.slots.size();
    Slot& next = s.slots[s.filling];
    s.changed.wait(lock, [&] { return next.phase == Phase::Free; });
    if (!next.in) next.in.reset(new uint8_t[blockSize_]);  // may throw: the slot then stays Free
    next.phase = Phase::Filling;
    block_ = next.in.get();
    if (!s.error.empty()) throw UserError(s.error);
}

void GzipBlockWriter::Finish(size_t n) {
    if (finished_) return;
    finished_ = true;
    if (block_ != nullptr && (n > 0 || !submittedAny_)) Hand(n);
    WaitAll();
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->error.empty()) throw UserError(state_->error);
}

void GzipBlockWriter::WaitAll() {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.Idle(); });
}

}  // namespace CommonCode
