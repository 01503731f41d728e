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
    EXPECT_EQ(warnings, "");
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
                FastqFraming::RecordStream records(file, 16);
                FastqFraming::Fields f;
                int n = 0;
                while (records.Next(f)) n++;
                return n;
            });
        }
    }
}

// A record longer than the stream's 4 MB buffer (a read of 3 Mbp) grows it, and comes whole
// with the records around it; lines ending in CR alone, which look like one long line, are
// named as such rather than grown into.
TEST(FastqFraming, RecordsLongerThanTheBufferGrowIt) {
    TempDir dir;
    const std::string bases(3000000, 'A'), quals(3000000, 'I');
    const std::string text = "@a\nAC\n+\nII\n@b\n" + bases + "\n+\n" + quals + "\n@c\nG\n+\nI\n";
    for (const std::string& path : {WriteFile(dir.File("long.fq"), text), WriteGzip(dir.File("long.fq.gz"), text)}) {
        TextReader file(path);
        FastqFraming::RecordStream records(file);
        FastqFraming::Fields f;
        ASSERT_TRUE(records.Next(f));
        ASSERT_TRUE(records.Next(f));
        EXPECT_EQ(f.len[1], bases.size());
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(records.Data()) + f.idx[3], f.len[3]), quals);
        ASSERT_TRUE(records.Next(f));
        EXPECT_EQ(f.len[1], 1u);
        EXPECT_FALSE(records.Next(f));
    }
    std::string crOnly;
    for (int i = 0; crOnly.size() < (5u << 20); i++) crOnly += "@r" + std::to_string(i) + "\rACGT\r+\rIIII\r";
    TextReader file(WriteFile(dir.File("cr.fq"), crOnly));
    FastqFraming::RecordStream records(file);
    FastqFraming::Fields f;
    try {
        records.Next(f);
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("lines end in CR alone"), std::string::npos) << e.what();
    }
}

TEST(FastqFraming, RecordsLongerThanTheLimitAreRefused) {
    TempDir dir;
    std::string path = WriteFile(dir.File("long.fq"), "@a\nAC\n+\nII\n@b\n" + std::string(100, 'A') + "\n+\n" + std::string(100, 'I') + "\n");
    TextReader file(path);
    FastqFraming::RecordStream records(file, 64);
    FastqFraming::Fields f;
    EXPECT_TRUE(records.Next(f));
    try {
        records.Next(f);
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("FASTQ record 2 (line 5) is longer than"), std::string::npos) << e.what();
    }
}

// The stream's buffer starts small and grows as a record or a refill needs it: a record
// several times its starting size, then many short ones, come whole and in order.
TEST(FastqFraming, RecordStreamGrowsItsBufferAsRecordsNeed) {
    const std::string longBases(300000, 'G'), longQuals(300000, 'I');
    std::string text = "@a\nAC\n+\nII\n@long\n" + longBases + "\n+\n" + longQuals + "\n";
    for (int i = 0; i < 20000; i++) text += "@r" + std::to_string(i) + "\nACGT\n+\nIIII\n";
    TempDir dir;
    for (const std::string& path : {WriteFile(dir.File("g.fq"), text), WriteGzip(dir.File("g.fq.gz"), text)}) {
        SCOPED_TRACE(path);
        TextReader file(path);
        FastqFraming::RecordStream records(file);
        FastqFraming::Fields f;
        auto field = [&](int i) {
            return std::string(reinterpret_cast<const char*>(records.Data()) + f.idx[i], f.len[i]);
        };
        ASSERT_TRUE(records.Next(f));
        EXPECT_EQ(field(1), "AC");
        ASSERT_TRUE(records.Next(f));
        EXPECT_EQ(field(0), "@long");
        EXPECT_EQ(field(1), longBases);
        EXPECT_EQ(field(3), longQuals);
        std::string last;
        int n = 0;
        while (records.Next(f)) last = field(0), n++;
        EXPECT_EQ(n, 20000);
        EXPECT_EQ(last, "@r19999");
    }
}

// Quality lines of every length up to 200, sound or with one character below '!' at every
// place (the check goes 64, 32 and 16 bytes at a time, then byte by byte), ending in LF, in
// CR LF or at the end of the data: the first such character is named, wherever it lies.
TEST(FastqFraming, EveryPlaceOfAQualityLineIsChecked) {
    for (size_t n = 0; n <= 200; n++) {
        for (const char* eol : {"\n", "\r\n", ""}) {
            if (n == 0 && *eol == '\0') continue;  // an empty last line at the end: a cut record
            for (size_t at = 0; at <= n; at++) {  // at == n: none
                for (char low : {'\0', '\t', '\r', ' ', '\x1f'}) {
                    if (low == '\r' && at + 1 == n && *eol != '\r') continue;  // a CR that ends the line
                    std::string q(n, static_cast<char>('!' + (n + at) % 90));
                    if (at < n) q[at] = low;
                    const std::string text = "@r\n" + std::string(n, 'A') + "\n+\n" + q + eol;
                    FastqFraming::Fields f{};
                    const FastqFraming::Frame got = FastqFraming::FrameRecord(
                        reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0, true, f);
                    SCOPED_TRACE(testing::Message() << n << " qualities, " << at << ", byte " << int(low));
                    if (at == n) {
                        ASSERT_EQ(got, FastqFraming::Frame::Record);
                        ASSERT_EQ(f.len[3], n);
                        ASSERT_EQ(f.next, text.size());
                    } else {
                        ASSERT_EQ(got, FastqFraming::Frame::LowQuality);
                        ASSERT_EQ(f.lowColumn, at + 1);
                        ASSERT_EQ(f.lowByte, static_cast<uint8_t>(low));
                        // Not checked again: the record's fields as framed before.
                        ASSERT_EQ(FastqFraming::FrameRecord(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0,
                                                            true, f, false),
                                  FastqFraming::Frame::Record);
                    }
                }
                if (at == n) break;
            }
        }
    }
}
