/*
 * Sends text through TextWriter into temporary files and compares what is read back, plain or
 * inflated with zlib, byte for byte with the text sent. The inputs are sized around the writer's
 * buffer, so that some fill several blocks and others never fill one. Further tests drive the
 * failure paths: a directory that does not exist, a device that refuses every write, and writes
 * after Close. Checks that need an outside tool or /dev/full are left out where it is not there.
 */
#include "common/text_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/test_files.h"
#include "common/text_reader.h"

using namespace CommonCode;

namespace {

using Testing::TempDir;

// Binary mode keeps the bytes as they are, which both the gzip data and the "\r\n" terminators
// need. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Inflates every gzip member of the data; fails the test on anything but whole, valid members.
std::string Gunzip(const std::string& data, int* members = nullptr) {
    std::string out;
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer instead
    // of its own format.
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int count = 0;
    std::vector<char> chunk(1 << 16);
    while (z.avail_in > 0) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is what inflate left unused of the chunk, so the difference is what this call
        // produced.
        out.append(chunk.data(), chunk.size() - z.avail_out);
        if (rc == Z_STREAM_END) {
            ++count;
            // inflate stops at the end of a member. The reset readies it for the next header but
            // leaves next_in and avail_in alone, so the loop goes on at the byte after the
            // trailer.
            inflateReset(&z);
        } else if (rc != Z_OK) {
            ADD_FAILURE() << "corrupt gzip data: " << rc;
            break;
        } else if (z.avail_in == 0) {
            ADD_FAILURE() << "gzip data ends inside a member";
        }
    }
    inflateEnd(&z);
    EXPECT_GT(count, 0) << "no gzip member";
    if (members) *members = count;
    return out;
}

std::string Decoded(const std::string& path, bool gzip) {
    std::string data = ReadFile(path);
    return gzip ? Gunzip(data) : data;
}

// Lines of varying length with their number in them, so a lost, repeated or reordered block shows.
std::string NumberedLine(int i) {
    return "@read" + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 197), "ACGT"[i % 4]);
}

}  // namespace

TEST(TextWriter, RoundTripsSmallAndMultiBlockData) {
    struct Case {
        bool gzip;
        std::string terminator;
        int lines;
    };
    // Three lines stay far below one buffer. 40000 lines of about 110 bytes come to some 4.4 MB,
    // so blocks are handed over in the middle of lines.
    const Case cases[] = {
        {false, "\n", 3}, {true, "\n", 3}, {false, "\r\n", 40000}, {true, "\r\n", 40000}, {true, "\n", 40000},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gzip " << c.gzip << " lines " << c.lines);
        std::string path = dir.File(c.gzip ? "out.fastq.gz" : "out.fastq");
        std::string expected;
        {
            TextWriter w(path, c.gzip, c.terminator);
            EXPECT_EQ(w.Name(), path);
            EXPECT_EQ(w.LineTerminator(), c.terminator);
            for (int i = 0; i < c.lines; ++i) {
                std::string line = NumberedLine(i);
                // Every third line goes through WriteLine, the others through the two Write
                // overloads, so all three ways in are mixed within one file.
                if (i % 3 == 0) {
                    w.WriteLine(line);
                } else {
                    w.Write(line);
                    w.Write(reinterpret_cast<const uint8_t*>(c.terminator.data()), c.terminator.size());
                }
                expected += line + c.terminator;
            }
            // one write larger than a whole buffer, then an empty line
            std::string big(TextWriter::bufferSize * 2 + 17, 'N');
            // In the first case 27 bytes are buffered before this. With 2,000,017 more, the one
            // call hands over two full blocks and leaves 44 bytes for Close.
            w.Write(big);
            w.WriteLine();
            expected += big + c.terminator;
            w.Close();
        }
        EXPECT_EQ(Decoded(path, c.gzip), expected);
    }
}

// The shell's exit status tells whether the tool is on the path; the checks that depend on it are
// skipped when it is not.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Every level, and bytes that do not compress at all (stored blocks), give several members that
// zlib, gzip, zcat, htslib and the program's own reader all read back whole.
TEST(TextWriter, GzipOutputIsSeveralMembersThatEveryReaderReads) {
    // A fixed seed gives the same reads and the same noise on every run, so a failure can be
    // repeated.
    std::mt19937 rng(5);
    std::string fastq, noise;
    const int records = 12000;
    for (int i = 0; i < records; ++i) {
        std::string bases, quals;
        for (int j = 0; j < 150; ++j) {
            bases += "ACGT"[rng() % 4];
            // Qualities run from '#' (35) to 'J' (74), all printable, so none can break a record's
            // lines.
            quals += static_cast<char>('#' + rng() % 40);
        }
        fastq += "@read" + std::to_string(i) + "\n" + bases + "\n+\n" + quals + "\n";
    }
    while (noise.size() < 3 * TextWriter::bufferSize + 5) noise += static_cast<char>(rng());
    struct Case {
        const char* what;
        int level;
        const std::string* text;
    };
    const Case cases[] = {
        {"fastest", GzipBlockWriter::minLevel, &fastq},
        {"default", TextWriter::defaultGzipLevel, &fastq},
        {"smallest", GzipBlockWriter::maxLevel, &fastq},
        {"incompressible", TextWriter::defaultGzipLevel, &noise},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.File("reads.fq.gz");
        {
            TextWriter w(path, true, "\n", c.level);
            w.Write(*c.text);
            // no Close: the destructor finishes the file
        }
        int members = 0;
        EXPECT_EQ(Gunzip(ReadFile(path), &members), *c.text);
        // Each text is more than three buffers long, so a single member would mean that the output
        // was not cut into blocks.
        EXPECT_GT(members, 1);
        EXPECT_EQ(Testing::FileContents(path), *c.text);
        if (Have("gzip")) {
            EXPECT_EQ(std::system(("gzip -t " + path).c_str()), 0);
            EXPECT_EQ(std::system(("zcat " + path + " > " + path + ".txt").c_str()), 0);
            EXPECT_EQ(ReadFile(path + ".txt"), *c.text);
        }
        // htslib takes the members for one FASTQ file: one SAM line a record.
        if (c.text == &fastq && Have("htsfile")) {
            EXPECT_EQ(std::system(("htsfile -c " + path + " > " + path + ".sam").c_str()), 0);
            EXPECT_EQ(Testing::TextLines(ReadFile(path + ".sam")).size(), static_cast<size_t>(records));
        }
    }
    // The level is refused while the writer is being set up. Start closes the descriptor and
    // passes the exception on unchanged, so it arrives as std::invalid_argument and not as a
    // UserError.
    EXPECT_THROW(TextWriter(dir.File("x.gz"), true, "\n", GzipBlockWriter::maxLevel + 1), std::invalid_argument);
}

TEST(TextWriter, FlushPutsWhatIsBufferedOnDiskBeforeClose) {
    TempDir dir;
    std::string path = dir.File("trace.txt");
    TextWriter w(path, false);
    w.WriteLine("first");
    // The six bytes are still in the writer's buffer: the file has been created, but nothing has
    // been handed to it.
    EXPECT_EQ(ReadFile(path), "");
    w.Flush();
    EXPECT_EQ(ReadFile(path), "first\n");
    w.Flush();  // nothing buffered: nothing written twice
    w.WriteLine("second");
    w.Close();
    EXPECT_EQ(ReadFile(path), "first\nsecond\n");
}

TEST(TextWriter, EmptyOutputs) {
    TempDir dir;
    std::string plain = dir.File("empty.fq"), gz = dir.File("empty.fq.gz");
    {
        TextWriter p(plain, false);
        TextWriter g(gz, true);
        p.Close();
        g.Close();
    }
    EXPECT_EQ(ReadFile(plain), "");
    std::string data = ReadFile(gz);
    // A gzip member has at least a 10-byte header and an 8-byte trailer. ASSERT rather than
    // EXPECT, because the lines below index into data.
    ASSERT_GE(data.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(data[1]), 0x8b);
    EXPECT_EQ(Gunzip(data), "");
    if (std::system("command -v gzip >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("gzip -t " + gz).c_str()), 0);
    }
}

TEST(TextWriter, CreateFailureNamesTheFile) {
    TempDir dir;
    for (bool gzip : {false, true}) {
        // Opening the file fails before Start looks at the gzip flag, so both rounds must give the
        // same message.
        std::string path = dir.File("missing-dir/out.fq");
        try {
            TextWriter w(path, gzip);
            ADD_FAILURE() << "created " << path;
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot create " + path + ": No such file or directory");
        }
    }
}

TEST(TextWriter, CloseIsIdempotentAndOverwritesAnOldFile) {
    TempDir dir;
    for (bool gzip : {false, true}) {
        std::string path = dir.File(gzip ? "o.gz" : "o");
        {
            std::ofstream old(path);
            // Longer than the new content, so any old bytes left behind would show after it.
            old << "an older and much longer content that must go\n";
        }
        TextWriter w(path, gzip, "\r\n");
        w.WriteLine("one");
        w.Close();
        std::string first = ReadFile(path);
        w.Close();
        EXPECT_EQ(ReadFile(path), first);
        EXPECT_EQ(Decoded(path, gzip), "one\r\n");
        // Close sets capacity_ to 0, which sends any non-empty write to WriteSpilling, where
        // closed_ turns it into a logic_error. No failure was kept here, or that would be thrown
        // first.
        EXPECT_THROW(w.WriteLine(std::string(TextWriter::bufferSize + 1, 'x')), std::logic_error);
    }
}

// /dev/full takes the open and fails every write with ENOSPC, like a full disk.
TEST(TextWriter, FullDiskIsReportedOnceNamingTheFile) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    struct Case {
        bool gzip;
        size_t bytes;
    };
    // small: only Close finds it; large: a Write handing over a block or Close finds it
    const Case cases[] = {{false, 10}, {true, 10}, {false, 5 * TextWriter::bufferSize}, {true, 5 * TextWriter::bufferSize}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gzip " << c.gzip << " bytes " << c.bytes);
        TextWriter w("/dev/full", c.gzip);
        std::string line(999, 'A');
        int reports = 0;
        bool thrownByWrite = false;
        try {
            for (size_t done = 0; done < c.bytes; done += line.size() + 1) w.WriteLine(line);
        } catch (const UserError& e) {
            ++reports;
            thrownByWrite = true;
            EXPECT_EQ(std::string(e.what()), "cannot write /dev/full: No space left on device");
        }
        if (thrownByWrite) {
            EXPECT_THROW(w.WriteLine(line), UserError);  // nothing is dropped silently
        }
        try {
            w.Close();
        } catch (const UserError& e) {
            ++reports;
            EXPECT_EQ(std::string(e.what()), "cannot write /dev/full: No space left on device");
        }
        // Whichever of Write and Close meets the failure first reports it. Close stays silent once
        // a Write has thrown.
        EXPECT_EQ(reports, 1);
        EXPECT_NO_THROW(w.Close());
    }
}

// Several writers compressing at once from several threads, as the paired outputs of a run.
TEST(TextWriter, ConcurrentGzipWritersStayIntact) {
    GzipBlockWriter::SetPoolThreads(2);  // fewer compressors than outputs: blocks of all writers queue
    TempDir dir;
    const int threads = 3, perThread = 2, lines = 12000;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest
        // outlives them, as they are joined below.
        producers.emplace_back([&, t] {
            std::vector<std::unique_ptr<TextWriter>> writers;
            for (int o = 0; o < perThread; ++o)
                writers.push_back(std::make_unique<TextWriter>(dir.File(std::to_string(t * perThread + o) + ".gz"), true));
            // A thread's two writers get lines shifted by one, so a block that ends up in the
            // neighbour's file shows. 12000 lines are about 1.3 MB, one full block and a partly
            // filled one for each writer.
            for (int i = 0; i < lines; ++i)
                for (int o = 0; o < perThread; ++o) writers[o]->WriteLine(NumberedLine(i + o));
            for (auto& w : writers) w->Close();
        });
    }
    for (std::thread& p : producers) p.join();
    for (int t = 0; t < threads; ++t) {
        for (int o = 0; o < perThread; ++o) {
            std::string expected;
            for (int i = 0; i < lines; ++i) expected += NumberedLine(i + o) + "\n";
            EXPECT_EQ(Gunzip(ReadFile(dir.File(std::to_string(t * perThread + o) + ".gz"))), expected);
        }
    }
    GzipBlockWriter::SetPoolThreads(0);
}
