/*
 * Checks the text of healed reads and qualities byte by byte, in FASTA and FASTQ, and then that a
 * reader gets the same records back from it. The fixture's Use sets the layout in the settings,
 * and its Write sends records through SaveHealedReadAndQual into files in a temporary directory
 * and returns what they hold. A test has to call Use before Write, as the layout decides whether
 * the qualities go to a file of their own. Qualities are in canonical form until they are written.
 */
#include "healer/healing/healed_output.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/buffered_reader.h"
#include "common/read_formats.h"
#include "common/test_files.h"
#include "common/text_reader.h"
#include "healer/settings.h"

using namespace CommonCode;
using namespace Norvane;
using Testing::FileContents;
using Testing::TempDir;

namespace {

struct Record {
    std::string header, read, qualHeader, quals;  // quals in canonical form
    bool operator==(const Record&) const = default;
};

// Qualities are raw bytes, so a failed comparison shows them as numbers; going through unsigned
// char makes 0xff print as 255, not -1.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    os << "{" << r.header << "|" << r.read << "|" << r.qualHeader << "|";
    for (unsigned char q : r.quals) os << int(q) << ' ';
    return os << "}";
}

class HealedOutput : public testing::Test {
protected:
    // The case's layout: the run's read format and quality offset.
    void Use(MerStrings::ReadFormat format, int32_t qualBase = 0) {
        settings.readsFormat = format;
        settings.qualBase = qualBase;
    }

    // Writes the records, with qualities when withQuals, and returns the reads file and the
    // quality file (empty for FASTQ, whose qualities go with the reads).
    std::pair<std::string, std::string> Write(const std::vector<Record>& records, bool withQuals,
                                              const std::string& eol = "\n", bool gzip = false) {
        std::string readsPath = dir.File(gzip ? "reads.gz" : "reads"), qualsPath = dir.File(gzip ? "quals.gz" : "quals");
        {
            TextWriter reads(readsPath, gzip, eol);
            std::optional<TextWriter> quals;
            bool fasta = settings.readsFormat == MerStrings::fastaFormat;
            if (withQuals && fasta) quals.emplace(qualsPath, gzip, eol);
            // Null when no qualities are wanted, a writer of its own for FASTA, and the reads'
            // writer for FASTQ, where the four lines of a record share one file.
            TextWriter* qualsWriter = !withQuals ? nullptr : fasta ? &*quals : &reads;
            for (const Record& r : records) {
                Sequence h(r.header), s(r.read), qh(r.qualHeader), q(r.quals);
                Program::SaveHealedReadAndQual(settings, &reads, qualsWriter, h, s, qh, q);
            }
            // Closed before the contents are read back below, so that nothing is left in a buffer.
            reads.Close();
            if (quals) quals->Close();
        }
        return {FileContents(readsPath), QualsExist(withQuals) ? FileContents(qualsPath) : std::string()};
    }

    bool QualsExist(bool withQuals) const { return withQuals && settings.readsFormat == MerStrings::fastaFormat; }

    TempDir dir;

    Program::HealSettings settings;
};

// The index 7i mod 4 runs 0, 3, 2, 1, so the bases repeat as ATGC.
std::string Bases(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[i * 7 % 4];
    return s;
}

// Values from the whole byte range: 0, 37, 74 and so on, wrapping at 256, so that the eighth is
// 259 - 256 = 3.
std::string Quals(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += static_cast<char>(i * 37 % 256);
    return s;
}

// The same seed gives the same records on each run, since the generator's sequence is fixed by the
// standard.
std::vector<Record> RandomRecords(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Record> records;
    for (int i = 0; i < count; i++) {
        // zero-length reads and reads longer than any internal chunk among them
        int len = i % 5 == 0 ? 0 : static_cast<int>(rng() % 400);
        // Quality headers alternate between a bare + and a repeat of the read's name, two forms
        // that FASTQ allows.
        Record r{"@r" + std::to_string(i) + " x", "", i % 2 ? "+" : "+r" + std::to_string(i) + " x", ""};
        for (int j = 0; j < len; j++) {
            r.read += "ACGTNacgtn"[rng() % 10];
            // Values 0 to 41 stay printable under both offsets, 33 to 74 and 64 to 105, so none
            // turns into a line end.
            r.quals += static_cast<char>(rng() % 42);
        }
        records.push_back(r);
    }
    return records;
}

}  // namespace

TEST_F(HealedOutput, FastaReadsAreWrappedAtSixtyBases) {
    Use(MerStrings::fastaFormat);
    struct Case {
        int length;
        std::vector<int> lines;
    };
    // A length that is a multiple of 60 gets no empty line after it, and an empty read has its
    // header alone.
    const Case cases[] = {{0, {}}, {1, {1}}, {59, {59}}, {60, {60}}, {61, {60, 1}}, {120, {60, 60}}, {150, {60, 60, 30}}};
    for (const std::string eol : {"\n", "\r\n"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "length " << c.length << " eol " << eol.size());
            std::string read = Bases(c.length), expected = ">read 1" + eol;
            int at = 0;
            for (int n : c.lines) {
                expected += read.substr(at, n) + eol;
                at += n;
            }
            EXPECT_EQ(Write({{">read 1", read, "", ""}}, false, eol).first, expected);
        }
    }
}

TEST_F(HealedOutput, FastaQualitiesAreNumbersEachFollowedByASpace) {
    Use(MerStrings::fastaFormat);
    std::string sixty;
    for (int i = 0; i < 60; i++) sixty += std::to_string(i * 37 % 256) + " ";
    struct Case {
        std::string qualHeader, quals, expected;
    };
    // The string that starts with a zero byte is given its length, 6, or it would end there. Of 61
    // values the last goes to a second line: 60 * 37 mod 256 = 172.
    const Case cases[] = {
        {">q", "\x28\x28\x02", ">q\n40 40 2 \n"},
        {">q", std::string("\x00\x09\x0a\x63\x64\xff", 6), ">q\n0 9 10 99 100 255 \n"},
        {">q", Quals(60), ">q\n" + sixty + "\n"},
        {">q", Quals(61), ">q\n" + sixty + "\n" + std::to_string(60 * 37 % 256) + " \n"},
        // an empty read still has its quality record, so the files stay in step
        {">q", "", ">q\n"},
        {"", "\x1e", "30 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto [reads, quals] = Write({{">r", Bases(static_cast<int>(c.quals.size())), c.qualHeader, c.quals}}, true);
        EXPECT_EQ(quals, c.expected);
    }
}

TEST_F(HealedOutput, FastqQualitiesAreEncodedWithTheOffsetAndTheBufferStaysCanonical) {
    struct Case {
        int32_t qualBase;
        std::string quals, expected;
    };
    // With offset 33, 40 becomes 73, the letter I; with 64 it becomes 104, an h. In the last case
    // 255 + 33 = 288 wraps to 32, a space, and 222 + 33 gives 255.
    const Case cases[] = {
        {33, "\x28\x23\x02", "ID#"},
        {64, "\x28\x23\x02", "hcB"},
        // the inverse of the reader's conversion: a byte below the offset comes back as it was
        {33, "\xff\xde", " \xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Use(MerStrings::fastqFormat, c.qualBase);
        std::string read = Bases(static_cast<int>(c.quals.size()));
        Sequence header("@r 1"), seq(read), qualHeader("+r 1"), quals(c.quals);
        std::string path = dir.File("out.fq");
        {
            // one healed read written twice, as a sound mate goes to the problem and the singles output
            TextWriter w(path, false, "\r\n");
            Program::SaveHealedReadAndQual(settings, &w, &w, header, seq, qualHeader, quals);
            Program::SaveHealedReadAndQual(settings, &w, &w, header, seq, qualHeader, quals);
            w.Close();
        }
        std::string record = "@r 1\r\n" + read + "\r\n+r 1\r\n" + c.expected + "\r\n";
        // Had the first write encoded the buffer in place, the second copy would be off by another
        // 33 or 64.
        EXPECT_EQ(FileContents(path), record + record);
        EXPECT_EQ(quals.ToString(), c.quals);
    }
}

TEST_F(HealedOutput, EveryRecordIsFramedAndAbsentWritersGetNothing) {
    // A quality of 5 at offset 33 is written as 38, an ampersand.
    Use(MerStrings::fastqFormat, 33);
    // a zero-length read keeps all four lines; a missing quality header becomes the bare marker
    EXPECT_EQ(Write({{"@e", "", "+e", ""}, {"@f", "A", "", "\x05"}}, true).first, "@e\n\n+e\n\n@f\nA\n+\n&\n");
    // no quality writer: the read alone, though qualities are there
    EXPECT_EQ(Write({{"@f", "AC", "+", "\x05\x06"}}, false).first, "@f\nAC\n");

    Sequence header(">h"), read("ACGT"), qualHeader(">h"), quals("\x1e\x1e\x1e\x1e");
    Program::SaveHealedReadAndQual(settings, nullptr, nullptr, header, read, qualHeader, quals);  // nothing to write to

    Use(MerStrings::fastaFormat);
    std::string path = dir.File("noheader.fa");
    {
        TextWriter w(path, false);
        Program::SaveHealedRead(settings, &w, nullptr, read);
        Program::SaveHealedRead(settings, &w, &qualHeader, Sequence());
        Sequence empty;
        Program::SaveHealedRead(settings, &w, &empty, read);
        w.Close();
    }
    // No header line for a null header, only the header for an empty read, and an empty line for a
    // header that is given but empty.
    EXPECT_EQ(FileContents(path), "ACGT\n>h\n\nACGT\n");
}

TEST_F(HealedOutput, OutputReadsBackAsTheSameRecords) {
    std::vector<Record> records = RandomRecords(300, 7);
    struct Case {
        MerStrings::ReadFormat format;
        int32_t qualBase;
        std::string eol;
    };
    const Case cases[] = {{MerStrings::fastqFormat, 33, "\n"},
                          {MerStrings::fastqFormat, 64, "\r\n"},
                          {MerStrings::fastaFormat, 0, "\r\n"},
                          {MerStrings::fastaFormat, 0, "\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " offset " << c.qualBase);
        Use(c.format, c.qualBase);
        std::vector<Record> expected = records;
        // FASTA headers begin with >, so only the first character of both is replaced.
        if (c.format == MerStrings::fastaFormat)
            for (Record& r : expected) r.header[0] = r.qualHeader[0] = '>';
        std::string plain[2];
        // Plain comes first, as its text is what the gzip run is compared with.
        for (bool gzip : {false, true}) {
            auto [reads, quals] = Write(expected, true, c.eol, gzip);
            if (!gzip) {
                plain[0] = reads;
                plain[1] = quals;
                continue;
            }
            EXPECT_EQ(reads, plain[0]);
            EXPECT_EQ(quals, plain[1]);

            TextReader readsFile(dir.File("reads.gz"));
            std::optional<TextReader> qualsFile;
            if (c.format == MerStrings::fastaFormat) qualsFile.emplace(dir.File("quals.gz"));
            BufferedReader reader(c.format, &readsFile, qualsFile ? &*qualsFile : nullptr);
            std::vector<Sequence> h(64), s(64), qh(64), q(64);
            std::vector<Record> got;
            // Reads up to 64 records at a time and ends when none is left; each is copied out
            // before its buffer is filled again.
            while (int32_t n = reader.ReadReads(64, h, s, &qh, q)) {
                for (int32_t i = 0; i < n; i++) {
                    if (c.format == MerStrings::fastqFormat)  // FASTA qualities come canonical
                        MerStrings::ConvertQualsToCanonicalForm(q[i], c.format, c.qualBase);
                    got.push_back({h[i].ToString(), s[i].ToString(), qh[i].ToString(), q[i].ToString()});
                }
            }
            EXPECT_EQ(got, expected);
        }
    }
}
