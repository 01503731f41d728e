/*
 * Gathers trace lines in a list shared by the threads of a run and writes them to the trace file
 * in batches. A thread's lines go through the sink pointer and name kept in its thread-local
 * variables, so SetTraceThread has to run on a thread before its lines go anywhere. WriteLines
 * takes no lock itself and relies on its caller holding traceLock.
 */
#include "healer/trace/trace_clump.h"

#include <pthread.h>

#include <cstring>

namespace Norvane::Program {

namespace {

thread_local TraceSink* threadSink = nullptr;
thread_local std::string threadName;

}  // namespace

TraceSink::TraceSink(CommonCode::TextWriter* traceFile) : traceFile(traceFile) { traceClump.reserve(100); }

void TraceSink::Add(std::string line) {
    std::lock_guard<std::mutex> hold(traceLock);
    traceClump.push_back(std::move(line));
    traceClumpLines.store(traceClump.size(), std::memory_order_relaxed);
}

// Under traceLock: writes the lines and then the closing line when there is one, flushes, and
// empties the list. Emptied even when a write fails, so a failing file cannot make it grow
// for ever.
void TraceSink::WriteLines(const std::string* closingLine) {
    // The destructor runs on every way out: the return without a file, the normal end and an
    // exception from a write. The caller's guard still holds the lock then.
    struct Empty {
        TraceSink& sink;
        ~Empty() {
            sink.traceClump.clear();
            sink.traceClumpLines.store(0, std::memory_order_relaxed);
        }
    } empty{*this};
    if (traceFile == nullptr) return;
    for (const std::string& line : traceClump) traceFile->WriteLine(line);
    if (closingLine != nullptr) traceFile->WriteLine(*closingLine);
    traceFile->Flush();
}

void TraceSink::WriteClump() {
    std::lock_guard<std::mutex> hold(traceLock);
    // A thread that saw a large count may find the list already written by another once it gets
    // the lock.
    if (traceClump.empty()) return;
    WriteLines(nullptr);
}

void TraceSink::EndRead(const std::string& closingLine) {
    std::lock_guard<std::mutex> hold(traceLock);
    // No test for an empty list here: the closing line is written even for a read that left no
    // lines.
    WriteLines(&closingLine);
}

std::vector<std::string> TraceSink::Waiting() {
    std::lock_guard<std::mutex> hold(traceLock);
    return traceClump;
}

void TraceSink::UseFile(CommonCode::TextWriter* file) {
    std::lock_guard<std::mutex> hold(traceLock);
    traceFile = file;
}

void TraceSink::Clear() {
    std::lock_guard<std::mutex> hold(traceLock);
    traceClump.clear();
    traceClumpLines.store(0, std::memory_order_relaxed);
}

void SetTraceThread(TraceSink* sink, std::string name) {
    threadSink = sink;
    threadName = std::move(name);
}

TraceSink* TraceThreadSink() { return threadSink; }

const std::string& TraceThreadName() {
    if (threadName.empty()) {
        char name[16] = {};
        // A thread whose system name is empty or can't be read is called "0". The result stays in
        // threadName, so the lookup isn't repeated and a later change of the system name goes
        // unnoticed.
        if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == 0) name[0] = '0';
        threadName.assign(name, ::strnlen(name, sizeof name));
    }
    return threadName;
}

void TraceClumpAdd(std::string_view s) {
    if (threadSink == nullptr) return;
    const std::string& name = TraceThreadName();
    std::string line;
    line.reserve(name.size() + traceLineSeparator.size() + s.size());
    line.append(name).append(traceLineSeparator).append(s);
    threadSink->Add(std::move(line));
}

void WriteLargeTraceClump() {
    if (threadSink != nullptr) threadSink->WriteLargeClump();
}

void EndReadTrace() {
    if (threadSink != nullptr) threadSink->EndRead(TraceThreadName());
}

}  // namespace Norvane::Program
