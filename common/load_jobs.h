#pragma once
// The jobs of a table load run on a few threads at once (the loading thread among them), the
// failure at the lowest record winning, so that a bad file is refused in the same words
// however its load was split.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/thread_group.h"
#include "common/usable_cores.h"

namespace CommonCode {

inline constexpr unsigned maxLoadThreads = 8;

// Threads for jobs jobs: one a job, at most one a core and threadLimit (0: maxLoadThreads).
inline unsigned LoadThreads(size_t jobs, unsigned threadLimit) {
    unsigned cores = UsableCores();
    unsigned limit = threadLimit > 0 ? threadLimit : maxLoadThreads;
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>({jobs, cores, limit})));
}

// Runs work(i, at, worker) for i in [0, jobs) on up to LoadThreads(jobs, threadLimit) threads,
// in order of i; worker (below LoadThreads(jobs, threadLimit)) tells the thread, for scratch it
// keeps from job to job. A failing job records its exception against the record it failed at
// (as set through at); the failure at the lowest record is rethrown once all have stopped.
// firstFailure lets jobs stop early: no record at or beyond it needs to be looked at.
template <typename Work>
void RunJobs(size_t jobs, unsigned threadLimit, std::atomic<int64_t>& firstFailure, Work work) {
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    int64_t failureRecord = INT64_MAX;
    auto worker = [&](unsigned w) {
        for (size_t j; (j = next.fetch_add(1)) < jobs;) {
            int64_t at = INT64_MAX;
            try {
                work(j, at, w);
            } catch (...) {
                std::lock_guard<std::mutex> hold(failureLock);
                if (!failure || at < failureRecord) {
                    failure = std::current_exception();
                    failureRecord = at;
                }
                int64_t seen = firstFailure.load();
                while (at < seen && !firstFailure.compare_exchange_weak(seen, at)) {
                }
            }
        }
    };
    unsigned threads = LoadThreads(jobs, threadLimit);
    ThreadGroup helpers;
    try {
        for (unsigned t = 1; t < threads; t++) helpers.Start([&worker, t] { worker(t); });
    } catch (const std::system_error&) {
        // Fewer threads than wanted: the ones there take all the jobs.
    }
    worker(0);
    helpers.Join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace CommonCode
