#pragma once
// Files that must not outlive a failed or interrupted run: spill files always, outputs
// until they are complete. SIGINT, SIGTERM and SIGHUP remove them before the process dies,
// with one line on standard error saying so.
//
// The list is changed only inside a held section (CleanupSignalsHeld), and a signal that
// arrives on any thread while some thread is inside one waits until the last such section
// ends: a registration, or a step of several renames, is done whole before the handler runs.
#include <signal.h>

#include <string>

namespace CommonCode {

// Installs the handler of those signals (idempotent).
void InstallCleanupHandler();
// Registers a path; returns a handle for Forget/Remove. Only regular files are ever removed.
// There is no fixed limit on the number of files registered at once.
int RegisterForCleanup(const std::string& path);
// The file is kept (a finished output).
void ForgetCleanup(int handle);
// Removes the file now and forgets it.
void RemoveNow(int handle);
// Removes every registered file (error paths).
void RemoveAllRegistered();

// Scoped registration: removes the file when destroyed unless Keep() was called.
class CleanupGuard {
public:
    CleanupGuard() = default;
    explicit CleanupGuard(const std::string& path) : handle_(RegisterForCleanup(path)) {}
    CleanupGuard(CleanupGuard&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    CleanupGuard& operator=(CleanupGuard&& other) noexcept;
    CleanupGuard(const CleanupGuard&) = delete;
    CleanupGuard& operator=(const CleanupGuard&) = delete;
    ~CleanupGuard() {
        if (handle_ >= 0) RemoveNow(handle_);
    }
    void Keep() {
        if (handle_ >= 0) ForgetCleanup(handle_);
        handle_ = -1;
    }

private:
    int handle_ = -1;
};

// Holds the cleanup signals back from every thread while it lives, so that a step of
// several file operations (renaming finished outputs into place) is done whole or not at
// all; a signal that came meanwhile takes effect when the last held section ends. Sections
// may nest and may be held by several threads at once.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld();
    ~CleanupSignalsHeld();
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
    sigset_t old_;
};

}  // namespace CommonCode
