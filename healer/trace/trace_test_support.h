#pragma once
// Trace tests write to a real trace file in a temporary directory and read back what reached
// the disk; the fixture also installs k-mer tables and resets every setting afterwards.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_files.h"
#include "common/text_writer.h"
#include "healer/healing/test_tables.h"
#include "healer/trace/trace_clump.h"

namespace Norvane::Testing {

class TraceTest : public TablesTest {
protected:
    void SetUp() override {
        path = dir.File("trace.txt");
        file = std::make_unique<CommonCode::TextWriter>(path, false);
        Program::traceFile = file.get();
        Program::traceLevel = 1;
        Program::SetTraceThreadName("3");
        Program::traceClump.clear();
        Program::traceClumpLines = 0;
    }
    void TearDown() override {
        Program::traceFile = nullptr;
        Program::traceClump.clear();
        Program::traceClumpLines = 0;
        file.reset();
        TablesTest::TearDown();
    }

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
        for (const std::string& line : Program::traceClump) {
            const std::string prefix = Program::TraceThreadName() + std::string(Program::traceLineSeparator);
            EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
            lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }

    CommonCode::Testing::TempDir dir;
    std::string path;
    std::unique_ptr<CommonCode::TextWriter> file;
};

}  // namespace Norvane::Testing
