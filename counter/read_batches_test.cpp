/*
 * Runs small files, plain and gzipped, through FastxBatcher and compares the joined batches, read
 * counts and error texts with what is expected. Everything goes through one helper that drains a
 * file with a given batch target, so the same input can be cut finely or taken whole. The last
 * test borrows the framing cases shared with the healer, to hold both programs to the same FASTQ
 * rules.
 */
#include "counter/read_batches.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/fastq_framing_cases.h"
#include "common/test_files.h"

namespace NorvaneCount {
namespace {

using CommonCode::Testing::TempDir;
using CommonCode::Testing::WriteFile;
using CommonCode::Testing::WriteGzip;

// All batches of a file joined, with the read count.
std::pair<std::string, int64_t> Batches(const std::string& path, size_t target) {
    // The batcher keeps a reference to the reader, so the reader is declared first and outlives
    // it.
    CommonCode::TextReader reader(path);
    FastxBatcher batcher(reader);
    ReadBatch batch;
    std::string all;
    int64_t reads = 0;
    while (batcher.Next(batch, target)) {
        // Each read adds at least its newline, so with a target above zero a batch that Next
        // reports is never empty and the index is valid.
        EXPECT_EQ(batch.bases[batch.length - 1], '\n');  // batches hold whole reads only
        all.append(reinterpret_cast<const char*>(batch.bases.data()), batch.length);
        reads += batch.reads;
    }
    return {all, reads};
}

TEST(ReadBatches, FastqAndFastaGiveTheBasesOfEachReadAsOneLine) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        bool gzip;
    } cases[] = {
        {"plain.fq", "@r1\nACGTN\n+\nIIIII\n@r2\nacgt\n+r2\nIIII\n\n", false},
        {"mixed.fq", "@r1\nACGTN\n+\nIIIII\n@r2\r\nacgt\r\n+r2\r\nIIII", false},
        {"crlf.fq", "@r1\r\nACGTN\r\n+\r\nIIIII\r\n@r2\r\nacgt\r\n+\r\nIIII\r\n", true},
        {"wrapped.fa", ">r1 first\nAC\nGTN\n\n>r2\nacgt\n", false},
        {"crlf.fa", ">r1\r\nAC\r\nGTN\r\n>r2\r\nacgt", true},
    };
    for (const Case& c : cases) {
        std::string path = c.gzip ? WriteGzip(dir.File(c.name), c.text) : WriteFile(dir.File(c.name), c.text);
        // Target 1 ends a batch after each read, while 1 MiB takes the whole file in one; the
        // joined bases must not differ.
        for (size_t target : {size_t{1}, size_t{1} << 20}) {
            auto [bases, reads] = Batches(path, target);
            EXPECT_EQ(bases, "ACGTN\nacgt\n") << c.name << ", batch target " << target;
            EXPECT_EQ(reads, 2) << c.name;
        }
    }
    EXPECT_EQ(Batches(WriteFile(dir.File("empty.fq"), ""), 100).second, 0);
    // A FASTA record without bases is still a read.
    EXPECT_EQ(Batches(WriteFile(dir.File("hollow.fa"), ">a\n>b\nAC\n"), 100), std::make_pair(std::string("\nAC\n"), int64_t{2}));
}

TEST(ReadBatches, MalformedFilesNameTheFileAndLine) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } cases[] = {
        {"text.txt", "hello\n", "text.txt: it starts with neither '>' (FASTA) nor '@' (FASTQ)"},
        {"mac.fa", ">r1\rACGT\r>r2\rAC\r", "mac.fa: its lines end in CR alone"},
    };
    // The second text has no LF, so it reaches the batcher as one line starting with '>', and the
    // CRs inside it raise the error.
    for (const Case& c : cases) {
        std::string path = WriteFile(dir.File(c.name), c.text);
        try {
            Batches(path, 100);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const CommonCode::UserError& e) {
            // The expected text starts at the bare file name, so it is searched for anywhere in
            // the message, whatever directory precedes it.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The healer's readers are held to the same cases (common/fastq_framing_test.cpp).
TEST(ReadBatches, FastqIsFramedAsTheHealerFramesIt) {
    TempDir dir;
    for (const CommonCode::Testing::FramingCase& c : CommonCode::Testing::FramingCases()) {
        if (c.text[0] != '@') continue;  // the counter decides the format by the first byte
        std::string path = WriteGzip(dir.File("f.fq"), c.text);
        SCOPED_TRACE(c.what);
        int64_t reads = 0;
        std::string error;
        // Every capture has to be closed by GetCapturedStderr before the next one starts, so the
        // UserError is caught in between and not let out of the loop.
        testing::internal::CaptureStderr();
        try {
            // Assigned only when the whole file was read; after an error the count stays 0 and is
            // not checked.
            reads = Batches(path, 1).second;
        } catch (const CommonCode::UserError& e) {
            error = e.what();
        }
        std::string warnings = testing::internal::GetCapturedStderr();
        if (c.error != nullptr) {
            // Searching backwards from position 0 can match only at the start, so this demands
            // that the message begin with the path.
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(reads, c.records);
        }
        // Holds for accepted and refused files alike: problems are thrown, not printed.
        EXPECT_EQ(warnings, "");
    }
}

}  // namespace
}  // namespace NorvaneCount
