#include "common/fastq_framing.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/buffered_reader.h"
#include "common/errors.h"
#include "common/fastq_framing_cases.h"
#include "common/read_formats.h"
#include "common/test_files.h"

using namespace CommonCode;
using namespace CommonCode::Testing;

namespace {

// Runs read(path) and holds its records, error and warnings to the case.
void Expect(const FramingCase& c, const std::string& path, const std::function<int(const std::string&)>& read) {
    int records = 0;
    std::string error;
    testing::internal::CaptureStderr();
    try {
        records = read(path);
    } catch (const UserError& e) {
        error = e.what();
    }
    std::string warnings = testing::internal::GetCapturedStderr();
    if (c.error == nullptr) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(records, c.records);
    } else {
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_LE(records, c.records);
    }
    if (c.warning == nullptr) {
        EXPECT_EQ(warnings, "");
    } else {
        EXPECT_NE(warnings.find("warning: " + path), std::string::npos) << warnings;
        EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    }
}

}  // namespace

TEST(FastqFraming, EveryReaderFramesRecordsByTheSameRules) {
    TempDir dir;
    for (const FramingCase& c : FramingCases()) {
        for (const std::string& path : {WriteFile(dir.File("f.fq"), c.text), WriteGzip(dir.File("f.fq.gz"), c.text)}) {
            for (int32_t blockSize : {16, 64, BufferedReader::defaultBlockSize}) {
                SCOPED_TRACE(std::string(c.what) + ", read-ahead reader, block " + std::to_string(blockSize) + ", " + path);
                Expect(c, path, [&](const std::string& p) {
                    TextReader file(p);
                    BufferedReader reader(MerStrings::fastqFormat, &file, nullptr, blockSize);
                    std::vector<Sequence> h(1), s(1), qh(1), q(1);
                    int n = 0;
                    while (reader.ReadReads(1, h, s, &qh, q) == 1) n++;
                    return n;
                });
            }
            SCOPED_TRACE(std::string(c.what) + ", " + path);
            Expect(c, path, [](const std::string& p) {
                TextReader file(p, 64);
                std::vector<Sequence> h(1), s(1), qh(1), q(1);
                int n = 0;
                while (MerStrings::ReadReads(1, file, nullptr, MerStrings::fastqFormat, h, s, &qh, q) == 1) n++;
                return n;
            });
            Expect(c, path, [](const std::string& p) {
                TextReader file(p);
                FastqFraming::RecordStream records(file, true, 16);
                FastqFraming::Fields f;
                int n = 0;
                while (records.Next(f)) n++;
                return n;
            });
        }
    }
}

TEST(FastqFraming, RecordsLongerThanTheLimitAreRefused) {
    TempDir dir;
    std::string path = WriteFile(dir.File("long.fq"), "@a\nAC\n+\nII\n@b\n" + std::string(100, 'A') + "\n+\n" + std::string(100, 'I') + "\n");
    TextReader file(path);
    FastqFraming::RecordStream records(file, true, 64);
    FastqFraming::Fields f;
    EXPECT_TRUE(records.Next(f));
    try {
        records.Next(f);
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("FASTQ record 2 (line 5) is longer than"), std::string::npos) << e.what();
    }
}
