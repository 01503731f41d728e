/*
 * Gathers trace lines from the calling threads in one list and writes them to the trace file in
 * batches. A line is put together with its thread's name before traceLock is taken, then appended
 * under the lock, where the atomic count is updated too. Both ways of writing out go through
 * WriteLines, which leaves the list empty.
 */
#include "healer/trace/trace_clump.h"

#include <pthread.h>

#include <cstring>

namespace Norvane::Program {

std::vector<std::string> traceClump = [] {
    std::vector<std::string> lines;
    lines.reserve(100);
    return lines;
}();
std::mutex traceLock;
std::atomic<size_t> traceClumpLines{0};

namespace {

thread_local std::string threadName;

}  // namespace

void SetTraceThreadName(std::string name) { threadName = std::move(name); }

const std::string& TraceThreadName() {
    // An empty name means none was set, so the system name is fetched once and kept; a thread
    // without one goes by 0.
    if (threadName.empty()) {
        char name[16] = {};
        if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == 0) name[0] = '0';
        threadName.assign(name, ::strnlen(name, sizeof name));
    }
    return threadName;
}

void TraceClumpAdd(std::string_view s) {
    const std::string& name = TraceThreadName();
    std::string line;
    line.reserve(name.size() + traceLineSeparator.size() + s.size());
    line.append(name).append(traceLineSeparator).append(s);
    std::lock_guard<std::mutex> hold(traceLock);
    traceClump.push_back(std::move(line));
    traceClumpLines.store(traceClump.size(), std::memory_order_relaxed);
}

namespace {

// Under traceLock: writes the lines and then the closing line when there is one, flushes, and
// empties the list. Emptied even when a write fails, so a failing file cannot make it grow
// for ever.
void WriteLines(std::vector<std::string>& lines, const std::string* closingLine) {
    // The destructor runs on every way out, including the early return without a file and an
    // exception from a write.
    struct Empty {
        std::vector<std::string>& lines;
        ~Empty() {
            lines.clear();
            if (&lines == &traceClump) traceClumpLines.store(0, std::memory_order_relaxed);
        }
    } empty{lines};
    if (traceFile == nullptr) return;
    for (const std::string& line : lines) traceFile->WriteLine(line);
    if (closingLine != nullptr) traceFile->WriteLine(*closingLine);
    traceFile->Flush();
}

}  // namespace

void WriteTraceClump(std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> hold(traceLock);
    // Tested under the lock, since another thread may have emptied the list after the caller read
    // the count.
    if (lines.empty()) return;
    WriteLines(lines, nullptr);
}

void EndReadTrace() {
    // An empty list is not skipped here: the closing line is written even for a read that left no
    // lines.
    const std::string& name = TraceThreadName();
    std::lock_guard<std::mutex> hold(traceLock);
    WriteLines(traceClump, &name);
}

}  // namespace Norvane::Program
