/*
 * Checks BufferedReader against records built in memory: Text writes them out as FASTQ,
 * PlainAndGzip stores that text in two forms, and ReadFastq or a loop inside the test reads it
 * back for comparison. Block sizes, line ends and the readAhead switch vary while the expected
 * records stay the same, so a difference points at how blocks are joined. The error tests look for
 * the path and the record number in the message. FASTA input with a separate quality file is
 * tested last.
 */
#include "common/buffered_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "common/errors.h"
#include "common/read_formats.h"
#include "common/test_files.h"

using namespace CommonCode;
using namespace CommonCode::Testing;

namespace {

// One record as four strings, with the markers but without line ends. The defaulted comparison
// lets whole vectors be checked with one EXPECT_EQ.
struct Record {
    std::string header, read, qualHeader, quals;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{" << r.header << "|" << r.read << "|" << r.qualHeader << "|" << r.quals << "}";
}

std::string Text(const std::vector<Record>& records, bool crlf, bool finalLF) {
    std::string eol = crlf ? "\r\n" : "\n", text;
    for (const Record& r : records) text += r.header + eol + r.read + eol + r.qualHeader + eol + r.quals + eol;
    // Cuts the whole terminator, so a CR LF text does not end in a lone CR.
    if (!finalLF && !text.empty()) text.resize(text.size() - eol.size());
    return text;
}

// Lengths run from 1 to maxLen. A fixed seed gives the same mt19937 sequence on every platform, so
// a failure can be repeated.
std::vector<Record> RandomRecords(int count, int maxLen, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Record> records;
    for (int i = 0; i < count; i++) {
        Record r;
        r.header = "@r" + std::to_string(i + 1);
        int len = 1 + static_cast<int>(rng() % static_cast<uint32_t>(maxLen));
        for (int j = 0; j < len; j++) {
            r.read += "ACGTN"[rng() % 5];
            // Covers '#' to 'J', which includes '+' and '@': a quality line may start with a
            // marker character and must still be taken as qualities.
            r.quals += static_cast<char>('#' + rng() % 40);
        }
        // Mixes the bare plus with the form that repeats the name, such as +r7.
        r.qualHeader = (rng() % 2) ? "+" : "+" + r.header.substr(1);
        records.push_back(r);
    }
    return records;
}

// The Sequences are reused by each call, so their text is copied out before the next one.
std::vector<Record> ReadAll(BufferedReader& reader, int32_t batch) {
    std::vector<Sequence> h(batch), s(batch), qh(batch), q(batch);
    std::vector<Record> out;
    for (;;) {
        int32_t n = reader.ReadReads(batch, h, s, &qh, q);
        for (int32_t i = 0; i < n; i++) out.push_back({h[i].ToString(), s[i].ToString(), qh[i].ToString(), q[i].ToString()});
        if (n == 0) break;
        EXPECT_GT(n, 0);
    }
    EXPECT_EQ(reader.ReadReads(batch, h, s, &qh, q), 0);  // stays exhausted
    return out;
}

// The reader is declared after the file and so destroyed first, which lets a fill in flight finish
// while the TextReader still exists.
std::vector<Record> ReadFastq(const std::string& path, int32_t blockSize, int32_t batch, bool readAhead = true) {
    TextReader file(path);
    BufferedReader reader(MerStrings::fastqFormat, &file, nullptr, blockSize, readAhead);
    return ReadAll(reader, batch);
}

// Plain and gzip copies of the same text.
std::vector<std::string> PlainAndGzip(const TempDir& dir, const std::string& name, const std::string& text) {
    return {WriteFile(dir.File(name), text), WriteGzip(dir.File(name + ".gz"), text)};
}

}  // namespace

// The largest record has 40 + 40 characters, two headers of 5 and four CR LF, 98 in all, so it
// fits even the block of 120. Batches of 7 leave 1 of the 400 records for the last one, which
// covers a short batch.
TEST(BufferedReader, DeliversEveryRecordWholeAcrossBlocks) {
    // Records of up to about 100 characters in blocks from just big enough upwards put
    // every record boundary and every line end at a block boundary somewhere.
    std::vector<Record> records = RandomRecords(400, 40, 11);
    TempDir dir;
    for (bool crlf : {false, true}) {
        for (bool finalLF : {true, false}) {
            for (const std::string& path : PlainAndGzip(dir, "r.fastq", Text(records, crlf, finalLF))) {
                for (int32_t blockSize : {120, 121, 163, 1000, BufferedReader::defaultBlockSize}) {
                    SCOPED_TRACE(path + " crlf " + std::to_string(crlf) + " finalLF " + std::to_string(finalLF) +
                                 " block " + std::to_string(blockSize));
                    EXPECT_EQ(ReadFastq(path, blockSize, 7), records);
                    // Filled on the calling thread when needed, as the fuzz harness reads them.
                    EXPECT_EQ(ReadFastq(path, blockSize, 7, false), records);
                }
            }
        }
    }
}

// Three records in batches of 2 give 2, 1 and 0. The second part builds a text of exactly 1000000
// characters, the default block size, so that a full read coincides with the end of the file.
TEST(BufferedReader, BatchCountsAndExactBlockSizedFile) {
    TempDir dir;
    std::vector<Record> three = RandomRecords(3, 10, 1);
    std::string path = WriteFile(dir.File("three.fastq"), Text(three, false, true));
    TextReader file(path);
    BufferedReader reader(MerStrings::fastqFormat, &file, nullptr);
    std::vector<Sequence> h(2), s(2), qh(2), q(2);
    EXPECT_EQ(reader.ReadReads(2, h, s, &qh, q), 2);
    EXPECT_EQ(reader.ReadReads(2, h, s, &qh, q), 1);
    EXPECT_EQ(s[0].ToString(), three[2].read);
    EXPECT_EQ(reader.ReadReads(2, h, s, &qh, q), 0);

    // Exactly one block: the first fill is full, the second reads nothing and ends the file.
    std::vector<Record> records = RandomRecords(9000, 50, 5);
    std::string text = Text(records, false, true);
    ASSERT_LT(text.size(), 1000000u - 200);
    size_t rest = 1000000 - text.size();  // one more record of exactly this size
    Record last{"@last", "", "+", ""};
    // Besides its read and qualities the last record costs 10 characters: header 5, plus sign 1,
    // four LF. The remainder must split evenly in two, so an odd one lengthens the header.
    // Example: rest 211 leaves 201, the header grows to 6 and len is (211 - 6 - 5) / 2 = 100.
    if ((rest - 10) % 2 == 1) last.header += "x";
    size_t len = (rest - last.header.size() - 5) / 2;
    last.read.assign(len, 'A');
    last.quals.assign(len, 'I');
    records.push_back(last);
    text = Text(records, false, true);
    ASSERT_EQ(text.size(), 1000000u);
    for (const std::string& p : PlainAndGzip(dir, "block.fastq", text)) {
        SCOPED_TRACE(p);
        EXPECT_EQ(ReadFastq(p, BufferedReader::defaultBlockSize, 1000), records);
    }
}

// Thirty whole records are followed by a tail. A tail with text is a cut record, reported with the
// number of its lines seen, whether or not the last of them is terminated; blank lines alone are
// accepted at the end.
TEST(BufferedReader, IncompleteLastRecordStopsWithFileAndRecord) {
    std::vector<Record> records = RandomRecords(30, 20, 3);
    std::string whole = Text(records, false, true);
    struct Case {
        const char* what;
        std::string tail;
        int lines;  // 0: blank lines only, no error
    };
    const Case cases[] = {
        {"header only", "@r31\n", 1},
        {"two lines", "@r31\nACGT\n", 2},
        {"two lines, no final LF", "@r31\nACGT", 2},
        {"three lines", "@r31\nACGT\r\n+\r\n", 3},
        {"a blank line after the last record", "\n", 0},
        {"four blank lines after the last record", "\n\n\n\n", 0},
        {"seven CR LF blank lines after the last record", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (const std::string& path : PlainAndGzip(dir, "cut.fastq", whole + c.tail)) {
            // The small block puts the tail in a later block, while the default one takes the
            // whole file in the first fill.
            for (int32_t blockSize : {150, BufferedReader::defaultBlockSize}) {
                SCOPED_TRACE(std::string(c.what) + " " + path + " block " + std::to_string(blockSize));
                // The capture ends after the inner scope has destroyed the reader, so output of a
                // background fill would be caught too.
                testing::internal::CaptureStderr();
                std::vector<Record> got;
                std::string error;
                {
                    TextReader file(path);
                    BufferedReader reader(MerStrings::fastqFormat, &file, nullptr, blockSize);
                    // One record a call, so that every record before the cut is delivered.
                    std::vector<Sequence> h(1), s(1), qh(1), q(1);
                    try {
                        while (int32_t n = reader.ReadReads(1, h, s, &qh, q))
                            for (int32_t i = 0; i < n; i++)
                                got.push_back({h[i].ToString(), s[i].ToString(), qh[i].ToString(), q[i].ToString()});
                    } catch (const UserError& e) {
                        error = e.what();
                    }
                }
                EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no warning: an error or nothing
                EXPECT_EQ(got, records);
                if (c.lines == 0) {
                    EXPECT_EQ(error, "");
                } else {
                    EXPECT_EQ(error, path + ": cut inside FASTQ record 31 (line 121, " + std::to_string(c.lines) +
                                         " of 4 lines; a truncated FASTQ file)");
                }
            }
        }
    }
}

TEST(BufferedReader, MalformedFastqRecordsStopWithFileAndRecord) {
    std::vector<Record> records = RandomRecords(20, 20, 9);
    Record tooLong{"@long", std::string(300, 'C'), "+", std::string(300, 'I')};
    Record shortQuals{"@short", "ACGTACGT", "+", "IIIIIII"};
    Record lowQuals{"@low", "ACGTACGT", "+", "IIII\x1fIII"};
    std::vector<Record> withLong = records, withShort = records, withLow = records;
    withLong.insert(withLong.begin() + 12, tooLong);
    withShort.insert(withShort.begin() + 12, shortQuals);
    withLow.insert(withLow.begin() + 12, lowQuals);
    // About 2.4 million characters: the default block doubles once to the limit of 2000000 and
    // still cannot hold it.
    std::vector<Record> hugeFirst = {{"@huge", std::string(1200000, 'G'), "+", std::string(1200000, 'I')}};
    struct Case {
        const char* what;
        std::vector<Record> records;
        int32_t blockSize;
        std::string expected;
        int32_t recordLimit = FastqFraming::maxRecordBytes;
    };
    // The expected byte offset is where @r13 stands in the text without the long record, which is
    // inserted at that place. Under the limit of 500, a block of 200 grows to 400 and 500.
    const Case cases[] = {
        {"record longer than the limit", withLong, 200,
         "record 13 (line 49, byte offset " + std::to_string(Text(records, false, true).find("@r13")) + ")", 500},
        {"record longer than the limit, grown to it", withLong, 120,
         "record 13 (line 49, byte offset " + std::to_string(Text(records, false, true).find("@r13")) +
             ") is longer than the 500-character limit of a FASTQ record",
         500},
        {"record longer than the limit, default block", hugeFirst, BufferedReader::defaultBlockSize,
         "record 1 (line 1, byte offset 0) is longer than the 2000000-character limit", 2000000},
        {"qualities shorter than the read", withShort, 200, "record 13 (line 49) has 7 quality characters for 8 bases"},
        {"a quality character below '!'", withLow, 200,
         "record 13 (line 49) has a quality character below '!' (byte 31 at column 5 of line 52)"},
        {"a quality character below '!', default block", withLow, BufferedReader::defaultBlockSize,
         "record 13 (line 49) has a quality character below '!' (byte 31 at column 5 of line 52)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (const std::string& path : PlainAndGzip(dir, "bad.fastq", Text(c.records, false, true))) {
            for (bool readAhead : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + " " + path + " read-ahead " + std::to_string(readAhead));
                TextReader file(path);
                BufferedReader reader(MerStrings::fastqFormat, &file, nullptr, c.blockSize, readAhead, c.recordLimit);
                std::vector<Sequence> h(5), s(5), qh(5), q(5);
                int32_t delivered = 0;
                try {
                    for (;;) {
                        int32_t n = reader.ReadReads(5, h, s, &qh, q);
                        if (n == 0) break;
                        delivered += n;
                    }
                    FAIL() << "no error";
                } catch (const UserError& e) {
                    std::string message = e.what();
                    EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
                    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
                }
                // An upper bound, as records stored by the failing call are not counted: with
                // batches of 5, records 11 and 12 precede the fault in the third call and
                // delivered stays at 10.
                EXPECT_LE(delivered, 12);
                EXPECT_THROW(reader.ReadReads(5, h, s, &qh, q), UserError);  // no silent restart after the fault
            }
        }
    }
}

// A record longer than a block grows both blocks to hold it, wherever it starts in a block,
// and the records after it come as before: a long read among short ones, in a small block or
// the default one (a read of 1.2 Mbp).
TEST(BufferedReader, RecordsLongerThanABlockGrowTheBlocks) {
    // The two long records take 1410 and 5016 characters with LF. From 120 the blocks double to
    // 1920 for the first and on to 7680 for the second. They do not shrink again, so the short
    // records that follow are read in the larger blocks.
    std::vector<Record> records = RandomRecords(40, 30, 17);
    records.insert(records.begin() + 5, {"@long", std::string(700, 'C'), "+", std::string(700, 'I')});
    records.insert(records.begin() + 20, {"@longer", std::string(2500, 'G'), "+long", std::string(2500, 'I')});
    std::vector<Record> huge = RandomRecords(3, 30, 19);
    huge.insert(huge.begin() + 1, {"@chromosome", std::string(1200000, 'T'), "+", std::string(1200000, '5')});
    struct Case {
        const std::vector<Record>& records;
        // The huge record has about 2400000 characters, so a block of 5000 needs nine doublings
        // and the default one two.
        int32_t blockSize;
    } cases[] = {{records, 120}, {records, 200}, {records, 1000}, {huge, BufferedReader::defaultBlockSize}, {huge, 5000}};
    TempDir dir;
    for (const Case& c : cases)
        for (bool crlf : {false, true})
            for (const std::string& path : PlainAndGzip(dir, "long.fastq", Text(c.records, crlf, !crlf))) {
                SCOPED_TRACE(path + " block " + std::to_string(c.blockSize) + " crlf " + std::to_string(crlf));
                EXPECT_EQ(ReadFastq(path, c.blockSize, 3), c.records);
                EXPECT_EQ(ReadFastq(path, c.blockSize, 3, false), c.records);
            }
}

// The targets for read and qualities start with a Capacity of 100, too small for 150 characters,
// so the first store into each resizes it to 150 + 50 = 200. The first call passes no quality
// headers and must leave q alone, text and Capacity; the second call fills it.
TEST(BufferedReader, TargetBuffersAndMissingQualityArrays) {
    TempDir dir;
    Record r{"@r1", std::string(150, 'A'), "+r1", std::string(150, 'I')};
    std::string path = WriteFile(dir.File("one.fastq"), Text({r, r}, false, true));
    TextReader file(path);
    BufferedReader reader(MerStrings::fastqFormat, &file, nullptr);
    std::vector<Sequence> h(1), s(1, Sequence(100)), qh(1), q(1, Sequence(100));
    q[0].CopyFrom("untouched");
    ASSERT_EQ(reader.ReadReads(1, h, s, nullptr, q), 1);
    EXPECT_EQ(s[0].Capacity, 200);
    EXPECT_EQ(s[0].ToString(), r.read);
    EXPECT_EQ(q[0].ToString(), "untouched");
    EXPECT_EQ(q[0].Capacity, 100);
    ASSERT_EQ(reader.ReadReads(1, h, s, &qh, q), 1);
    EXPECT_EQ(q[0].Capacity, 200);
    EXPECT_EQ(qh[0].ToString(), "+r1");
}

// Reads and qualities come from two files whose records may be split over lines differently. Each
// number becomes one byte, so 30 31 32 33 is expected as 0x1e to 0x21.
TEST(BufferedReader, FastaReadsWithQualityFiles) {
    TempDir dir;
    std::string reads = ">a\nACG\nT\n>b\nGG\n>c\nTTT\n";
    std::string quals = ">a\n30 31\n32 33\n>b\n0 255\n>c\n1 2 3\n";
    std::string readsPath = WriteGzip(dir.File("r.fa.gz"), reads), qualsPath = WriteFile(dir.File("r.qual"), quals);
    TextReader readsFile(readsPath), qualsFile(qualsPath);
    BufferedReader reader(MerStrings::fastaFormat, &readsFile, &qualsFile);
    std::vector<Record> got = ReadAll(reader, 2);
    // The qualities of the second record are given with their length, because their first byte is
    // 0 and would end a plain literal.
    std::vector<Record> expected = {{">a", "ACGT", ">a", "\x1e\x1f\x20\x21"},
                                    {">b", "GG", ">b", std::string("\x00\xff", 2)},
                                    {">c", "TTT", ">c", "\x01\x02\x03"}};
    EXPECT_EQ(got, expected);

    // A quality record whose value count is not the read's length names the quality file
    // and the record; so does a quality file that runs out before the reads.
    struct Case {
        std::string quals;
        const char* expected;
    };
    const Case cases[] = {
        {">a\n30 31 32 33\n>b\n0\n>c\n1 2 3\n", "record 2 has 1 quality values for 2 bases"},
        {">a\n30 31 32 33\n>b\n0 1\n", "record 3 has 0 quality values for 3 bases"},
    };
    for (const Case& c : cases) {
        std::string badQuals = WriteFile(dir.File("bad.qual"), c.quals);
        TextReader r(readsPath), q(badQuals);
        BufferedReader bad(MerStrings::fastaFormat, &r, &q);
        // With batches of 1 the faulty record is the first of its call, so its number must come
        // from the count of earlier calls: one delivered plus index 0 gives record 2.
        std::vector<Sequence> h(1), s(1), qh(1), qs(1);
        try {
            while (bad.ReadReads(1, h, s, &qh, qs) > 0) {
            }
            FAIL() << "no error";
        } catch (const UserError& e) {
            std::string message = e.what();
            EXPECT_EQ(message.rfind(badQuals + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}
