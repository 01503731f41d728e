#pragma once
// A small blocking queue for handing batches between the reading and counting threads.
#include <condition_variable>
#include <deque>
#include <mutex>

namespace NorvaneCount {

template <typename T>
class BlockingQueue {
public:
    void Push(T value) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
    }
    // Waits for an item; false once the queue is closed and drained, or cancelled.
    bool Pop(T& value) {
        std::unique_lock<std::mutex> hold(lock_);
        ready_.wait(hold, [&] { return cancelled_ || closed_ || !items_.empty(); });
        if (cancelled_ || items_.empty()) return false;
        value = std::move(items_.front());
        items_.pop_front();
        return true;
    }
    // No more items will come; the ones queued are still handed out.
    void Close() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            closed_ = true;
        }
        ready_.notify_all();
    }
    // Stop at once (a failure elsewhere).
    void Cancel() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            cancelled_ = true;
        }
        ready_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
    bool cancelled_ = false;
};

}  // namespace NorvaneCount
