#pragma once
// The first failure among threads that work together: kept once, whatever fails after it,
// seen by all (each stops at its next step) and thrown again on the thread that waits for
// them. Jobs of a fixed order may rank their failures so that the one reported is the same
// whatever the timing: then the lowest rank is kept.
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

namespace CommonCode {

class FirstFailure {
public:
    static constexpr uint64_t unranked = UINT64_MAX;

    // Keeps failure unless one is kept already (of a rank not above rank); true when kept.
    bool Record(std::exception_ptr failure, uint64_t rank = unranked) {
        std::lock_guard<std::mutex> hold(lock_);
        if (first_ && rank >= rank_) return false;
        first_ = std::move(failure);
        rank_ = rank;
        failed_.store(true, std::memory_order_release);
        return true;
    }
    // Keeps the exception being handled.
    bool Record() { return Record(std::current_exception()); }

    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    // Throws the kept failure again; nothing when there is none.
    void RethrowIfFailed() const {
        std::exception_ptr first;
        {
            std::lock_guard<std::mutex> hold(lock_);
            first = first_;
        }
        if (first) std::rethrow_exception(first);
    }
    // The kept failure's what(); empty when there is none.
    std::string Message() const {
        try {
            RethrowIfFailed();
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "unknown failure";
        }
        return {};
    }

private:
    mutable std::mutex lock_;
    std::exception_ptr first_;
    uint64_t rank_ = unranked;
    std::atomic<bool> failed_{false};
};

}  // namespace CommonCode
