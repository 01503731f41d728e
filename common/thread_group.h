#pragma once
// Threads started one by one and waited for together: the healing workers (on a stack large
// enough for the repair search), the counter's pools, the loaders' helpers and the gzip
// compressors. A thread that cannot start is a std::system_error at once, which each program's
// entry point turns into one line; an exception that ends a thread's body is kept and thrown
// again on the joining thread, so it neither ends the process nor goes unseen.
// A one-shot read-ahead that hands back a result stays a std::async future.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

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

}  // namespace CommonCode
