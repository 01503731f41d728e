/*
 * These tests run the merge at two levels. The CountMerge tests go through the program's command
 * line and compare whole output files, console lines and error messages, while the TableMerge
 * tests call MergeTables directly to vary the thread count and the size of the output buffer.
 * Expected results come from a count of the whole sample, from tables built byte by byte, or from
 * a plain map that adds up the same records. Most inputs are written by TableBytes, which checks
 * nothing, so the same helper makes both valid and broken files.
 */
#include "counter/count_merge.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <map>
#include <random>
#include <set>

#include "common/errors.h"
#include "counter/count_fixtures.h"
#include "counter/table_merge.h"

namespace NorvaneCount {
namespace {

using CommonCode::Testing::TempDir;
using CommonCode::Testing::WriteFile;
using namespace NorvaneCount::Testing;

// One record of a table in memory. On disk a k-mer record takes 16 bytes, the key and both counts;
// a pair record takes 12, as rc is left out.
struct Record {
    uint64_t key;
    int32_t plus, rc;  // a pair's count is plus
};

// Takes the bytes by shifting, lowest first, so the result does not depend on the byte order of
// the machine. The value 12 in 4 bytes becomes 0c 00 00 00.
void PutLittleEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A count file (k) or, with pairs, a pairs file (header the gap) of the records as they stand.
std::string TableBytes(int32_t header, const std::vector<Record>& records, bool pairs = false) {
    std::string bytes;
    PutLittleEndian(bytes, static_cast<uint32_t>(header), 4);
    for (const Record& r : records) {
        PutLittleEndian(bytes, r.key, 8);
        PutLittleEndian(bytes, static_cast<uint32_t>(r.plus), 4);
        if (!pairs) PutLittleEndian(bytes, static_cast<uint32_t>(r.rc), 4);
    }
    return bytes;
}

// The N of the console's "suggested -m N" line.
std::string Suggested(const std::string& console) {
    const size_t at = console.find("suggested -m ");
    if (at == std::string::npos) return "none";
    // "suggested -m " is 13 characters long, so this is where the number begins.
    const size_t from = at + 13;
    return console.substr(from, console.find_first_not_of("0123456789", from) - from);
}

// Expects text that ends in a line end. For "a\nbc\n" end is 4 and the line end before it is at 1,
// so 2 characters from position 2 are taken: "bc". With a single line rfind finds nothing, and
// adding 1 to npos wraps to 0, the start of the text.
std::string LastLine(const std::string& console) {
    const size_t end = console.size() - 1;  // the final line end
    return console.substr(console.rfind('\n', end - 1) + 1, end - console.rfind('\n', end - 1) - 1);
}

// Chunks of a sample counted apart with --min-count 1 and merged give the very files of a count
// of the whole: the table, its pairs table and its histogram, whatever the thread counts, for
// k-mers counted by sorting and counted in a direct table.
TEST(CountMerge, ChunksCountedApartMergeIntoTheTablesOfTheWhole) {
    TempDir dir;
    const std::vector<std::string> reads = RandomReads(4000, 21);
    const std::string wholeFN = WriteFile(dir.File("whole.fq"), AsFastq(reads));
    std::vector<std::string> chunkReads;
    // Chunks of unequal size: for 4000 reads the cuts fall at 571, 2000 and 3000.
    const size_t cuts[] = {0, reads.size() / 7, reads.size() / 2, reads.size() * 3 / 4, reads.size()};
    for (int c = 0; c < 4; c++)
        chunkReads.push_back(WriteFile(dir.File("chunk" + std::to_string(c) + ".fq"),
                                       AsFastq(std::vector<std::string>(reads.begin() + cuts[c], reads.begin() + cuts[c + 1]))));
    const std::vector<std::vector<std::string>> minCounts = {{}, {"--min-count", "1"}};  // the default, and all
    // A k of 9 lies within the 11 bases for which DirectCountBytes allows a table, and 21 lies
    // beyond them.
    for (const char* k : {"21", "9"}) {
        // Keyed by the index into minCounts, as are the names of the whole tables, so that each
        // merge below is compared with the whole count made under the same minimum.
        std::map<size_t, std::string> wholeConsole;
        for (size_t m = 0; m < minCounts.size(); m++) {
            std::vector<std::string> args = {"-k", k, "-t", "2", "--pairs-gap", "3", "-o", dir.File("whole" + std::to_string(m) + ".kmers")};
            args.insert(args.end(), minCounts[m].begin(), minCounts[m].end());
            args.push_back(wholeFN);
            const Outcome whole = Main(args);
            ASSERT_EQ(whole.status, 0) << whole.errors;
            wholeConsole[m] = whole.console;
        }
        for (const char* countThreads : {"1", "4"}) {
            std::vector<std::string> merge = {"merge", "-o", dir.File("merged.kmers")};
            for (int c = 0; c < 4; c++) {
                const std::string chunkFN = dir.File("chunk" + std::to_string(c) + ".kmers");
                // Chunks must keep every k-mer, whatever minimum the merge will use. One seen once
                // in each of two chunks has a count of 2 in the whole, but would be lost if each
                // chunk dropped its single occurrence.
                const Outcome chunk = Main({"-k", k, "-t", countThreads, "--min-count", "1", "--pairs-gap", "3", "-o",
                                            chunkFN, chunkReads[c]});
                ASSERT_EQ(chunk.status, 0) << chunk.errors;
                merge.push_back(chunkFN);
            }
            for (size_t m = 0; m < minCounts.size(); m++)
                for (const char* mergeThreads : {"1", "4"}) {
                    SCOPED_TRACE(std::string("k ") + k + ", counted on " + countThreads + " threads, merged on " +
                                 mergeThreads + (m == 0 ? ", default --min-count" : ", --min-count 1"));
                    // A fresh copy for each run, as the options added here must not pile up in the
                    // shared list of chunk files.
                    std::vector<std::string> args = merge;
                    args.insert(args.end(), {"-t", mergeThreads});
                    args.insert(args.end(), minCounts[m].begin(), minCounts[m].end());
                    const Outcome merged = Main(args);
                    ASSERT_EQ(merged.status, 0) << merged.errors;
                    EXPECT_EQ(merged.errors, "");
                    // The files are compared inside EXPECT_TRUE, so a mismatch does not print
                    // whole binary tables; the extension tells which file differed.
                    for (const char* extension : {".kmers", ".pairs", ".hist"})
                        EXPECT_TRUE(ReadBytes(dir.File(std::string("merged") + extension)) ==
                                    ReadBytes(dir.File("whole" + std::to_string(m) + extension)))
                            << extension;
                    EXPECT_EQ(Suggested(merged.console), Suggested(wholeConsole[m]));
                    // The merge does not know the names of the reads, so the command it suggests
                    // ends in a placeholder, while the thread count and the table are those of
                    // this merge.
                    EXPECT_EQ(LastLine(merged.console), "next: norvane -m " + Suggested(wholeConsole[m]) + " -t " +
                                                            mergeThreads + " " + dir.File("merged.kmers") + " READS...");
                }
        }
    }
}

// Counts held at the largest 32-bit count stay there when added, per strand, as counting holds
// them; the histogram has the depth the counts add up to, as counting's has.
TEST(CountMerge, CountsSaturateAtTheLargest32BitCount) {
    TempDir dir;
    const uint64_t x = PackLeft("ACGTA", 0, 5), y = PackLeft("CCCCC", 0, 5);
    // The plus counts of x add up to INT32_MAX + 5 and its rc counts to INT32_MAX + 7, so each
    // strand has to be held by itself. The key y is in one table only and must pass through
    // unchanged.
    WriteFile(dir.File("a.kmers"), TableBytes(5, {{x, INT32_MAX - 5, 7}, {y, 1, 1}}));
    WriteFile(dir.File("a.pairs"), TableBytes(2, {{7, INT32_MAX - 1, 0}}, true));
    WriteFile(dir.File("b.kmers"), TableBytes(5, {{x, 10, INT32_MAX}}));
    WriteFile(dir.File("b.pairs"), TableBytes(2, {{7, 5, 0}, {9, 1, 0}}, true));
    const Outcome run = Main({"merge", "--min-count", "1", "-o", dir.File("m.kmers"), dir.File("a.kmers"), dir.File("b.kmers")});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(ReadBytes(dir.File("m.kmers")) == TableBytes(5, {{x, INT32_MAX, INT32_MAX}, {y, 1, 1}}));
    EXPECT_TRUE(ReadBytes(dir.File("m.pairs")) == TableBytes(2, {{7, INT32_MAX, 0}, {9, 1, 0}}, true));
    // The depth is summed in 64 bits from the counts as read, not from the held ones: it comes to
    // 4294967306, where the held counts would give 4294967294. The line "2 1" before it is y, with
    // 1 + 1.
    const uint64_t depth = uint64_t{INT32_MAX} - 5 + 7 + 10 + INT32_MAX;
    EXPECT_EQ(ReadBytes(dir.File("m.hist")), "2\t1\n" + std::to_string(depth) + "\t1\n");
}

// Random sorted tables, some keys in several of them, one table empty.
std::vector<std::vector<Record>> RandomTables(bool pairs, int32_t k, uint32_t seed) {
    std::mt19937_64 rng(seed);
    // A k-mer is packed from the top bit down at 2 bits a base, so for k 13 the low 64 - 26 = 38
    // bits must be zero; the merge refuses a k-mer that has any of them set.
    const uint64_t unused = k >= 32 ? 0 : (uint64_t{1} << (64 - 2 * k)) - 1;
    std::vector<uint64_t> shared;
    for (int i = 0; i < 300; i++) shared.push_back(rng() & ~unused);
    std::vector<std::vector<Record>> tables;
    for (int t = 0; t < 5; t++) {
        // The map puts the keys in ascending order and keeps one record for each, as a valid table
        // needs; a key drawn again replaces its earlier record.
        std::map<uint64_t, Record> table;
        // Table 3 stays empty, and the others draw 200 to 599 records.
        const int n = t == 3 ? 0 : 200 + static_cast<int>(rng() % 400);
        for (int i = 0; i < n; i++) {
            // About half of the draws come from the 300 shared keys, so that many keys turn up in
            // several tables and have to be added together.
            const uint64_t key = rng() % 2 ? shared[rng() % shared.size()] : rng() & ~unused;
            // One draw in 50 starts at INT32_MAX - 3. The 0 to 3 added next cannot overflow it,
            // but a second such record of the same key takes the sum past the limit.
            const int32_t big = rng() % 50 == 0 ? INT32_MAX - 3 : 0;
            table[key] = {key, big + static_cast<int32_t>(rng() % 4), pairs ? 0 : static_cast<int32_t>(rng() % 4)};
        }
        tables.emplace_back();
        for (const auto& [key, r] : table) tables.back().push_back(r);
    }
    return tables;
}

// However the key space is cut into ranges, and however many threads merge them (each range's
// output overflowing its buffer or not), the merge is the one a map makes.
TEST(TableMerge, AnyCutIntoKeyRangesMergesAlike) {
    for (bool pairs : {false, true}) {
        SCOPED_TRACE(pairs ? "pairs" : "k-mers");
        TempDir dir;
        const int32_t k = 13;
        const std::vector<std::vector<Record>> tables = RandomTables(pairs, k, 5);
        std::vector<MergeSource> sources;
        // The reference result: the sums of the two strands for each key, in 64 bits so that
        // nothing is lost before the limit is applied.
        std::map<uint64_t, std::pair<uint64_t, uint64_t>> sums;
        for (size_t t = 0; t < tables.size(); t++) {
            std::string name = "t";  // appended: g++ 12 warns falsely on "literal" + std::string here
            name += std::to_string(t);
            sources.push_back({WriteFile(dir.File(name), TableBytes(k, tables[t], pairs)),
                               static_cast<int64_t>(tables[t].size())});
            for (const Record& r : tables[t]) {
                sums[r.key].first += static_cast<uint64_t>(r.plus);
                sums[r.key].second += static_cast<uint64_t>(r.rc);
            }
        }
        for (int32_t minCount : {1, 3}) {
            std::vector<Record> expected;
            std::map<uint64_t, uint64_t> depths;
            for (const auto& [key, n] : sums) {
                // Counted before the minimum is applied, so the histogram also covers the keys
                // that the table drops.
                if (!pairs) depths[n.first + n.second]++;
                // The minimum is compared with both strands together and before they are held at
                // the limit. With a minimum of 3, a k-mer of 1 and 1 is dropped and one of 2 and 1
                // is kept. A key whose records all hold 0 is dropped even at 1, yet still counts
                // as distinct.
                if (n.first + n.second < static_cast<uint64_t>(minCount)) continue;
                const auto held = [](uint64_t c) { return static_cast<int32_t>(std::min<uint64_t>(c, INT32_MAX)); };
                expected.push_back(pairs ? Record{key, held(n.first), 0} : Record{key, held(n.first), held(n.second)});
            }
            // A buffer of 16 bytes has room for a single k-mer record, 1000 bytes is no whole
            // number of records of either kind, and 8 MB is more than the whole output, so ranges
            // are tried both with and without overflow.
            for (int threads : {1, 3, 8})
                for (size_t bufferBytes : {size_t{16}, size_t{1000}, size_t{8} << 20}) {
                    SCOPED_TRACE(std::to_string(threads) + " threads, buffer " + std::to_string(bufferBytes) +
                                 ", min count " + std::to_string(minCount));
                    MergeSettings s;
                    s.pairs = pairs;
                    s.merSize = k;
                    s.threads = threads;
                    s.minCount = minCount;
                    s.progress = false;
                    s.outputBufferBytes = bufferBytes;
                    const std::string outFN = dir.File("out");
                    CountTotals totals;
                    {
                        // The writer is closed and gone before the file is read back, so that the
                        // comparison sees all of its bytes.
                        BinaryWriter out(outFN);
                        out.WriteInt32(k);
                        totals = MergeTables(sources, s, out);
                        out.Close();
                    }
                    EXPECT_TRUE(ReadBytes(outFN) == TableBytes(k, expected, pairs));
                    EXPECT_EQ(totals.distinct, static_cast<int64_t>(sums.size()));
                    EXPECT_EQ(totals.kept, static_cast<int64_t>(expected.size()));
                    // Depths are gathered for k-mers only, so pairs have no expected histogram.
                    if (pairs) continue;
                    std::map<uint64_t, uint64_t> histogram;
                    // The index into the counts is the depth; empty depths are skipped, to match a
                    // map that has only those that occur.
                    const std::vector<uint64_t> counts = totals.histogram.Counts();
                    for (size_t d = 0; d < counts.size(); d++)
                        if (counts[d] != 0) histogram[d] = counts[d];
                    // Depths beyond the spectrum's slots are left out of it.
                    std::map<uint64_t, uint64_t> capped;
                    for (const auto& [d, n] : depths)
                        if (d <= CommonCode::deepestSpectrumDepth) capped[d] += n;
                    EXPECT_EQ(histogram, capped);
                }
        }
    }
}

// Each range checks the order of its records against the record before its first, so a record
// out of order is found, and named, wherever the cuts between ranges fall.
TEST(TableMerge, ARecordOutOfOrderIsFoundWhereverTheRangesFall) {
    TempDir dir;
    std::vector<Record> good, bad;
    // For k 12 the low 40 bits must be zero, which the shift ensures, so order is the only fault
    // the bad file will have. The keys rise through the odd values 1, 3, 5 up to 79.
    for (uint64_t i = 0; i < 40; i++) good.push_back({(2 * i + 1) << 40, 1, 1});
    const std::string goodFN = WriteFile(dir.File("good.kmers"), TableBytes(12, good));
    for (size_t at = 1; at < good.size(); at++) {
        bad = good;
        // Swapping two neighbours makes the second of them the first record smaller than the one
        // before it. With at = 1 the keys run 3, 1, 5, and record 2, counted from 1, is the one to
        // be named.
        std::swap(bad[at - 1].key, bad[at].key);
        const std::string badFN = WriteFile(dir.File("bad.kmers"), TableBytes(12, bad));
        for (int threads : {1, 4}) {
            MergeSettings s;
            s.merSize = 12;
            s.threads = threads;
            s.progress = false;
            s.outputBufferBytes = 32;  // a range of a record or so from each table
            BinaryWriter out(dir.File("out"));
            try {
                MergeTables({{goodFN, 40}, {badFN, 40}}, s, out);
                ADD_FAILURE() << "record " << at + 1 << " out of order was accepted";
            } catch (const CommonCode::UserError& e) {
                // The full text is compared, so the record number has to count from the start of
                // the file and not from the start of the range that found the fault.
                EXPECT_EQ(std::string(e.what()), badFN + ": k-mers not in ascending order at record " + std::to_string(at + 1));
            }
        }
    }
}

// What cannot be merged is refused with one line naming the file, leaves no output nor
// temporary behind and leaves the earlier merged table whole.
TEST(CountMerge, FaultsAreOneLineNamingTheFileAndLeaveTheEarlierTableWhole) {
    TempDir dir;
    const uint64_t a = PackLeft("AAAAAAAAAAAC", 0, 12), c = PackLeft("CCCCCCCCCCCA", 0, 12);
    const auto file = [&](const std::string& name, const std::string& bytes) { return WriteFile(dir.File(name), bytes); };
    const std::string one = file("one.kmers", TableBytes(12, {{a, 2, 1}, {c, 1, 1}}));
    file("one.pairs", TableBytes(4, {{5, 3, 0}}, true));
    const std::string two = file("two.kmers", TableBytes(12, {{a, 1, 0}}));
    file("two.pairs", TableBytes(4, {{5, 3, 0}, {8, 2, 0}}, true));
    const std::string out = dir.File("out.kmers");
    // This first merge must succeed: it makes the earlier table that each fault below has to leave
    // untouched.
    ASSERT_EQ(Main({"merge", "-o", out, one, two}).status, 0);
    const std::string lone = file("lone.kmers", TableBytes(12, {{c, 9, 9}}));  // no pairs file
    const std::string k9 = file("k9.kmers", TableBytes(9, {}));
    file("k9.pairs", TableBytes(4, {}, true));
    const std::string gap7 = file("gap7.kmers", TableBytes(12, {}));
    const std::string gap7Pairs = file("gap7.pairs", TableBytes(7, {}, true));
    const std::string descending = file("descending.kmers", TableBytes(12, {{c, 1, 1}, {a, 1, 1}}));
    const std::string repeated = file("repeated.kmers", TableBytes(12, {{a, 1, 1}, {a, 1, 1}}));
    // Keeps the header of 4 bytes, the first record of 16 and 9 bytes of the second, so the cut
    // falls inside record 2.
    const std::string cut = file("cut.kmers", TableBytes(12, {{a, 1, 1}, {c, 1, 1}}).substr(0, 4 + 16 + 9));
    // Sets the lowest of the 40 bits that a 12-mer leaves unused; the order of the keys stays
    // right, so only this check can refuse the file.
    const std::string lowBits = file("low.kmers", TableBytes(12, {{a, 1, 1}, {c | 1, 1, 1}}));
    const std::string negative = file("negative.kmers", TableBytes(12, {{a, -1, 1}}));
    // Two bytes, half of the header. The length is given because the text contains a zero byte,
    // which would otherwise end it.
    const std::string tooShort = file("short.kmers", std::string("\x0c\0", 2));
    const std::string k0 = file("k0.kmers", TableBytes(0, {}));
    const std::string k33 = file("k33.kmers", TableBytes(33, {}));
    const std::string badPairs = file("badpairs.kmers", TableBytes(12, {}));
    const std::string badPairsPairs = file("badpairs.pairs", TableBytes(4, {{8, 1, 0}, {5, 1, 0}}, true));
    const std::string cutPairs = file("cutpairs.kmers", TableBytes(12, {}));
    // One whole pair record of 12 bytes and 3 bytes more, which make a broken second record.
    const std::string cutPairsPairs = file("cutpairs.pairs", TableBytes(4, {{8, 1, 0}}, true) + "xyz");
    // Replaces the histogram left by the first merge. An input with this name would be overwritten
    // by the output's histogram, even though the -o name itself differs from every input.
    const std::string hist = file("out.hist", TableBytes(12, {}));  // a count file by the name of the output's histogram
    TempDir apart;  // what cannot be read as a file, kept out of the directory compared
    const std::string fifo = apart.File("fifo.kmers"), directory = apart.File("dir.kmers");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(directory);
    const std::string missing = dir.File("missing.kmers");
    const std::string unnamed = dir.File("out.table");
    // Taken once all the input files are written, so any later difference comes from one of the
    // failing runs.
    const auto before = Contents(dir);

    // Status 2 goes with a wrong command, such as a bad option or an output that is also an input;
    // status 1 goes with files that cannot be read or do not fit together. The message is a part
    // of the line, not all of it.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"merge", "-o", out, one, k9}, 1, k9 + " holds 9-mers, but " + one + " holds 12-mers"},
        {{"merge", "-o", out, lone, descending}, 1, descending + ": k-mers not in ascending order at record 2"},
        {{"merge", "-o", out, repeated, lone}, 1, repeated + ": k-mers not in ascending order at record 2"},
        {{"merge", "-o", out, lone, cut}, 1, cut + ": cut inside record 2 (a truncated k-mer count file)"},
        {{"merge", "-o", out, lowBits}, 1, lowBits + ": nonzero unused low bits in the k-mer of record 2 (k = 12"},
        {{"merge", "-o", out, lone, negative}, 1, negative + ": negative count in record 1"},
        {{"merge", "-o", out, tooShort}, 1, tooShort + ": too short for a k-mer count file"},
        {{"merge", "-o", out, k0}, 1, k0 + ": k-mer length 0 is not between 1 and 32"},
        {{"merge", "-o", out, k33}, 1, k33 + ": k-mer length 33 is not between 1 and 32"},
        {{"merge", "-o", out, missing}, 1, "cannot open " + missing + ": No such file or directory"},
        {{"merge", "-o", out, directory}, 1, "cannot open " + directory + ": Is a directory"},
        {{"merge", "-o", out, fifo}, 1, fifo + " is not a regular file"},
        {{"merge", "-o", out, one, two, dir.File("") + "./one.kmers"}, 2, dir.File("") + "./one.kmers is given twice (as " + one},
        {{"merge", "-o", one, one, two}, 2, "output " + one + " is the input " + one},
        {{"merge", "-o", out, hist, lone}, 2, "output " + hist + " is the input " + hist},
        {{"merge", "-o", out, one, lone}, 1, lone + " has no pairs file beside it (" + dir.File("lone.pairs") + "), but " + one + " has " + dir.File("one.pairs")},
        {{"merge", "-o", out, lone, two}, 1, lone + " has no pairs file beside it"},
        {{"merge", "-o", out, one, gap7}, 1, gap7Pairs + " has gap 7, but " + dir.File("one.pairs") + " has gap 4"},
        {{"merge", "-o", out, one, badPairs}, 1, "pairs file " + badPairsPairs + ": pairs not in ascending order at record 2"},
        {{"merge", "-o", out, cutPairs, one}, 1, "pairs file " + cutPairsPairs + ": cut inside record 2 (a truncated pairs file)"},
        {{"merge", "-o", unnamed, one, two}, 2, "count file " + unnamed + " must have the extension .kmers"},
        {{"merge", "-o", out}, 2, "no count files given to merge"},
        {{"merge", one, two}, 2, "merge needs -o OUT.kmers"},
        {{"merge", "-k", "12", "-o", out, one}, 2, "option -k does not apply to merge"},
        {{"merge", "-t", "0", "-o", out, one}, 2, "bad value for -t: '0'"},
        {{"merge", "--min-count", "0", "-o", out, one}, 2, "bad value for --min-count: '0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome run = Main(c.args);
        EXPECT_EQ(run.status, c.status) << run.errors;
        // The program's name at the start and exactly one line end together show that the fault
        // gave a single line, with nothing printed before or after it.
        EXPECT_EQ(run.errors.rfind("norvane-count: ", 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_EQ(Contents(dir), before);  // the earlier out.kmers, .hist and .pairs, and nothing temporary
    }
    // Asking for help is no fault: it needs neither -o nor inputs, and its text goes to the
    // console instead of the errors.
    const Outcome help = Main({"merge", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.console.rfind("usage: norvane-count merge -o OUT.kmers", 0), 0u) << help.console;
    EXPECT_NE(Main({"--help"}).console.find("norvane-count merge -o OUT.kmers"), std::string::npos);
}

}  // namespace
}  // namespace NorvaneCount
