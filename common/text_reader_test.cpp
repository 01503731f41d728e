/*
 * Writes plain and gzip files with known content to a temporary directory, reads them through
 * TextReader and compares the result with the text they were made from. ExpectedLines splits that
 * text on its own, as a second opinion on ReadLine, while AllLines and AllBytes drain a reader by
 * lines or by fixed blocks. A reader goes through its file once, so each way of reading opens a
 * new one. Later tests cover single bytes mixed with lines, joined gzip members, damaged files,
 * closing early, and Remember with Replay.
 */
#include "common/text_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "common/errors.h"
#include "common/test_files.h"

using namespace CommonCode;
using namespace CommonCode::Testing;

namespace {

// The lines a reader should give: split at LF, a CR before the LF dropped, a final
// unterminated line kept, a final CR without LF dropped too.
std::vector<std::string> ExpectedLines(const std::string& text) {
    // With no LF left, stop is the text size and start moves one past it, which ends the loop. So
    // "a\nbc" gives "a" and "bc", and a text that ends in LF gives no extra empty line.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t stop = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = stop + 1;
    }
    return lines;
}

std::vector<std::string> AllLines(TextReader& r) {
    std::vector<std::string> lines;
    std::string line;
    while (r.ReadLine(line)) lines.push_back(line);
    return lines;
}

// A short read is taken as the end of input. When the text is an exact multiple of chunk, one more
// Read returns 0 and ends the loop. The Read after the loop checks that the end stays the end.
// chunk must be above 0, or no read would ever count as short.
std::string AllBytes(TextReader& r, size_t chunk) {
    std::string out;
    std::vector<uint8_t> buf(chunk);
    for (;;) {
        size_t n = r.Read(buf.data(), chunk);
        out.append(reinterpret_cast<const char*>(buf.data()), n);
        if (n < chunk) break;
    }
    EXPECT_EQ(r.Read(buf.data(), chunk), 0u);
    return out;
}

std::string RandomText(size_t n, uint32_t seed) {
    // Short lines, mixed LF and CR LF, so that terminators fall on buffer boundaries.
    std::mt19937 rng(seed);
    // The fixed seed makes every run use the same text. Whole lines are added, at most 8 letters
    // and 2 terminator bytes each, so the result can pass n by up to 9 bytes.
    std::string s;
    while (s.size() < n) {
        int len = static_cast<int>(rng() % 9);
        for (int i = 0; i < len; i++) s.push_back("ACGT+@>I"[rng() % 8]);
        s += (rng() % 2) ? "\r\n" : "\n";
    }
    return s;
}

}  // namespace

TEST(TextReader, PlainAndGzipGiveTheSameLinesAndBytes) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"LF", "@r1\nACGT\n+\nIIII\n"},
        {"CR LF", "@r1\r\nACGT\r\n+\r\nIIII\r\n"},
        {"last line without LF", "a\nbc"},
        {"last line ends in a lone CR", "a\r\nbc\r"},
        {"empty lines", "\n\r\n\nx\n"},
        {"one byte", "x"},
        {"spans many small buffers", RandomText(20000, 7)},
        // A buffer starts small and grows at the refills it turns out too small for.
        {"outgrows the starting size of a large buffer", RandomText(700000, 8)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string plain = WriteFile(dir.File("t.txt"), c.text);
        std::string gz = WriteGzip(dir.File("t.txt.gz"), c.text);
        // 64 is the least size the reader accepts. With lines of at most 10 bytes, buffer ends
        // often fall inside a line or between CR and LF, where ReadLine must still drop a CR it
        // took from the previous buffer.
        for (size_t bufferSize : {size_t{64}, size_t{1000000}}) {
            for (const std::string& path : {plain, gz}) {
                TextReader lines(path, bufferSize);
                EXPECT_EQ(lines.IsGzip(), path == gz);
                EXPECT_EQ(AllLines(lines), ExpectedLines(c.text));
                std::string dummy;
                // Asking again at the end must repeat the answer, not fail or give an empty line.
                EXPECT_FALSE(lines.ReadLine(dummy));
                EXPECT_EQ(lines.Peek(), -1);

                TextReader bytes(path, bufferSize);
                // With the 64-byte buffer, blocks of 1000 are at least as big as the buffer, so
                // Read can fetch them straight into the caller's memory instead of refilling.
                EXPECT_EQ(AllBytes(bytes, 1000), c.text);
                TextReader bulk(path, bufferSize);
                EXPECT_EQ(AllBytes(bulk, 100000), c.text);
            }
        }
    }
}

TEST(TextReader, PeekAndReadMixWithLines) {
    TempDir dir;
    std::string text = ">h1\r\nAC\r\n>h2\n";
    for (const std::string& path : {WriteFile(dir.File("a.fa"), text), WriteGzip(dir.File("a.fa.gz"), text)}) {
        // The reader raises a size of 3 to 64, so these 13 bytes fit in one buffer.
        TextReader r(path, 3);
        std::string line;
        EXPECT_EQ(r.Peek(), '>');
        // Peek leaves the byte in place and Read takes it, so the line that follows is "h1". The
        // third line is only peeked at and keeps its '>'.
        EXPECT_EQ(r.Read(), '>');
        ASSERT_TRUE(r.ReadLine(line));
        EXPECT_EQ(line, "h1");
        EXPECT_EQ(r.Peek(), 'A');
        ASSERT_TRUE(r.ReadLine(line));
        EXPECT_EQ(line, "AC");
        EXPECT_EQ(r.Peek(), '>');
        ASSERT_TRUE(r.ReadLine(line));
        EXPECT_EQ(line, ">h2");
        EXPECT_EQ(r.Read(), -1);
    }
}

TEST(TextReader, ConcatenatedGzipMembersReadAsOneStream) {
    TempDir dir;
    // The cut between b and c falls inside the line "TTGG", so a member end must not act as a line
    // end.
    std::string a = "@r1\nACGT\n+\nIIII\n", b = "@r2\nTT", c = "GG\n+\n####\n";
    // An empty member in the middle must not end the stream either.
    std::string path = WriteFile(dir.File("m.gz"), GzipBytes(a) + GzipBytes("") + GzipBytes(b) + GzipBytes(c, 1));
    TextReader r(path, 5);
    EXPECT_TRUE(r.IsGzip());
    // The text is 32 bytes: four full blocks of 7, then 4. The third and fourth blocks cross
    // member ends, where Read must go on filling, because AllBytes would take a short block for
    // the end.
    EXPECT_EQ(AllBytes(r, 7), a + b + c);

    // Zero padding after the last member, longer than one compressed read, ends the data.
    std::string padded = WriteFile(dir.File("p.gz"), GzipBytes(a) + GzipBytes(b + c) + std::string(300000, '\0'));
    // Compressed input arrives in pieces of at most 262144 bytes, so 300000 zeros need a further
    // read, and the reader must still know then that it is inside padding.
    TextReader p(padded, 5);
    EXPECT_EQ(AllBytes(p, 7), a + b + c);
}

TEST(TextReader, BadInputNamesTheFile) {
    TempDir dir;
    std::string text = RandomText(50000, 3);
    std::string gz = GzipBytes(text);
    std::string corrupt = gz;
    // The magic bytes stay as they are, so the file is still taken for gzip and the damage is met
    // while decoding. XOR with a nonzero value changes every byte in the range.
    for (size_t i = 20; i < 60; i++) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // With the trailer cut, inflate never reports the end of the member, so running out of input
    // counts as truncation. Once zeros have followed a member, only more zeros are accepted, which
    // is why even a whole valid member is refused there.
    const Case cases[] = {
        {"truncated", gz.substr(0, gz.size() / 2)},
        {"trailer cut", gz.substr(0, gz.size() - 3)},
        {"corrupt", corrupt},
        {"garbage after a member", gz + "not gzip"},
        {"garbage after zero padding", gz + std::string(1000, '\0') + "x"},
        {"a member after zero padding", gz + std::string(10, '\0') + gz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = WriteFile(dir.File("bad.gz"), c.bytes);
        try {
            TextReader r(path);
            // The constructor succeeds for all these files, since each begins with the gzip magic;
            // the error comes only as the data is drained.
            AllBytes(r, 4096);
            FAIL() << "no error";
        } catch (const UserError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }

    std::string missing = dir.File("missing.fastq");
    try {
        TextReader r(missing);
        FAIL() << "no error";
    } catch (const UserError& e) {
        // rfind with position 0 tests for a prefix, which leaves the system's reason text open.
        EXPECT_EQ(std::string(e.what()).rfind("cannot open " + missing + ": ", 0), 0u) << e.what();
    }
    // Opening a directory read-only succeeds on POSIX systems, so this error comes from the
    // reader's own check after the open.
    EXPECT_THROW(TextReader r(dir.File("")), UserError);  // a directory
}

TEST(TextReader, CloseEndsInput) {
    TempDir dir;
    TextReader r(WriteFile(dir.File("c.txt"), "abc\n"));
    EXPECT_EQ(r.Read(), 'a');
    // "bc\n" is still unread here. Close drops buffered bytes too, so the next Read gives -1, not
    // 'b'.
    r.Close();
    r.Close();
    EXPECT_EQ(r.Read(), -1);
    std::string line;
    EXPECT_FALSE(r.ReadLine(line));
}

// A stream's first records are looked at by the reader that then reads them all: whatever was
// read between Remember and Replay, in lines or in big blocks, comes again, then the rest.
TEST(TextReader, ReplayGivesAgainWhatWasReadSinceRemember) {
    std::string text;
    for (int i = 0; i < 30000; i++) text += "line " + std::to_string(i) + "\n";
    TempDir dir;
    // A small buffer, which the kept bytes outgrow, and a large one, still growing after the replay.
    struct Case {
        size_t skip;
        bool bigBlocks;
        size_t bufferSize;
    } cases[] = {{0, false, 100}, {7, false, 100},     {0, true, 100},
                 {7, true, 100},  {7, false, 1000000}, {0, true, 1000000}};
    for (const std::string& path : {WriteFile(dir.File("r.txt"), text), WriteGzip(dir.File("r.txt.gz"), text)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << path << " skip " << c.skip << (c.bigBlocks ? " blocks" : " lines")
                                            << " buffer " << c.bufferSize);
            TextReader reader(path, c.bufferSize);
            std::vector<uint8_t> skipped(c.skip);
            ASSERT_EQ(reader.Read(skipped.data(), c.skip), c.skip);
            reader.Remember();
            if (c.bigBlocks) {
                std::vector<uint8_t> block(5000);
                // A block of 5000 is larger than the 100-byte buffer and can bypass it, so Read
                // has to keep those bytes itself; Refill never sees them.
                ASSERT_EQ(reader.Read(block.data(), block.size()), block.size());
            } else {
                std::string line;
                // These 500 lines are 4390 bytes, far more than the 100-byte buffer, so Replay
                // needs a larger one to hold them.
                for (int i = 0; i < 500; i++) ASSERT_TRUE(reader.ReadLine(line));
            }
            reader.Replay();
            // Replay also puts the line count back to its value at Remember. That was 0, because
            // skipping by bytes counts no lines.
            EXPECT_EQ(reader.LinesRead(), 0);
            std::string rest;
            uint8_t chunk[333];
            while (size_t n = reader.Read(chunk, sizeof chunk)) rest.append(reinterpret_cast<char*>(chunk), n);
            EXPECT_EQ(rest, text.substr(c.skip));
        }
    }
}
