#pragma once
// What the threads of one counting pass share besides their data and their first failure
// (common/first_failure.h): the clock that spaces the progress lines.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace NorvaneCount {

// Spaces the progress lines of a pass: one every 10 seconds at most, from whichever thread
// notices first.
class ProgressClock {
public:
    explicit ProgressClock(bool enabled) : enabled_(enabled), start_(Clock::now()), next_(interval.count()) {}
    // True for exactly one caller once per interval.
    bool Due() {
        if (!enabled_) return false;
        int64_t now = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
        int64_t next = next_.load(std::memory_order_relaxed);
        return now >= next && next_.compare_exchange_strong(next, now + interval.count());
    }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto interval = std::chrono::seconds(10);
    bool enabled_;
    Clock::time_point start_;
    std::atomic<int64_t> next_;
};

}  // namespace NorvaneCount
