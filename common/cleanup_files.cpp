#include "common/cleanup_files.h"

#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/messages.h"

namespace CommonCode {
namespace {

// The registered paths; an empty entry is a free slot. Changed only by a thread inside a
// held section, and read by the handler only when no thread is inside one, so the handler
// never sees a half-made entry and touches no allocator.
std::vector<std::string> paths;
std::mutex pathsLock;

// The handshake between held sections and the handler: a section announces itself, then
// looks for a signal; the handler records its signal, then looks for sections. Sequentially
// consistent, so at least one of the two sees the other.
std::atomic<int> sectionsHeld{0};
std::atomic<int> caughtSignal{0};
thread_local int sectionsOfThisThread = 0;  // a nested section never waits on its own outer one

std::atomic<bool> handlerInstalled{false};
constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
char interruptLine[256];  // made when the handler is installed: the handler cannot format

void RemoveSlot(const std::string& path) {
    struct stat st;
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

// Appends within a line of sizeof interruptLine bytes, cutting what does not fit.
void AppendText(char* line, const char* text) {
    size_t used = strlen(line);
    while (*text != '\0' && used + 1 < sizeof interruptLine) line[used++] = *text++;
    line[used] = '\0';
}

// Async-signal-safe: removes the files, says so and ends the process by the signal itself,
// so that the caller sees the usual status (130 for SIGINT in a shell).
[[noreturn]] void CleanUpAndDie(int sig) {
    for (const std::string& path : paths) RemoveSlot(path);
    const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "a signal";
    char line[sizeof interruptLine];
    line[0] = '\0';
    AppendText(line, interruptLine);
    AppendText(line, name);
    AppendText(line, ": unfinished outputs removed\n");
    ssize_t ignored = write(STDERR_FILENO, line, strlen(line));
    (void)ignored;
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached: the default action of these signals ends the process
}

void OnSignal(int sig) {
    int none = 0;
    caughtSignal.compare_exchange_strong(none, sig);
    if (sectionsHeld.load() > 0) return;  // the last section to end finishes the job
    CleanUpAndDie(caughtSignal.load());
}

}  // namespace

void InstallCleanupHandler() {
    if (handlerInstalled.exchange(true)) return;
    interruptLine[0] = '\0';
    AppendText(interruptLine, Messages::programName.c_str());
    AppendText(interruptLine, ": interrupted by ");
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : cleanupSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : cleanupSignals) sigaction(sig, &sa, nullptr);
}

int RegisterForCleanup(const std::string& path) {
    std::string copy = path;  // allocated before the section: a failure here leaves no trace
    CleanupSignalsHeld held;
    std::lock_guard<std::mutex> hold(pathsLock);
    for (size_t i = 0; i < paths.size(); i++) {
        if (!paths[i].empty()) continue;
        paths[i].swap(copy);
        return static_cast<int>(i);
    }
    paths.push_back(std::move(copy));
    return static_cast<int>(paths.size() - 1);
}

void ForgetCleanup(int handle) {
    if (handle < 0) return;
    CleanupSignalsHeld held;
    std::lock_guard<std::mutex> hold(pathsLock);
    // The entry's memory stays with the slot, so the handler never reads freed memory.
    paths[static_cast<size_t>(handle)].clear();
}

void RemoveNow(int handle) {
    if (handle < 0) return;
    CleanupSignalsHeld held;
    std::lock_guard<std::mutex> hold(pathsLock);
    RemoveSlot(paths[static_cast<size_t>(handle)]);
    paths[static_cast<size_t>(handle)].clear();
}

void RemoveAllRegistered() {
    CleanupSignalsHeld held;
    std::lock_guard<std::mutex> hold(pathsLock);
    for (std::string& path : paths) {
        RemoveSlot(path);
        path.clear();
    }
}

CleanupSignalsHeld::CleanupSignalsHeld() {
    // Blocked here too, so that the handler never runs on a thread in the middle of a section.
    sigset_t held;
    sigemptyset(&held);
    for (int sig : cleanupSignals) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &old_);
    sectionsHeld.fetch_add(1);
    if (sectionsOfThisThread++ > 0) return;
    if (int sig = caughtSignal.load(); sig != 0) {
        // The handler ran before this section was seen; it may be cleaning up right now, or
        // have left that to a section that has since ended. Either way the run ends here.
        sectionsHeld.fetch_sub(1);
        if (sectionsHeld.load() == 0) CleanUpAndDie(sig);
        for (;;) pause();  // another section finishes the job
    }
}

CleanupSignalsHeld::~CleanupSignalsHeld() {
    sectionsOfThisThread--;
    if (sectionsHeld.fetch_sub(1) == 1) {
        if (int sig = caughtSignal.load(); sig != 0) CleanUpAndDie(sig);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

CleanupGuard& CleanupGuard::operator=(CleanupGuard&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) RemoveNow(handle_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

}  // namespace CommonCode
