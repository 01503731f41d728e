/*
 * Runs function objects on pthreads and carries an exception thrown by a body back to the joining
 * thread. Start keeps each body in a heap record owned by the group's vector and gives the new
 * thread a raw pointer to it; Join waits in start order and rethrows the first failure found. The
 * vector has no lock, so calls on one group must not overlap.
 */
#include "common/thread_group.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <system_error>

namespace CommonCode {

struct ThreadGroup::Thread {
    explicit Thread(std::function<void()> body) : body(std::move(body)) {}
    std::function<void()> body;
    std::exception_ptr failure;  // written by the thread, read after the join
    pthread_t id{};

    static void* Run(void* self) {
        Thread& thread = *static_cast<Thread*>(self);
        // An exception leaving a thread's start function would end the process through
        // std::terminate.
        try {
            thread.body();
        } catch (...) {
            thread.failure = std::current_exception();
        }
        return nullptr;
    }
};

namespace {

// The refusal's line names the stack size when one was asked for: a 64 MB stack is what fails
// under a tight ulimit -v.
[[noreturn]] void Refused(int error, bool stackRefused, size_t stackBytes) {
    std::string what = stackRefused ? "cannot give a thread a stack of" : "cannot start a thread";
    if (stackBytes > 0) {
        constexpr size_t mb = size_t{1} << 20;
        if (!stackRefused) what.append(" with a stack of");
        // 64 << 20 bytes reads "64 MB"; 1 byte, no whole multiple of 1 << 20, reads "1 bytes".
        what.append(" ").append(std::to_string(stackBytes % mb == 0 ? stackBytes / mb : stackBytes));
        what.append(stackBytes % mb == 0 ? " MB" : " bytes");
    }
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

ThreadGroup::ThreadGroup(size_t stackBytes) : stackBytes(stackBytes) {}

ThreadGroup::~ThreadGroup() {
    for (const auto& thread : threads) pthread_join(thread->id, nullptr);
}

void ThreadGroup::Start(std::function<void()> body) {
    auto thread = std::make_unique<Thread>(std::move(body));
    // Room first: once the thread runs, keeping its record must not fail.
    if (threads.size() == threads.capacity()) threads.reserve(2 * threads.size() + 4);
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) Refused(error, false, stackBytes);
    if (stackBytes > 0) {
        if (const int error = pthread_attr_setstacksize(&attributes, stackBytes); error != 0) {
            pthread_attr_destroy(&attributes);
            Refused(error, true, stackBytes);
        }
    }
    // Growing the vector moves only the unique_ptr, so the address given to the thread stays valid
    // until the join.
    const int error = pthread_create(&thread->id, &attributes, &Thread::Run, thread.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) Refused(error, false, stackBytes);
    threads.push_back(std::move(thread));
}

void ThreadGroup::Join() {
    std::exception_ptr first;
    for (const auto& thread : threads) {
        pthread_join(thread->id, nullptr);
        if (!first) first = thread->failure;
    }
    // Cleared before the throw, or the destructor would join the same ids twice; first keeps the
    // exception alive without its record.
    threads.clear();
    if (first) std::rethrow_exception(first);
}

void RunThreads(int count, const std::function<void(int)>& body, size_t stackBytes) {
    ThreadGroup group(stackBytes);
    // body can be captured by reference because the group joins before this function returns, even
    // when Start throws; i changes with the loop and is copied.
    for (int i = 0; i < count; i++) group.Start([&body, i] { body(i); });
    group.Join();
}

}  // namespace CommonCode
