/*
 * Checks when waiting trace lines reach the disk, in what form, and what becomes of them with
 * several threads, no file or no sink. The fixture installs its sink on the test thread under the
 * name 3, which is why the expected lines start with 3.
 */
#include "healer/trace/trace_clump.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "healer/trace/trace_test_support.h"

namespace Norvane::Testing {
namespace {

using namespace Program;

TEST_F(TraceTest, ClumpLinesCarryTheThreadNameAndReachTheFileOnlyWhenWritten) {
    // This text bypasses the sink and serves as a marker: a flush by the empty WriteClump would
    // bring it to disk.
    file->Write("header\n");  // buffered, not yet on disk
    trace.sink.WriteClump();
    EXPECT_TRUE(FileLines().empty()) << "an empty clump neither writes nor flushes";

    TraceClumpAdd("first");
    // An empty text still makes a line, the name and the separator: "3 ".
    TraceClumpAdd("");
    EXPECT_EQ(Waiting().size(), 2u);
    EXPECT_TRUE(FileLines().empty());
    trace.sink.WriteClump();
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"header", "3 first", "3 "}));
    EXPECT_TRUE(Waiting().empty());

    TraceClumpAdd("second");
    EndReadTrace();
    EXPECT_EQ(FileLines(), (std::vector<std::string>{"header", "3 first", "3 ", "3 second", "3"}));
    EXPECT_TRUE(Waiting().empty());
}

TEST_F(TraceTest, ARepairWritesThePendingLinesOnlyWhenMoreThanAThousandWait) {
    struct Case {
        int pending;
        bool written;
    };
    // The limit itself does not trigger a write: 1000 lines stay waiting, while 1001 all go out,
    // not just the one above the limit.
    for (const Case c : {Case{0, false}, Case{1000, false}, Case{1001, true}, Case{2500, true}}) {
        SCOPED_TRACE(c.pending);
        TracedRun::Clear();
        // The file keeps growing over the cases, so only the increase counts: the last case starts
        // at 1001 lines and ends at 3501.
        const size_t before = FileLines().size();
        for (int i = 0; i < c.pending; i++) TraceClumpAdd("line " + std::to_string(i));
        WriteLargeTraceClump();
        EXPECT_EQ(FileLines().size() - before, c.written ? static_cast<size_t>(c.pending) : 0u);
        EXPECT_EQ(Waiting().size(), c.written ? 0u : static_cast<size_t>(c.pending));
    }
}

std::string WorkerName(int t) { return std::string("w").append(std::to_string(t)); }

TEST_F(TraceTest, NoLineIsLostOrWrittenTwiceWhenThreadsAddAndWriteAtOnce) {
    constexpr int threads = 4, perThread = 700;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([this, t] {
            // The sink and name are thread-local, so a new thread does not inherit those of the
            // test thread.
            SetTraceThread(&trace.sink, WorkerName(t));
            for (int i = 0; i < perThread; i++) {
                TraceClumpAdd(std::to_string(i));
                WriteLargeTraceClump();
                // True at 0, 250 and 500, so each worker ends three reads while the others are
                // adding.
                if (i % 250 == 0) EndReadTrace();
            }
        });
    for (auto& w : workers) w.join();
    // Lines added after the last write, such as a worker's final ones, may still be waiting.
    trace.sink.WriteClump();
    // A multiset keeps repeats, so a line written twice gives a count of 2.
    std::multiset<std::string> seen;
    for (const std::string& line : FileLines())
        if (line.find(' ') != std::string::npos) seen.insert(line);  // the lines that end a read have no text
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
    for (int t = 0; t < threads; t++)
        for (int i = 0; i < perThread; i++)
            EXPECT_EQ(seen.count(WorkerName(t).append(" ").append(std::to_string(i))), 1u);
}

TEST_F(TraceTest, WithoutATraceFileWrittenLinesAreDropped) {
    trace.sink.UseFile(nullptr);
    TraceClumpAdd("nowhere");
    EndReadTrace();
    EXPECT_TRUE(Waiting().empty());
    trace.sink.UseFile(file);
    // Pushes out anything left in the writer's buffer, so an empty file means nothing was written
    // rather than not yet flushed.
    file->Flush();
    EXPECT_TRUE(FileLines().empty());
}

// A thread with no sink (the start-up thread, or one after its run) traces nothing anywhere.
TEST_F(TraceTest, AThreadWithoutASinkTracesNothing) {
    std::thread([] {
        EXPECT_EQ(TraceThreadSink(), nullptr);
        TraceClumpAdd("nowhere");
        WriteLargeTraceClump();
        EndReadTrace();
    }).join();
    EXPECT_TRUE(Waiting().empty());
    file->Flush();
    EXPECT_TRUE(FileLines().empty());
}

}  // namespace
}  // namespace Norvane::Testing
