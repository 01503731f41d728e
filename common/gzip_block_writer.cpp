#include "common/gzip_block_writer.h"

#include <pthread.h>
#include <zlib.h>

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

// One deflate state per level and pool thread, reset for every member instead of rebuilt.
class Deflaters {
public:
    ~Deflaters() {
        for (int i = 0; i < 10; ++i)
            if (ready_[i]) deflateEnd(&streams_[i]);
    }
    z_stream* For(int level) {
        z_stream* z = &streams_[level];
        if (!ready_[level]) {
            std::memset(z, 0, sizeof *z);
            // windowBits 15 + 16: gzip wrapper
            if (deflateInit2(z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
            ready_[level] = true;
        } else if (deflateReset(z) != Z_OK) {
            return nullptr;
        }
        return z;
    }

private:
    z_stream streams_[10];
    bool ready_[10] = {};
};

// Returns the empty string or the reason compression failed.
std::string CompressMember(Deflaters& deflaters, int level, Slot& slot) {
    z_stream* z = deflaters.For(level);
    if (z == nullptr) return "compression could not start";
    size_t bound = deflateBound(z, static_cast<uLong>(slot.inLength));
    if (slot.out.size() < bound) slot.out.resize(bound);
    z->next_in = slot.in.get();
    z->avail_in = static_cast<uInt>(slot.inLength);
    z->next_out = slot.out.data();
    z->avail_out = static_cast<uInt>(slot.out.size());
    if (deflate(z, Z_FINISH) != Z_STREAM_END) return "compression failed";
    slot.outLength = slot.out.size() - z->avail_out;
    return {};
}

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
            int n = r.threads > 0 ? r.threads : static_cast<int>(std::thread::hardware_concurrency());
            pool = std::make_shared<Pool>(std::max(n, 1));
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
        Deflaters deflaters;
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            Compress(deflaters, job);
            WriteOut(*job.state, job.slot);
        }
    }

    static void Compress(Deflaters& deflaters, Job& job) {
        State& s = *job.state;
        std::string reason;
        try {
            reason = CompressMember(deflaters, s.level, s.slots[job.slot]);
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
    if (level < 0 || level > 9) throw std::invalid_argument("gzip level must be 0 to 9");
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
