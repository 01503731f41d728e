/*
 * Keeps a table of file paths to delete when SIGINT, SIGTERM or SIGHUP arrives, or on request.
 * Registering fills a free slot and returns its index, which later forgets the file or removes it.
 * Normal callers serialize on a mutex, while the signal handler reads only the atomic flags and
 * the paths behind them.
 */
#include "counter/cleanup_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace NorvaneCount {
namespace {

// Fixed storage so that the signal handler touches no allocator: a slot is published by
// its atomic flag after its path is complete.
constexpr int maxSlots = 640;  // spill files of two passes at the most threads, and the outputs
constexpr size_t maxPath = 4096;
char paths[maxSlots][maxPath];
std::atomic<bool> inUse[maxSlots];
std::mutex slotLock;
std::atomic<bool> handlerInstalled{false};
constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveSlot(int i) {
    struct stat st;
    // lstat does not follow links, so a symlink or a device such as /dev/null is left in place.
    if (lstat(paths[i], &st) == 0 && S_ISREG(st.st_mode)) unlink(paths[i]);
}

void OnSignal(int sig) {
    // Taking slotLock here could deadlock, as the interrupted thread may hold it.
    for (int i = 0; i < maxSlots; i++)
        if (inUse[i].load(std::memory_order_acquire)) RemoveSlot(i);
    // With the default action restored, the raised signal ends the process, and its parent sees a
    // death by signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void InstallCleanupHandler() {
    if (handlerInstalled.exchange(true)) return;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : cleanupSignals) sigaction(sig, &sa, nullptr);
}

int RegisterForCleanup(const std::string& path) {
    // A path of 4095 bytes still fits with its terminator; -1 is a handle the other functions
    // ignore.
    if (path.size() >= maxPath) return -1;  // such a path cannot be created anyway
    std::lock_guard<std::mutex> hold(slotLock);
    for (int i = 0; i < maxSlots; i++) {
        if (inUse[i].load(std::memory_order_relaxed)) continue;
        std::memcpy(paths[i], path.c_str(), path.size() + 1);
        inUse[i].store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void ForgetCleanup(int handle) {
    if (handle < 0) return;
    std::lock_guard<std::mutex> hold(slotLock);
    inUse[handle].store(false, std::memory_order_release);
}

void RemoveNow(int handle) {
    if (handle < 0) return;
    std::lock_guard<std::mutex> hold(slotLock);
    // The file goes before the flag: a signal in between still finds the slot, and a second unlink
    // does no harm.
    RemoveSlot(handle);
    inUse[handle].store(false, std::memory_order_release);
}

void RemoveAllRegistered() {
    std::lock_guard<std::mutex> hold(slotLock);
    for (int i = 0; i < maxSlots; i++) {
        if (!inUse[i].load(std::memory_order_relaxed)) continue;
        RemoveSlot(i);
        inUse[i].store(false, std::memory_order_release);
    }
}

CleanupSignalsHeld::CleanupSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : cleanupSignals) sigaddset(&held, sig);
    // The mask belongs to the calling thread, so the object must be destroyed on the thread that
    // made it.
    pthread_sigmask(SIG_BLOCK, &held, &old_);
}

CleanupSignalsHeld::~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

CleanupGuard& CleanupGuard::operator=(CleanupGuard&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) RemoveNow(handle_);
        handle_ = other.handle_;
        // Emptied so that only one guard owns the slot, which could by then be reused for another
        // file.
        other.handle_ = -1;
    }
    return *this;
}

}  // namespace NorvaneCount
