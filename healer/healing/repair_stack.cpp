#include "healer/healing/repair_stack.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace Norvane::Program {
namespace {

struct Job {
    const std::function<void()>* task;
    std::exception_ptr failure;
};

void* RunJob(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    try {
        (*job.task)();
    } catch (...) {
        job.failure = std::current_exception();
    }
    return nullptr;
}

void Check(int error, const char* what) {
    if (error != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

}  // namespace

void RunWithLargeStack(const std::function<void()>& task, size_t stackBytes) {
    Job job{&task, nullptr};
    pthread_attr_t attributes;
    Check(pthread_attr_init(&attributes), "thread attributes");
    int error = pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    if (error == 0) error = pthread_create(&thread, &attributes, RunJob, &job);
    pthread_attr_destroy(&attributes);
    Check(error, "starting a healing thread");
    Check(pthread_join(thread, nullptr), "waiting for a healing thread");
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace Norvane::Program
