#pragma once
// Trace tests write to a real trace file in a temporary directory and read back what reached
// the disk. TracedRun sets tracing up in a case's settings, with a sink of its own on the calling
// thread, for as long as it lives; TraceTest
// is the fixture that also holds the settings and installs k-mer tables in them.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "common/text_writer.h"
#include "healer/healing/test_tables.h"
#include "healer/settings.h"
#include "healer/trace/trace_clump.h"

namespace Norvane::Testing {

class TracedRun {
public:
    explicit TracedRun(Program::HealSettings& settings, int32_t level = Program::traceBasic)
        : path(dir.File("trace.txt")), file(path, false), sink(&file), settings(settings),
          levelBefore(settings.traceLevel), sinkBefore(Program::TraceThreadSink()),
          nameBefore(Program::TraceThreadName()) {
        settings.traceLevel = static_cast<Program::TraceLevel>(level);
        Program::SetTraceThread(&sink, "3");
    }
    ~TracedRun() {
        settings.traceLevel = levelBefore;
        Program::SetTraceThread(sinkBefore, nameBefore);
    }
    TracedRun(const TracedRun&) = delete;
    TracedRun& operator=(const TracedRun&) = delete;

    // The lines waiting in the calling thread's sink, as they stand.
    static std::vector<std::string> Waiting() { return Program::TraceThreadSink()->Waiting(); }
    static void Clear() { Program::TraceThreadSink()->Clear(); }
    // The lines of the trace file as they stand on disk.
    std::vector<std::string> FileLines() const {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The lines waiting in the clump, each without the thread name and separator.
    static std::vector<std::string> Pending() {
        std::vector<std::string> lines;
        const std::string prefix = Program::TraceThreadName() + std::string(Program::traceLineSeparator);
        for (const std::string& line : Waiting()) {
            EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
            lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }

    CommonCode::Testing::TempDir dir;
    std::string path;
    CommonCode::TextWriter file;
    Program::TraceSink sink;

private:
    Program::HealSettings& settings;
    const Program::TraceLevel levelBefore;
    Program::TraceSink* const sinkBefore;
    const std::string nameBefore;
};

class TraceTest : public TablesTest {
protected:
    std::vector<std::string> FileLines() const { return trace.FileLines(); }
    static std::vector<std::string> Pending() { return TracedRun::Pending(); }
    static std::vector<std::string> Waiting() { return TracedRun::Waiting(); }

    TracedRun trace{settings};
    CommonCode::TextWriter* file = &trace.file;
};

}  // namespace Norvane::Testing
