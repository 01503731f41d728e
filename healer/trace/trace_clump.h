#pragma once
// The trace's shared line buffer. Workers append lines to one list under traceLock and write
// it out in one piece at the end of each read (or earlier when it grows large), so the lines
// of one read stay together in the trace file. Callers test traceLevel before calling.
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

extern std::vector<std::string> traceClump;  // lines waiting to be written
extern std::mutex traceLock;                 // guards traceClump and every write to traceFile
// The trace file, opened and closed by the run driver; lines have nowhere to go without it
// and are dropped when written.
inline CommonCode::TextWriter* traceFile = nullptr;

// Lines in traceClump, kept beside it so the size test at the start of every repair reads it
// without the lock (at worst a write is delayed by one repair).
extern std::atomic<size_t> traceClumpLines;

// The name every trace line of the calling thread starts with; workers set theirs to their
// decimal number. A thread that set none uses its system thread name.
void SetTraceThreadName(std::string name);
const std::string& TraceThreadName();

// Appends the calling thread's name, the line separator and s as one line.
void TraceClumpAdd(std::string_view s);
// Writes every line of lines (always traceClump) to traceFile, flushes and empties the list;
// an empty list writes and flushes nothing.
void WriteTraceClump(std::vector<std::string>& lines);
// The housekeeping at the start of every repair: writes the clump out when more than
// traceClumpLimit lines wait. With tracing off it finds the clump empty.
inline void WriteLargeTraceClump() {
    if (traceClumpLines.load(std::memory_order_relaxed) > traceClumpLimit) WriteTraceClump(traceClump);
}
// The end of a read's trace: its lines, then a line holding the thread's name.
void EndReadTrace();

}  // namespace Norvane::Program
