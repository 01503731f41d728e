#pragma once
// The jobs of a table load run on a few threads at once (the loading thread among them), the
// failure at the lowest record winning, so that a bad file is refused in the same words
// however its load was split.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "common/first_failure.h"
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
// keeps from job to job. A failing job is ranked by the record it failed at (as set through
// at), and every job still runs, as one of them may fail at a lower record; the failure at the
// lowest record is thrown again once all have stopped. firstFailure lets jobs stop early: no
// record at or beyond it needs to be looked at.
template <typename Work>
void RunLoadJobs(size_t jobs, unsigned threadLimit, std::atomic<int64_t>& firstFailure, Work work) {
    FirstFailure failure;
    RunJobs(jobs, static_cast<int>(LoadThreads(jobs, threadLimit)), [&](int worker, size_t j) {
        int64_t at = INT64_MAX;
        try {
            work(j, at, static_cast<unsigned>(worker));
        } catch (...) {
            failure.Record(std::current_exception(), static_cast<uint64_t>(at));
            int64_t seen = firstFailure.load();
            while (at < seen && !firstFailure.compare_exchange_weak(seen, at)) {
            }
        }
        return true;
    });
    failure.RethrowIfFailed();
}

}  // namespace CommonCode
