#pragma once
// Output in input order. Work is numbered as it is taken (0, 1, 2, ...), done by many threads
// in any order and written strictly in number order: a finished item is put into a small
// reorder buffer, and whichever thread finds the next number ready writes it and every ready
// one after it, one thread at a time, while the others go back to work. A thread whose output
// is too large to put aside whole waits for its turn instead and writes it itself.
//
// The healer's workers hand over their laid-out batches, the counter its counted partitions,
// and the merge takes turns for its key ranges.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace CommonCode {

template <typename Item>
class InOrderWriter {
public:
    // write(number, item) writes one item; it runs on whichever thread writes, never two at
    // once. window: more slots than numbers are ever outstanding (taken and not written yet).
    InOrderWriter(size_t window, std::function<void(int64_t, Item&)> write)
        : slots_(window > 0 ? window : 1), write_(std::move(write)) {}
    InOrderWriter(const InOrderWriter&) = delete;
    InOrderWriter& operator=(const InOrderWriter&) = delete;

    // Puts item number into the reorder buffer; it is written by a later WriteReady. Dropped
    // once the writer is stopped.
    void Put(int64_t number, Item item) {
        std::lock_guard<std::mutex> hold(lock_);
        if (stopped_) return;
        Slot& slot = slots_[static_cast<size_t>(number) % slots_.size()];
        if (slot.item)
            throw std::logic_error("item " + std::to_string(number) + " put while " + std::to_string(slot.number) +
                                   " waits in its slot");
        slot.number = number;
        slot.item.emplace(std::move(item));
    }
    // Writes every item that is next in order, unless another thread is writing them (it then
    // writes these too). A write that throws stops the writer and is thrown here.
    void WriteReady() {
        std::unique_lock<std::mutex> hold(lock_);
        if (writing_) return;
        writing_ = true;
        try {
            while (!stopped_) {
                const int64_t next = written_;
                Slot& slot = slots_[static_cast<size_t>(next) % slots_.size()];
                if (!slot.item || slot.number != next) break;
                Item item = std::move(*slot.item);
                slot.item.reset();
                hold.unlock();
                write_(next, item);
                hold.lock();
                Advance(next + 1);
            }
        } catch (...) {
            if (!hold.owns_lock()) hold.lock();
            writing_ = false;
            stopped_ = true;
            changed_.notify_all();
            throw;
        }
        writing_ = false;
        changed_.notify_all();  // a Withdraw may wait for the writing to end
    }
    void HandOver(int64_t number, Item item) {
        Put(number, std::move(item));
        WriteReady();
    }

    bool Written(int64_t number) const {
        std::lock_guard<std::mutex> hold(lock_);
        return number < written_;
    }
    // Returns once item number is written (true) or the writer is stopped (false). A negative
    // number is no item and counts as written.
    bool AwaitWritten(int64_t number) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return number < written_ || stopped_; });
        return !stopped_;
    }

    // Returns once every number below number is written (true) or the writer is stopped
    // (false): the caller then writes item number itself, and says so with TurnDone.
    bool AwaitTurn(int64_t number) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return number <= written_ || stopped_; });
        return !stopped_;
    }
    void TurnDone(int64_t number) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            Advance(number + 1);
        }
        WriteReady();
    }

    // Nothing more is written; every waiting thread returns at once.
    void Stop() {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
        changed_.notify_all();
    }
    // Takes the items for which unwanted(item) holds out of the buffer unwritten, once no
    // thread is writing: a thread that goes takes back what it put and no write still reads it.
    template <typename Pred>
    void Withdraw(Pred unwanted) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return !writing_; });
        for (Slot& slot : slots_)
            if (slot.item && unwanted(*slot.item)) slot.item.reset();
    }

private:
    struct Slot {
        int64_t number = -1;
        std::optional<Item> item;
    };
    // Under lock_.
    void Advance(int64_t written) {
        written_ = written;
        changed_.notify_all();
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;  // item n in slot n % size
    const std::function<void(int64_t, Item&)> write_;
    int64_t written_ = 0;  // every number below it is written
    bool writing_ = false;
    bool stopped_ = false;
};

}  // namespace CommonCode
