#pragma once
// Threads started one by one and waited for together: the healing workers (on a stack large
// enough for the repair search), the counter's pools, the loaders' helpers and the gzip
// compressors. A thread that cannot start is a std::system_error at once, which each program's
// entry point turns into one line; an exception that ends a thread's body is kept and thrown
// again on the joining thread, so it neither ends the process nor goes unseen.
// A one-shot read-ahead that hands back a result stays a std::async future.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "common/first_failure.h"

namespace CommonCode {

class ThreadGroup {
public:
    // stackBytes 0: the system's default stack; otherwise each thread's stack is that large.
    explicit ThreadGroup(size_t stackBytes = 0);
    // Joins whatever still runs; a failure Join has not thrown is dropped.
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Runs body on a new thread. Throws std::system_error when the stack size or the thread is
    // refused; the threads started before run on.
    void Start(std::function<void()> body);
    // Waits for every thread started and not joined yet, then throws again the exception of
    // the earliest started of them whose body threw.
    void Join();

private:
    struct Thread;
    const size_t stackBytes;
    std::vector<std::unique_ptr<Thread>> threads;  // started, not joined yet
};

// Runs body(0) to body(count - 1), each on a thread of its own, and returns once all have
// ended, throwing as Join does. When a thread cannot start, those started are joined first:
// no body may wait for one started after it.
void RunThreads(int count, const std::function<void(int)>& body, size_t stackBytes = 0);

// Runs work(worker, job) for every job in [0, jobs) on up to threads threads, fewer when no
// more can start (the calling thread is worker 0; a thread takes the next job when its last
// is done). work returns false to skip the jobs not started yet, and so does a job that
// throws; once every thread has stopped, the failure of the lowest job that threw is thrown
// again, the same whatever the timing.
template <typename Work>
void RunJobs(size_t jobs, int threads, Work work) {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    FirstFailure failure;
    auto worker = [&](int w) {
        for (size_t j; !stop.load() && (j = next.fetch_add(1)) < jobs;) {
            try {
                if (!work(w, j)) stop.store(true);
            } catch (...) {
                failure.Record(std::current_exception(), j);
                stop.store(true);
            }
        }
    };
    ThreadGroup helpers;
    try {
        for (int t = 1; t < threads && static_cast<size_t>(t) < jobs; t++) helpers.Start([&worker, t] { worker(t); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those there take every job.
    }
    worker(0);
    helpers.Join();
    failure.RethrowIfFailed();
}

}  // namespace CommonCode
