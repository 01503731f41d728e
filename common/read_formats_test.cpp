/*
 * Runs the read-format functions on small files written to a temporary directory. Many cases go
 * through Variants, which gives one text as LF, CR LF and gzip CR LF, so a result that depends on
 * line ends or compression shows up as a mismatch. Record tests go through ReadAll, which calls
 * ReadReads batch by batch and gathers plain Record values to compare and print. Detection, line
 * terminators and quality conversion are called directly, with error messages checked for the file
 * and value they name.
 */
#include "common/read_formats.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/test_files.h"

using namespace CommonCode;
using namespace CommonCode::MerStrings;
using namespace CommonCode::Testing;

namespace {

// Puts a CR before each LF and adds nothing at the end, so a last line without a terminator stays
// without one: "A\nB" becomes "A\r\nB".
std::string WithCRLF(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The same text as a plain LF file, a plain CR LF file and a gzip CR LF file.
std::vector<std::string> Variants(const TempDir& dir, const std::string& name, const std::string& text) {
    // The order (plain, CR LF, gzip) is fixed: the FASTA quality test pairs read and quality files
    // by index.
    return {WriteFile(dir.File(name), text), WriteFile(dir.File(name + ".crlf"), WithCRLF(text)),
            WriteGzip(dir.File(name + ".crlf.gz"), WithCRLF(text))};
}

// Qualities are held as int so that they compare and print as numbers, not as characters.
struct Record {
    std::string header, read, qualHeader;
    std::vector<int> quals;
    bool operator==(const Record&) const = default;
};

// Lets gtest print a mismatch readably; a record with qualities 2 and 40 shows as
// {>r2|GG|>r2|2,40,}.
std::ostream& operator<<(std::ostream& os, const Record& r) {
    os << "{" << r.header << "|" << r.read << "|" << r.qualHeader << "|";
    for (int q : r.quals) os << q << ",";
    return os << "}";
}

// Reads the whole file in batches; batch must be at least 1, since with 0 the loop's end test n <
// batch would never hold. A short batch marks the end of input, so four records take two calls at
// batch 3 (3, then 1) but five at batch 1, the last returning 0.
std::vector<Record> ReadAll(const std::string& reads, const std::string* quals, ReadFormat format, int32_t batch) {
    TextReader readsFile(reads);
    std::unique_ptr<TextReader> qualsFile;
    if (quals != nullptr) qualsFile = std::make_unique<TextReader>(*quals);
    std::vector<Sequence> h(batch), s(batch), qh(batch), q(batch);
    std::vector<Record> out;
    for (;;) {
        int32_t n = ReadReads(batch, readsFile, qualsFile.get(), format, h, s, &qh, q);
        for (int32_t i = 0; i < n; i++) {
            // Copied out at once, because the next ReadReads call fills the same buffers again.
            Record r{h[i].ToString(), s[i].ToString(), qh[i].ToString(), {}};
            for (int32_t j = 0; j < q[i].Length; j++) r.quals.push_back(q[i][j]);
            out.push_back(r);
        }
        if (n < batch) break;
    }
    return out;
}

}  // namespace

// Checks the offset decision and the quality header flag together, as both depend on how many
// records are examined. '#' (35) and '5' (53) lie below 64 and settle 33 at once. 'J' (74) and 'h'
// (104) lie above 'I' (73) and only suggest 64, which a later low character can still overturn.
TEST(ReadFormats, QualityOffsetAndQualityHeader) {
    struct Case {
        const char* what;
        std::string text;
        int32_t qualBase;
        bool fullQualHeader;
    };
    // Both texts fill the evidence window exactly. The first holds 'h' (104) and 'B' (66), which
    // decide 64; the second holds only '@' (64) and 'I' (73), the two ends of the range that
    // decides nothing.
    std::string phred64;
    std::string undecided;
    for (int64_t i = 0; i < offsetEvidenceRecords; i++) {
        phred64 += "@r\nAC\n+\nhB\n";
        undecided += "@r\nAC\n+\n@I\n";
    }
    // The '#' records added after the two long texts are number 10001, just past the window, so
    // they must not change the result. The flag likewise covers examined records only: where '5'
    // decides in record 1, the bare "+" of record 2 leaves it true.
    const Case cases[] = {
        {"enough records without a low character decide 64", phred64 + "@r\nA\n+\n#\n", 64, false},
        {"undecided: all from 64 to 73", "@r1\nAC\n+r1\n@I\n@r2\nAC\n+r2\nHA\n", 0, true},
        {"# decides 33", "@r1\nACG\n+r1\nII#\n", 33, true},
        {"J alone decides 64 at the end of the file", "@r1\nACG\n+\n@J@\n", 64, false},
        {"J first, then # decides 33 (Phred+33 at its best bases)", "@r1\nACG\n+\n@J#\n", 33, false},
        {"J first, then 5 in a later record decides 33", "@r1\nAC\n+r1\nJJ\n@r2\nAC\n+r2\nJ5\n", 33, true},
        {"decided by a later record", "@r1\nA\n+r1\nI\n@r2\nA\n+\nh\n", 64, false},
        {"bare marker after the deciding record is not seen", "@r1\nA\n+r1\n5\n@r2\nA\n+\nh\n", 33, true},
        {"undecided after the window: the rest is not read", undecided + "@r\nA\n+\n#\n", 0, false},
        {"empty file", "", 0, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        for (const std::string& path : Variants(dir, "q.fastq", c.text)) {
            SCOPED_TRACE(std::string(c.what) + " " + path);
            // Starts as the opposite of the expected value, so a call that left the flag unset
            // would fail in either direction.
            bool full = !c.fullQualHeader;
            testing::internal::CaptureStderr();
            int32_t qualBase = ResolveFastqQualAmbiguity(path, full);
            std::string out = testing::internal::GetCapturedStderr();
            EXPECT_EQ(qualBase, c.qualBase);
            EXPECT_EQ(full, c.fullQualHeader);
            // An undecided offset must produce a message naming the file; a decided one must print
            // nothing.
            if (c.qualBase == 0) {
                EXPECT_NE(out.find(path), std::string::npos) << out;
            } else {
                EXPECT_EQ(out, "");
            }
        }
    }
    // A record cut short before the offset is decided stops the detection, naming the file
    // and the record (the set-up then fails before any output is made).
    for (const std::string& path : Variants(dir, "cut.fastq", "@r1\nA\n+\nI\n@r2\n")) {
        SCOPED_TRACE(path);
        bool full = true;
        try {
            ResolveFastqQualAmbiguity(path, full);
            ADD_FAILURE() << "no error";
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), path + ": cut inside FASTQ record 2 (line 5, 1 of 4 lines; a truncated FASTQ file)");
        }
    }
}

// Only the first line decides: a CR LF on the second line still gives "\n", as does a file with no
// terminator or no content.
TEST(ReadFormats, LineTerminatorConvention) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"@r1\r\nACGT\r\n", "\r\n"}, {"@r1\nACGT\r\n", "\n"}, {"@r1\nACGT\n", "\n"},
        {"no terminator at all", "\n"}, {"", "\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LFConvention(WriteFile(dir.File("l.txt"), c.text)), c.expected);
        EXPECT_EQ(LFConvention(WriteGzip(dir.File("l.txt.gz"), c.text)), c.expected);
    }
    // Lines ending in CR alone (old Mac files) stop here, for FASTQ and FASTA alike.
    for (const char* text : {"@r1\rACGT\r+\rIIII\r", ">r1\rACGT\r>r2\rAC\r"}) {
        std::string path = WriteFile(dir.File("mac.txt"), text);
        try {
            LFConvention(path);
            ADD_FAILURE() << "accepted " << text;
        } catch (const UserError& e) {
            // rfind with position 0 tests for a prefix, so only the start of the message is fixed
            // here.
            EXPECT_EQ(std::string(e.what()).rfind(path + ": its lines end in CR alone", 0), 0u) << e.what();
        }
        TextReader reads(path);
        std::vector<Sequence> h(2), s(2), qh(2), q(2);
        // The record reader must refuse such a file too, not just the terminator check; the first
        // byte of the text picks the format.
        EXPECT_THROW(ReadReads(2, reads, nullptr, text[0] == '>' ? fastaFormat : fastqFormat, h, s, &qh, q), UserError);
    }
}

// Spaces and blank lines are the edge cases: r3 joins "AC ", "GT" and "CC" into "AC GTCC", and the
// blank line inside r1 adds nothing.
TEST(ReadFormats, FastaRecords) {
    const std::string text =
        ">r1 first  \n"  // header trailing spaces go
        "ACGT\n"
        "\n"
        "TTGA\n"
        ">r2\n"  // followed directly by another header: empty sequence
        ">r3\n"
        "AC \n"  // first sequence line keeps its trailing space
        "GT  \n"  // later lines lose theirs
        "CC\n"
        ">r4 ends at end of file\n"
        "NNA";
    const std::vector<Record> expected = {
        {">r1 first", "ACGTTTGA", "", {}},
        {">r2", "", "", {}},
        {">r3", "AC GTCC", "", {}},
        {">r4 ends at end of file", "NNA", "", {}},
    };
    TempDir dir;
    for (const std::string& path : Variants(dir, "r.fa", text)) {
        SCOPED_TRACE(path);
        // With four records, these sizes cover one record at a time, a full batch followed by a
        // short one, and everything in a single call.
        for (int32_t batch : {1, 3, 1000}) EXPECT_EQ(ReadAll(path, nullptr, fastaFormat, batch), expected);
    }
}

// The values of r1 are spread over lines with extra spaces and a blank line, yet must come out as
// five bytes for its five bases. 0 and 255 are the ends of the allowed range, and r3 is empty in
// both files.
TEST(ReadFormats, FastaQualityFilesGiveCanonicalQualities) {
    const std::string reads = ">r1\nACG\nTA\n>r2\nGG\n>r3\n";
    const std::string quals = ">r1\n30 31\n  0   255 \n\n7\n>r2\n2 40\n>r3\n";
    const std::vector<Record> expected = {
        {">r1", "ACGTA", ">r1", {30, 31, 0, 255, 7}},
        {">r2", "GG", ">r2", {2, 40}},
        {">r3", "", ">r3", {}},
    };
    TempDir dir;
    std::vector<std::string> readFiles = Variants(dir, "r.fa", reads), qualFiles = Variants(dir, "r.qual", quals);
    for (size_t v = 0; v < readFiles.size(); v++) {
        SCOPED_TRACE(qualFiles[v]);
        EXPECT_EQ(ReadAll(readFiles[v], &qualFiles[v], fastaFormat, 2), expected);
    }

    // The joined quality text before splitting: one space after every line.
    TextReader q(WriteFile(dir.File("j.qual"), ">q\n30 31\n\n32\n"));
    std::string header, text;
    ASSERT_TRUE(ReadFASTA(q, true, header, text));
    // The space keeps the last value of one line apart from the first of the next; without it 31
    // and 32 would join into 3132. The blank line adds no space of its own.
    EXPECT_EQ(text, "30 31 32 ");
    EXPECT_FALSE(ReadFASTA(q, true, header, text));
    // header still held ">q" from the call before, so this shows that the end of input clears it.
    EXPECT_EQ(header, "");
}

TEST(ReadFormats, MalformedFastaQualityNamesFileAndValue) {
    TempDir dir;
    std::string reads = WriteFile(dir.File("r.fa"), ">r1\nACGT\n");
    // One value just above the range, one below, a number with a letter after it, no number at
    // all, a fraction, and one too large for 32 bits. Each stands between two good values, so the
    // message has to pick out the right one.
    for (const char* token : {"256", "-1", "3a", "x", "1.5", "99999999999"}) {
        SCOPED_TRACE(token);
        std::string quals = WriteFile(dir.File("r.qual"), std::string(">r1\n30 ") + token + " 30\n");
        try {
            ReadAll(reads, &quals, fastaFormat, 10);
            FAIL() << "no error";
        } catch (const UserError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(quals), std::string::npos) << message;
            // The quotes are part of the search, so a token such as x cannot be matched by a
            // letter of the path.
            EXPECT_NE(message.find(std::string("'") + token + "'"), std::string::npos) << message;
        }
    }
}

TEST(ReadFormats, CanonicalQualities) {
    Sequence fastq(std::string_view("I5"));
    ConvertQualsToCanonicalForm(fastq, fastqFormat, 33);
    EXPECT_EQ(fastq.Length, 2);
    // 'I' is 73 and '5' is 53, so offset 33 gives 40 and 20.
    EXPECT_EQ(fastq[0], 40);
    EXPECT_EQ(fastq[1], 20);
    // Below the offset is quality 0, never a wrapped byte ('5' at 64 is not 245).
    Sequence low(std::string_view("5@h"));
    ConvertQualsToCanonicalForm(low, fastqFormat, 64);
    EXPECT_EQ(low[0], 0);
    EXPECT_EQ(low[1], 0);
    EXPECT_EQ(low[2], 40);

    Sequence fasta(std::string_view(" 30  2 255 "));
    // The offset of 64 must have no effect on FASTA: the decimal values are already qualities.
    // Leading, doubled and trailing spaces yield no values.
    ConvertQualsToCanonicalForm(fasta, fastaFormat, 64);
    ASSERT_EQ(fasta.Length, 3);
    EXPECT_EQ(fasta[0], 30);
    EXPECT_EQ(fasta[1], 2);
    EXPECT_EQ(fasta[2], 255);

    Sequence other(std::string_view("I5"));
    // An unknown format leaves the buffer as it was.
    ConvertQualsToCanonicalForm(other, unknownFormat, 33);
    EXPECT_EQ(other.ToString(), "I5");

    // The second value ends in the letter O, not a zero.
    Sequence bad(std::string_view("30 3O"));
    EXPECT_THROW(ConvertQualsToCanonicalForm(bad, fastaFormat, 0, "x.qual"), UserError);
}

TEST(ReadFormats, ReadReadsCountsAndFastqRecords) {
    TempDir dir;
    std::string fasta = WriteFile(dir.File("three.fa"), ">a\nA\n>b\nC\n>c\nG\n");
    TextReader reads(fasta);
    std::vector<Sequence> h(1000), s(1000), qh(1000), q(1000);
    EXPECT_EQ(ReadReads(1000, reads, nullptr, fastaFormat, h, s, &qh, q), 3);
    // A further call on a reader at its end returns 0 and does not fail.
    EXPECT_EQ(ReadReads(1000, reads, nullptr, fastaFormat, h, s, &qh, q), 0);

    // FASTQ through the same path: qualities as in the file, no quality arrays leaves the
    // quality buffers alone; a record cut short after its header stops the reader as it
    // stops the read-ahead reader.
    for (const std::string& path : Variants(dir, "r.fastq", "@r1\nACGT\n+\nII#5\n@r2\nGG\n+\n!I\n")) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadAll(path, nullptr, fastqFormat, 5),
                  (std::vector<Record>{{"@r1", "ACGT", "+", {'I', 'I', '#', '5'}}, {"@r2", "GG", "+", {'!', 'I'}}}));
        TextReader r(path);
        // A marker text: it survives only if ReadReads stores no qualities when it gets no quality
        // header array.
        q[0].CopyFrom("keep");
        EXPECT_EQ(ReadReads(2, r, nullptr, fastqFormat, h, s, nullptr, q), 2);
        EXPECT_EQ(q[0].ToString(), "keep");
        TextReader unknown(path);
        EXPECT_EQ(ReadReads(2, unknown, nullptr, unknownFormat, h, s, &qh, q), 0);
    }
    for (const std::string& path : Variants(dir, "cut.fastq", "@r1\nACGT\n+\nII#5\n@r2\nGG\n")) {
        SCOPED_TRACE(path);
        TextReader r(path);
        try {
            ReadReads(5, r, nullptr, fastqFormat, h, s, &qh, q);
            ADD_FAILURE() << "no error";
        } catch (const UserError& e) {
            // Record 1 is complete and fits the batch, but the call still throws instead of
            // returning a count of 1.
            EXPECT_EQ(std::string(e.what()), path + ": cut inside FASTQ record 2 (line 5, 2 of 4 lines; a truncated FASTQ file)");
        }
    }
}

// Found by fuzz/reader_fuzz: a malformed FASTA quality token holding control bytes (an LF
// given to the conversion, a CR inside a line) or a whole long line was put into the message
// as it stood, which then spanned lines or grew without bound. It is shown escaped and cut.
TEST(ReadFormats, AMalformedQualityValueIsShownOnOneShortLine) {
    // The conversion splits at spaces, so an LF or CR stays inside its value: "6\n1" is one
    // malformed value, not two good ones. The 5000 characters test the length limit.
    for (const std::string& text : {std::string("30 6\n1 2"), std::string("30 3\r1"), "7 " + std::string(5000, 'x')}) {
        Sequence q(text);
        try {
            ConvertQualsToCanonicalForm(q, fastaFormat, 0, "x.qual");
            ADD_FAILURE() << "accepted";
        } catch (const UserError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
            EXPECT_LT(message.size(), 200u) << message;
            EXPECT_EQ(message.rfind("x.qual: malformed quality value '", 0), 0u) << message;
        }
    }
    Sequence q(std::string("30 6\n1"));
    // The try block below has no failure call of its own, so this line is what proves that the
    // conversion throws.
    EXPECT_THROW(ConvertQualsToCanonicalForm(q, fastaFormat, 0, "x.qual"), UserError);
    try {
        Sequence again(std::string("30 6\n1"));
        ConvertQualsToCanonicalForm(again, fastaFormat, 0, "x.qual");
    } catch (const UserError& e) {
        // The LF appears as the four characters \x0a, which keeps the message on one line.
        EXPECT_EQ(std::string(e.what()), "x.qual: malformed quality value '6\\x0a1' (expected a whole number 0 to 255)");
    }
}
