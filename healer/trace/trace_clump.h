#pragma once
// The trace's line buffer. Workers append lines to one list under its lock and write it out
// in one piece at the end of each read (or earlier when it grows large), so the lines of one
// read stay together in the trace file. Callers test traceLevel before calling.
//
// The list and the file belong to the run (a TraceSink); each worker installs the run's sink
// on its thread as it starts, with its name, and the trace points write through it.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_writer.h"

namespace Norvane::Program {

inline constexpr std::string_view traceLineSeparator = " ";   // after the thread name; between depth pairs
inline constexpr std::string_view traceCountSeparator = "/";  // between follower counts and strand counts
// A repair writes the pending lines out first once more than this many are waiting.
inline constexpr size_t traceClumpLimit = 1000;

// The trace of one run: its file and the lines waiting for it.
class TraceSink {
public:
    // The trace file, opened and closed by the run driver; lines have nowhere to go without
    // it and are dropped when written.
    explicit TraceSink(CommonCode::TextWriter* traceFile = nullptr);
    TraceSink(const TraceSink&) = delete;
    TraceSink& operator=(const TraceSink&) = delete;

    void Add(std::string line);
    // Writes every waiting line to the file, flushes and empties the list; an empty list
    // writes and flushes nothing.
    void WriteClump();
    // Writes the clump out when more than traceClumpLimit lines wait.
    void WriteLargeClump() {
        if (traceClumpLines.load(std::memory_order_relaxed) > traceClumpLimit) WriteClump();
    }
    // The end of a read's trace: the waiting lines, then closingLine.
    void EndRead(const std::string& closingLine);

    // For tests: the lines waiting, the file's place taken by another, and a fresh start.
    std::vector<std::string> Waiting();
    void UseFile(CommonCode::TextWriter* file);
    void Clear();

private:
    void WriteLines(const std::string* closingLine);  // under traceLock

    CommonCode::TextWriter* traceFile;
    std::mutex traceLock;                 // guards traceClump and every write to traceFile
    std::vector<std::string> traceClump;  // lines waiting to be written
    // Lines in traceClump, kept beside it so the size test at the start of every repair reads
    // it without the lock (at worst a write is delayed by one repair).
    std::atomic<size_t> traceClumpLines{0};
};

// The sink the calling thread's trace lines go to (none: they are dropped) and the name every
// line starts with; workers set their decimal number. A thread that set no name uses its
// system thread name.
void SetTraceThread(TraceSink* sink, std::string name);
TraceSink* TraceThreadSink();
const std::string& TraceThreadName();

// Appends the calling thread's name, the line separator and s as one line of its sink.
void TraceClumpAdd(std::string_view s);
// The housekeeping at the start of every repair: the thread's sink writes its clump out when
// more than traceClumpLimit lines wait.
void WriteLargeTraceClump();
// The end of a read's trace: its lines, then a line holding the thread's name.
void EndReadTrace();

}  // namespace Norvane::Program
