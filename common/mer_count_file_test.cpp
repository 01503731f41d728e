/*
 * Loads k-mer count files built byte by byte in a temporary directory and compares the table, the
 * tallies and the error texts with what the records call for. CountFileBytes turns records into
 * file bytes, the fixture's Write stores them, and Load runs the loader with its output captured.
 * Regular files take the by-parts path and named pipes the stream path, so several tests run both
 * and expect the same result. One test drives the record loop directly with its own builder and
 * reader. The later tests use random keys, many part sizes and several thread counts to check that
 * splitting a load changes neither its table nor the fault it reports.
 */
#include "common/mer_count_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "common/errors.h"
#include "common/mer_strings.h"

using namespace CommonCode;
using namespace CommonCode::MerStrings;

namespace {

// One record before encoding. Nothing is checked here, so a test can hold negative counts,
// repeated keys or keys with unused low bits set and have them written as they are.
struct Record {
    uint64_t mer;
    int32_t plusCount, rcCount;
};

// Appends the low bytes of v, lowest first: 25 in 4 bytes becomes 19 00 00 00 in hex. bytes must
// not exceed 8, as a larger shift of a 64-bit value is undefined.
void PutLittleEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Builds a whole file image: 4 bytes of k, then 16 bytes a record, in the order given and without
// sorting. strayBytes from 1 to 15 leave a final record cut short; 16 would read as one more whole
// record.
std::string CountFileBytes(int32_t k, const std::vector<Record>& records, size_t strayBytes = 0) {
    std::string bytes;
    PutLittleEndian(bytes, static_cast<uint32_t>(k), 4);
    for (const Record& r : records) {
        PutLittleEndian(bytes, r.mer, 8);
        PutLittleEndian(bytes, static_cast<uint32_t>(r.plusCount), 4);
        PutLittleEndian(bytes, static_cast<uint32_t>(r.rcCount), 4);
    }
    bytes.append(strayBytes, '\x5A');
    return bytes;
}

// Gives each test a directory of its own. The process id and the test's name are both in the
// directory's name, so tests run at the same time by separate processes do not overwrite each
// other's files.
class CountFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("norvane_counts_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    // Runs after a failed ASSERT too, so the files and pipes of a test that stopped early are
    // removed as well.
    void TearDown() override {
        std::filesystem::remove_all(dir);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before its path is returned. An existing file of that name is truncated, which lets
        // loops reuse one name.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // What one load gave back. The numbers start at -1, which no successful load yields, so a
    // field that was not filled in cannot pass for a true zero.
    struct Result {
        int64_t kept = -1;
        std::unique_ptr<MerTable<uint64_t>> table;
        int32_t tableMerSize = -1, averageDepth = -1;
        int64_t unique = -1, total = -1;
        std::string errors;  // standard error of the load
    };
    // Loads with the default thread limit and with both output streams captured. A refusal leaves
    // as the loader's own exception, so callers can check its type and text.
    Result Load(const std::string& path, int32_t minLoadReps = 0, int32_t minReps = 0,
                int64_t partEntries = CompactMerTable::entriesPerPart) {
        Result r;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            CountTally tally;
            r.kept = LoadMerCountFile(path, {minLoadReps, minReps}, r.table, r.tableMerSize, tally, partEntries);
            r.averageDepth = tally.AverageDepth();
            r.unique = tally.unique;
            r.total = tally.total;
        } catch (...) {
            // Both captures must end before the exception goes on: googletest allows one capture
            // of a stream at a time, and the next Load would abort the test program.
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            throw;
        }
        r.errors = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        return r;
    }

    std::filesystem::path dir;
};

// Three 25-base k-mers in ascending packed order (AAC, ACC, CAT), so records listed as A, B, C
// form a valid file. With k = 25 the bases fill the top 50 bits and the low 14 are zero.
const uint64_t merA = CondenseMer("AACGTACGTACGTACGTACGTACGT");
const uint64_t merB = CondenseMer("ACCGTACGTACGTACGTACGTACGA");
const uint64_t merC = CondenseMer("CATGTACGTACGTACGTACGTACGG");

}  // namespace

// Calls the loader directly instead of through Load, which throws the captured standard output
// away; here the two progress lines are checked as well.
TEST_F(CountFileTest, LoadsValuesAndTotalsAndMessages) {
    std::string bytes = CountFileBytes(25, {{merA, 3, 2}, {merB, 7, 3}, {merC, 0, 1}});
    // A 4-byte header and three 16-byte records: 4 + 48.
    EXPECT_EQ(bytes.size(), 52u);
    std::string path = Write("reads.cbt", bytes);

    Result r;
    testing::internal::CaptureStdout();
    CountTally tally;
    r.kept = LoadMerCountFile(path, {0, 2}, r.table, r.tableMerSize, tally);
    std::string out = testing::internal::GetCapturedStdout();
    r.averageDepth = tally.AverageDepth();
    r.unique = tally.unique;
    r.total = tally.total;

    EXPECT_EQ(r.kept, 3);
    EXPECT_EQ(r.unique, 3);
    EXPECT_EQ(r.total, 16);
    EXPECT_EQ(r.tableMerSize, 25);
    EXPECT_EQ(r.averageDepth, 7);  // (5 + 10) / 2: the sum 1 is below minReps
    ASSERT_TRUE(r.table);
    uint64_t value = 0;
    ASSERT_TRUE(r.table->TryGetValue(merA, value));
    EXPECT_EQ(value, 3 * (1ULL << 32) + 2);
    ASSERT_TRUE(r.table->TryGetValue(merC, value));
    EXPECT_EQ(value, 1u);
    // The table answers for the key as stored and does not look up the other strand, so the
    // reverse complement of a loaded k-mer is absent.
    EXPECT_FALSE(r.table->TryGetValue(ReverseComplementPacked(merA, 25), value));

    // One start line and one end line, both naming the file; the end line carries the totals.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    // Splitting at the first newline leaves the closing line, which is sound because exactly two
    // newlines were asserted above. The spaces in the patterns below keep a digit inside another
    // number from matching the count.
    std::string end = out.substr(out.find('\n') + 1);
    EXPECT_NE(out.find(path), std::string::npos);
    EXPECT_NE(end.find(path), std::string::npos);
    EXPECT_NE(end.find(" 3 "), std::string::npos) << end;
    EXPECT_NE(end.find(" 16"), std::string::npos) << end;
}

// The three sums are 5, 10 and 6, and both limits are inclusive: a minimum of 5 keeps the sum 5
// and a minimum of 6 drops it. Averages are whole-number quotients over the kept k-mers that reach
// minReps, so {0, 6} gives (10 + 6) / 2 = 8 while the total stays 21.
TEST_F(CountFileTest, FiltersAndAverageDepth) {
    std::string path = Write("f.cbt", CountFileBytes(25, {{merA, 3, 2}, {merB, 7, 3}, {merC, 0, 6}}));
    struct Case {
        int32_t minLoadReps, minReps;
        std::vector<uint64_t> kept;
        int64_t total;
        int32_t averageDepth;
    } cases[] = {
        {5, 0, {merA, merB, merC}, 21, 7},
        {6, 0, {merB, merC}, 16, 8},
        {6, 7, {merB, merC}, 16, 10},  // of the kept, only the sum 10 reaches 7
        {0, 6, {merA, merB, merC}, 21, 8},  // sum 5 kept but not in the average
        {0, 11, {merA, merB, merC}, 21, 0},  // nothing passable
        {11, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        Result r = Load(path, c.minLoadReps, c.minReps);
        SCOPED_TRACE(testing::Message() << c.minLoadReps << "/" << c.minReps);
        EXPECT_EQ(r.kept, static_cast<int64_t>(c.kept.size()));
        EXPECT_EQ(r.unique, r.kept);
        EXPECT_EQ(r.total, c.total);
        EXPECT_EQ(r.averageDepth, c.averageDepth);
        // Also reached when nothing is kept: the last case must still hand out a table, an empty
        // one, not a null pointer.
        EXPECT_EQ(r.table->Count(), r.kept);
        for (uint64_t mer : c.kept) {
            uint64_t value;
            EXPECT_TRUE(r.table->TryGetValue(mer, value));
        }
    }
}

// Covers the ends of the k range and of the key range. Key 0 as the first record matters because
// the loaders start their previous key at 0: the strict ascending check must not take that first
// record for a repeat. For k = 32 no low bit is unused, so the all-ones key is valid.
TEST_F(CountFileTest, EdgesOfTheFile) {
    struct Case {
        const char* what;
        int32_t k;
        std::vector<Record> records;
        size_t stray;
        int64_t kept;
    } cases[] = {
        {"header only", 25, {}, 0, 0},
        {"k of 1", 1, {{0, 1, 1}, {1ULL << 62, 2, 2}}, 0, 2},
        {"k of 31, the last base in the low bits but two", 31, {{1ULL << 2, 1, 1}, {3ULL << 2, 2, 2}}, 0, 2},
        {"k of 32, all-A and all-T", 32, {{0, 4, 0}, {~0ULL, 0, 4}}, 0, 2},
    };
    for (const Case& c : cases) {
        // The loader picks its path by file type, so the same bytes go through the by-parts load
        // once and through the stream load once.
        for (bool throughPipe : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (throughPipe ? ", through a pipe" : ""));
            std::string bytes = CountFileBytes(c.k, c.records, c.stray);
            std::string path;
            std::thread writer;
            if (throughPipe) {
                path = (dir / "e.fifo").string();
                // The pipe of the previous case may still be there, and mkfifo fails on a name
                // that exists.
                std::filesystem::remove(path);
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                // Opening a named pipe blocks until the other end is opened, so writing from this
                // thread would hang before Load could start reading. The path and bytes are
                // captured by copy, so the writer shares no strings with the test.
                writer = std::thread([path, bytes] { std::ofstream(path, std::ios::binary) << bytes; });
            } else {
                path = Write("e.cbt", bytes);
            }
            Result r = Load(path);
            // A std::thread destroyed while still joinable ends the program, so the join comes
            // before the ASSERT below, which can leave the function.
            if (writer.joinable()) writer.join();
            EXPECT_EQ(r.kept, c.kept);
            EXPECT_EQ(r.tableMerSize, c.k);
            for (const Record& rec : c.records) {
                uint64_t value = 0;
                ASSERT_TRUE(r.table->TryGetValue(rec.mer, value));
                EXPECT_EQ(value, CountPair(rec.plusCount, rec.rcCount));
            }
            EXPECT_EQ(r.errors, "");  // a whole file loads quietly
        }
    }
}

// A file cut inside a record (head -c of a count file) is refused, from a regular file or a
// pipe, with one line naming the file and the record the cut fell in; nothing warns.
TEST_F(CountFileTest, CutFilesAreRefused) {
    std::vector<Record> records = {{merA, 3, 2}, {merB, 1, 1}};
    // 1 and 15 are the shortest and longest remainders a 16-byte record can leave; 10 ends inside
    // the first count.
    for (size_t stray : {1, 10, 15}) {
        for (size_t kept : {0, 1, 2}) {
            for (bool throughPipe : {false, true}) {
                SCOPED_TRACE(testing::Message() << kept << " records and " << stray << " bytes"
                                                << (throughPipe ? ", through a pipe" : ""));
                std::string bytes = CountFileBytes(25, std::vector<Record>(records.begin(), records.begin() + kept), stray);
                std::string path;
                std::thread writer;
                if (throughPipe) {
                    path = (dir / "cut.fifo").string();
                    std::filesystem::remove(path);
                    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                    writer = std::thread([path, bytes] { std::ofstream(path, std::ios::binary) << bytes; });
                } else {
                    path = Write("cut.kmers", bytes);
                }
                try {
                    Load(path);
                    ADD_FAILURE() << "loaded";
                } catch (const UserError& e) {
                    // Compares the whole message, so extra text fails too. Records are numbered
                    // from 1: two whole records and 10 stray bytes make 46 bytes, (46 - 4) / 16 is
                    // 2 with 10 left over, and the cut is in record 3.
                    EXPECT_EQ(std::string(e.what()), path + ": cut inside record " + std::to_string(kept + 1) +
                                                         " (a truncated k-mer count file)");
                }
                // The expected refusal has been caught by now, so the writer is joined whether the
                // load was refused or wrongly succeeded.
                if (writer.joinable()) writer.join();
            }
        }
    }
}

// Counts at the 32-bit limit on both strands sum beyond it; the average depth stays positive.
TEST_F(CountFileTest, AverageDepthOfTheDeepestCounts) {
    Result r = Load(Write("deep.cbt", CountFileBytes(25, {{merA, INT32_MAX, INT32_MAX}, {merB, INT32_MAX, 5}})));
    EXPECT_EQ(r.kept, 2);
    // The sums are twice the 32-bit limit and the limit plus 5. The mean, 3221225473, does not fit
    // in an int32_t and would turn negative if merely narrowed; AverageDepth caps it at INT32_MAX.
    EXPECT_EQ(r.total, 3 * int64_t{INT32_MAX} + 5);
    EXPECT_EQ(r.averageDepth, INT32_MAX);
}

// Every bad file is refused with one line naming it; nothing is handed out.
TEST_F(CountFileTest, BadFilesAreRefused) {
    std::vector<Record> good = {{merA, 3, 2}, {merB, 7, 3}, {merC, 1, 1}};
    std::filesystem::create_directories(dir / "a_directory");
    // The three-byte file is given with an explicit length because a plain C string would end at
    // its first zero byte. The missing file and the directory are not regular files to the loader,
    // so they are refused on the stream path; the others go through the load by parts.
    struct Case {
        const char* what;
        std::string path;
        const char* says;
    } cases[] = {
        {"k of 0", Write("k0", CountFileBytes(0, good)), "between 1 and 32"},
        {"k of 33", Write("k33", CountFileBytes(33, good)), "between 1 and 32"},
        {"k of -1", Write("km1", CountFileBytes(-1, good)), "between 1 and 32"},
        {"empty file", Write("empty", ""), "too short"},
        {"three bytes", Write("three", std::string("\x19\0\0", 3)), "too short"},
        {"negative count as read", Write("neg1", CountFileBytes(25, {{merA, 3, 2}, {merB, -7, 3}})), "negative"},
        {"negative reverse count", Write("neg2", CountFileBytes(25, {{merA, 3, INT32_MIN}})), "negative"},
        {"out of order", Write("order", CountFileBytes(25, {{merB, 3, 2}, {merA, 1, 1}, {merC, 1, 1}})), "order"},
        {"repeated k-mer", Write("twice", CountFileBytes(25, {{merA, 3, 2}, {merA, 1, 1}})), "order"},
        {"cut inside a record", Write("cut", CountFileBytes(25, good, 8)), ": cut inside record 4 (a truncated"},
        {"unused low bits set", Write("low", CountFileBytes(25, {{merA, 3, 2}, {merB | 1, 7, 3}})),
         ": nonzero unused low bits in the k-mer of record 2 (k = 25 leaves the low 14 bits zero)"},
        {"the highest unused bit set", Write("high", CountFileBytes(25, {{merA | (1ULL << 13), 3, 2}})),
         ": nonzero unused low bits in the k-mer of record 1"},
        {"unused bits of k = 31", Write("k31", CountFileBytes(31, {{2, 3, 2}})),
         ": nonzero unused low bits in the k-mer of record 1 (k = 31 leaves the low 2 bits zero)"},
        {"unused bits of k = 1", Write("k1", CountFileBytes(1, {{(1ULL << 62) | 1, 3, 2}})),
         ": nonzero unused low bits in the k-mer of record 1 (k = 1 leaves the low 62 bits zero)"},
        {"missing file", (dir / "no_such_file").string(), "cannot open"},
        {"a directory", (dir / "a_directory").string(), "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The outputs start out non-empty and nonzero, so the checks below show that the loader
        // cleared them rather than left them alone.
        std::unique_ptr<MerTable<uint64_t>> table = std::make_unique<MerTable<uint64_t>>(1);
        int32_t tableMerSize = 9;
        CountTally tally{9, 9, 9, 9};
        testing::internal::CaptureStdout();
        try {
            LoadMerCountFile(c.path, {}, table, tableMerSize, tally);
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "loaded";
        } catch (const UserError& e) {
            testing::internal::GetCapturedStdout();
            std::string message = e.what();
            EXPECT_NE(message.find(c.path), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        EXPECT_FALSE(table);
        EXPECT_EQ(tableMerSize, 0);
        EXPECT_EQ(tally.unique, 0);
        EXPECT_EQ(tally.total, 0);
        EXPECT_EQ(tally.passableUnique, 0);
        EXPECT_EQ(tally.passableTotal, 0);
    }
}

// The record loop into a table of many parts, through a reader whose small buffer splits
// records: records spread over the parts load whole; an out-of-order record is refused even
// when it stays inside one part.
TEST_F(CountFileTest, RecordLoopIntoTablesOfManyParts) {
    // The index sits in bits 54 and up, clear of the 14 unused bits of k = 25. Sums run from 1 to
    // 9, so the filter {2, 5} below drops each ninth record and leaves some kept ones out of the
    // passable count.
    std::vector<Record> records;
    for (uint64_t i = 0; i < 600; i++) records.push_back({i << 54, static_cast<int32_t>(i % 9), 1});
    std::string ordered = Write("p.cbt", CountFileBytes(25, records));
    std::vector<Record> swapped = records;
    // Keys 300 and 301 differ in bit 54 alone. With 16 parts the top four bits choose the part,
    // 300 >> 6 and 301 >> 6 are both 4, and so the swap stays inside one part, where a check made
    // only at part changes would miss it.
    std::swap(swapped[300], swapped[301]);
    std::string unordered = Write("q.cbt", CountFileBytes(25, swapped));

    CompactMerTableBuilder builder(25, 600, 40);
    BinaryReader reader(ordered, 7);
    uint8_t header[4];
    // The record loop starts at the reader's current position, so the caller has to consume the
    // 4-byte header first.
    ASSERT_EQ(reader.Read(header, 4), 4u);
    CountTally tally;
    LoadMerCountRecords(reader, 25, builder, {2, 5}, tally);
    const MerTable<uint64_t> table(builder.Finish());
    ASSERT_EQ(table.Compact()->PartCount(), 16);
    int64_t expectUnique = 0, expectTotal = 0, expectPassable = 0;
    for (const Record& r : records) {
        int32_t sum = r.plusCount + r.rcCount;
        uint64_t value = 0;
        EXPECT_EQ(table.TryGetValue(r.mer, value), sum >= 2);
        if (sum < 2) continue;
        EXPECT_EQ(value, CountPair(r.plusCount, r.rcCount));
        expectUnique++;
        expectTotal += sum;
        expectPassable += sum >= 5;
    }
    // These checks have to come before the refused load below: it is given the same tally, and the
    // record loop adds to a tally without resetting it.
    EXPECT_EQ(tally.unique, expectUnique);
    EXPECT_EQ(tally.total, expectTotal);
    EXPECT_EQ(tally.passableUnique, expectPassable);

    CompactMerTableBuilder refused(25, 600, 40);
    BinaryReader badReader(unordered, 7);
    ASSERT_EQ(badReader.Read(header, 4), 4u);
    EXPECT_THROW(LoadMerCountRecords(badReader, 25, refused, {}, tally), UserError);

    // So are records that leave the unused bits of k set, and a cut last record.
    std::vector<Record> low = records;
    // Bit 10 is among the 14 unused bits. Setting it leaves the key between its neighbours, so the
    // order check passes and the unused-bit check alone can refuse record 401.
    low[400].mer |= 1ULL << 10;
    for (const auto& [name, bytes, says] :
         {std::tuple{"low.cbt", CountFileBytes(25, low), ": nonzero unused low bits in the k-mer of record 401"},
          std::tuple{"cut.cbt", CountFileBytes(25, records, 7), ": cut inside record 601 (a truncated k-mer count file)"}}) {
        SCOPED_TRACE(name);
        CompactMerTableBuilder t(25, 600, 40);
        BinaryReader r(Write(name, bytes), 7);
        ASSERT_EQ(r.Read(header, 4), 4u);
        try {
            LoadMerCountRecords(r, 25, t, {}, tally);
            ADD_FAILURE() << "loaded";
        } catch (const UserError& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
}

namespace {

// Sorted records with random distinct keys (k = 32), a share of them on and around the
// partition boundaries of every split up to 64 partitions, with the extreme keys 0 and all
// ones; or keys that all lie in the first partition.
std::vector<Record> RandomRecords(size_t n, bool onePartition, uint64_t seed) {
    // The fixed seed makes each run use the same keys. The set sorts them and drops repeats, which
    // gives the strictly ascending order a valid file needs.
    std::mt19937_64 rng(seed);
    std::set<uint64_t> keys = {0};
    if (!onePartition) {
        keys.insert(~0ULL);
        // p << 58 is where the top six bits change, so each boundary of a 64-way split gets its
        // first key and the last key before it. Coarser splits have their boundaries among these:
        // the halfway point is p = 32. With 0 and all ones that makes 128 keys, the fewest this
        // branch returns however small n is.
        for (uint64_t p = 1; p < 64; p++)
            for (uint64_t d : {0ULL, 1ULL}) keys.insert((p << 58) - d);
    }
    while (keys.size() < n) keys.insert(onePartition ? rng() >> 2 : rng());
    std::vector<Record> records;
    for (uint64_t key : keys)
        records.push_back({key, static_cast<int32_t>(rng() % 10), static_cast<int32_t>(rng() % 10)});
    return records;
}

}  // namespace

// Files loaded into 1 to 64 parts, with and without filters: the table holds exactly the
// records that pass, with their values, its lines sized for what it keeps (not for the file),
// and reports the same totals as a plain count.
TEST_F(CountFileTest, LoadsByPartsHoldExactlyWhatPasses) {
    // Record sums run from 0 to 18, so 17 keeps a few records and 19 keeps none. A minimum of 0
    // lets the loader size its parts from the part boundaries alone; a higher one makes it count
    // the kept records in a pass of their own first.
    struct Filter {
        int32_t minLoadReps, minReps;
    } filters[] = {{0, 0}, {0, 7}, {6, 9}, {2, 4}, {17, 0}, {19, 0}};
    for (bool onePartition : {false, true}) {
        std::vector<Record> records = RandomRecords(3000, onePartition, onePartition ? 3 : 2);
        std::string path = Write("p.cbt", CountFileBytes(32, records));
        size_t unfilteredBytes = 0;
        for (const Filter& f : filters) {
            int64_t kept = 0, total = 0, passable = 0, passableTotal = 0;
            for (const Record& rec : records) {
                int32_t sum = rec.plusCount + rec.rcCount;
                if (sum < f.minLoadReps) continue;
                kept++;
                total += sum;
                if (sum >= f.minReps) passable++, passableTotal += sum;
            }
            for (int64_t limit : {int64_t{1} << 20, int64_t{2000}, int64_t{500}, int64_t{100}}) {
                SCOPED_TRACE(testing::Message() << (onePartition ? "one partition, " : "") << "filters "
                                                << f.minLoadReps << "/" << f.minReps << ", limit " << limit);
                Result r = Load(path, f.minLoadReps, f.minReps, limit);
                ASSERT_TRUE(r.table);
                EXPECT_EQ(r.kept, kept);
                EXPECT_EQ(r.total, total);
                EXPECT_EQ(r.averageDepth, passable > 0 ? passableTotal / passable : 0);
                EXPECT_EQ(r.table->Count(), kept);
                // A table that keeps next to nothing holds little more than a line a part.
                ASSERT_NE(r.table->Compact(), nullptr);
                // Relies on the filters with minimum 0 standing before the one with 19 in the
                // list; otherwise the bound below would be 0. The same limit is used for both
                // because the number of parts is planned from the file's records, not from those
                // kept, so the two tables differ just in what they hold.
                if (f.minLoadReps == 0 && limit == 100) unfilteredBytes = r.table->MemoryBytes();
                if (f.minLoadReps == 19 && limit == 100) {
                    EXPECT_LE(r.table->MemoryBytes(), unfilteredBytes / 4) << r.table->Compact()->PartCount();
                }
                // Looks up the dropped keys as well as the kept ones, so a record that slipped
                // past the filter or landed in the wrong part shows up.
                for (const Record& rec : records) {
                    int32_t sum = rec.plusCount + rec.rcCount;
                    bool passes = sum >= f.minLoadReps;
                    uint64_t value = 0;
                    ASSERT_EQ(r.table->TryGetValue(rec.mer, value), passes) << rec.mer;
                    if (passes) {
                        ASSERT_EQ(value, CountPair(rec.plusCount, rec.rcCount));
                    }
                }
            }
        }
    }
}

// However many partitions are loaded at once, a file with several faults is refused for
// the first of them in file order, with every output zeroed.
TEST_F(CountFileTest, TheFirstFaultOfTheFileIsTheOneReported) {
    const std::vector<Record> good = RandomRecords(3000, false, 4);
    // Each fault changes the record at index i, which messages call record i + 1. The lambdas
    // capture nothing, so they convert to the plain function pointer the cases hold.
    auto negative = [](std::vector<Record>& v, size_t i) { v[i].rcCount = -1; };
    // Copies the key before it, so i must be at least 1; equal keys break the strictly ascending
    // order at record i itself.
    auto disorder = [](std::vector<Record>& v, size_t i) { v[i].mer = v[i - 1].mer; };
    // The changed record is still above the one before it and passes; the next one is below it and
    // fails. A change at index 200 is therefore reported at record 202, not 201.
    auto farKey = [](std::vector<Record>& v, size_t i) { v[i].mer = ~0ULL - 5; };  // from the last partition
    // This key is below its predecessor, so the changed record itself fails: index 2800 is
    // reported as record 2801. Either stray key can also mislead the binary search for part
    // starts, and the report must come out the same.
    auto nearKey = [](std::vector<Record>& v, size_t i) { v[i].mer = 5; };         // from the first
    using Fault = void (*)(std::vector<Record>&, size_t);
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, Fault>> faults;
        std::string says;
    } cases[] = {
        {"negative count early, disorder late", {{100, negative}, {2500, disorder}}, "negative count in record 101"},
        {"disorder early, negative count late", {{300, disorder}, {2000, negative}}, "order at record 301"},
        {"a key of the last partition early", {{200, farKey}}, "order at record 202"},
        {"a key of the first partition late", {{2800, nearKey}}, "order at record 2801"},
        {"last record negative", {{2999, negative}}, "negative count in record 3000"},
    };
    // Partitions of very different sizes finish at different times: the fault found first
    // in time is not always the first in the file.
    auto skewed = [](size_t firstBaseA, size_t firstBaseT) {
        std::mt19937_64 rng(5);
        // Keys in a have the top two bits clear and keys in t have them set, so the middle half of
        // the key range is empty and the two groups fall into different parts once the split uses
        // a top bit.
        std::set<uint64_t> a, t;
        while (a.size() < firstBaseA) a.insert(rng() >> 2);
        while (t.size() < firstBaseT) t.insert((rng() >> 2) | (3ULL << 62));
        std::vector<Record> records;
        for (const std::set<uint64_t>* keys : {&a, &t})
            for (uint64_t key : *keys) records.push_back({key, 3, 3});
        return records;
    };
    const std::vector<Record> smallThenLarge = skewed(500, 5000), largeThenSmall = skewed(5000, 500);
    struct SkewedCase {
        const char* what;
        const std::vector<Record>* good;
        std::vector<std::pair<size_t, Fault>> faults;
        std::string says;
    } skewedCases[] = {
        {"early in a small partition, late in a large one", &smallThenLarge, {{100, negative}, {5200, disorder}},
         "negative count in record 101"},
        {"late in a large partition, early in a small one", &largeThenSmall, {{4900, negative}, {5300, disorder}},
         "negative count in record 4901"},
    };
    for (const SkewedCase& c : skewedCases) {
        std::vector<Record> records = *c.good;
        for (auto [at, fault] : c.faults) fault(records, at);
        std::string path = Write("skewed.cbt", CountFileBytes(32, records));
        // Which thread reaches its fault first varies from run to run, so one correct report
        // proves little; repeating the load gives a wrong choice more chances to show.
        for (int run = 0; run < 5; run++) {
            SCOPED_TRACE(c.what);
            EXPECT_THROW(
                {
                    try {
                        Load(path, 0, 0, 2000);
                    } catch (const UserError& e) {
                        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
                        // Thrown again so that EXPECT_THROW sees it: the inner catch checks the
                        // text, the outer macro that a refusal of this type happened at all.
                        throw;
                    }
                },
                UserError);
        }
    }

    for (const Case& c : cases) {
        // With a minimum of 5 a counting pass goes first, and it skips negative records without
        // refusing them. The loading pass checks a record before filtering it, so the fault must
        // be reported even where the filter would have dropped the record.
        std::vector<Record> records = good;
        for (auto [at, fault] : c.faults) fault(records, at);
        std::string path = Write("bad.cbt", CountFileBytes(32, records));
        // One thread takes the partitions largest first, so not in file order either.
        for (int32_t minLoadReps : {0, 5})
            for (int64_t limit : {int64_t{1} << 20, int64_t{500}, int64_t{40}})
                for (unsigned threads : {0u, 1u, 2u}) {
                    SCOPED_TRACE(testing::Message() << c.what << ", minimum " << minLoadReps << ", limit " << limit
                                                    << ", threads " << threads);
                    std::unique_ptr<MerTable<uint64_t>> table;
                    int32_t tableMerSize = 9;
                    CountTally tally{9, 9, 9, 9};
                    testing::internal::CaptureStdout();
                    try {
                        // Called directly because Load has no thread limit to pass. 0 means up to
                        // one thread a core and at most 8, while 1 takes the parts one after
                        // another.
                        LoadMerCountFile(path, {minLoadReps, 0}, table, tableMerSize, tally, limit, threads);
                        ADD_FAILURE() << "loaded";
                    } catch (const UserError& e) {
                        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
                    }
                    testing::internal::GetCapturedStdout();
                    EXPECT_FALSE(table);
                    EXPECT_EQ(tableMerSize, 0);
                    EXPECT_EQ(tally.unique, 0);
                }
    }
}
