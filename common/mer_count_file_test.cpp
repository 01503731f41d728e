#include "common/mer_count_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/errors.h"
#include "common/mer_strings.h"

using namespace CommonCode;
using namespace CommonCode::MerStrings;

namespace {

struct Record {
    uint64_t mer;
    int32_t plusCount, rcCount;
};

void PutLittleEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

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

class CountFileTest : public testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("norvane_counts_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        savedMerSize = merSize;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        merSize = savedMerSize;
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    struct Result {
        int64_t kept = -1;
        std::unique_ptr<MerTable<uint64_t>> table;
        int32_t tableMerSize = -1, averageDepth = -1;
        int64_t unique = -1, total = -1;
    };
    Result Load(const std::string& path, int32_t minLoadReps = 0, int32_t minAsRead = 0, int32_t minRC = 0,
                int32_t minReps = 0) {
        Result r;
        testing::internal::CaptureStdout();
        r.kept = LoadMerCountFile(path, minLoadReps, minAsRead, minRC, minReps, r.table, r.tableMerSize,
                                  r.averageDepth, r.unique, r.total);
        testing::internal::GetCapturedStdout();
        return r;
    }

    std::filesystem::path dir;
    int32_t savedMerSize = 0;
};

const uint64_t merA = CondenseMer("AACGTACGTACGTACGTACGTACGT");
const uint64_t merB = CondenseMer("ACCGTACGTACGTACGTACGTACGA");
const uint64_t merC = CondenseMer("CATGTACGTACGTACGTACGTACGG");

}  // namespace

TEST_F(CountFileTest, LoadsValuesAndTotalsAndMessages) {
    std::string bytes = CountFileBytes(25, {{merA, 3, 2}, {merB, 7, 3}, {merC, 0, 1}});
    EXPECT_EQ(bytes.size(), 52u);
    std::string path = Write("reads.cbt", bytes);

    Result r;
    testing::internal::CaptureStdout();
    r.kept = LoadMerCountFile(path, 0, 0, 0, 2, r.table, r.tableMerSize, r.averageDepth, r.unique, r.total);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(r.kept, 3);
    EXPECT_EQ(r.unique, 3);
    EXPECT_EQ(r.total, 16);
    EXPECT_EQ(r.tableMerSize, 25);
    EXPECT_EQ(merSize, 25);
    EXPECT_EQ(r.averageDepth, 7);  // (5 + 10) / 2: the sum 1 is below minReps
    ASSERT_TRUE(r.table);
    uint64_t value = 0;
    ASSERT_TRUE(r.table->TryGetValue(merA, value));
    EXPECT_EQ(value, 3 * (1ULL << 32) + 2);
    ASSERT_TRUE(r.table->TryGetValue(merC, value));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(r.table->TryGetValue(ReverseComplementPacked(merA, 25), value));

    // One start line and one end line, both naming the file; the end line carries the totals.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    std::string end = out.substr(out.find('\n') + 1);
    EXPECT_NE(out.find(path), std::string::npos);
    EXPECT_NE(end.find(path), std::string::npos);
    EXPECT_NE(end.find(" 3 "), std::string::npos) << end;
    EXPECT_NE(end.find(" 16"), std::string::npos) << end;
}

TEST_F(CountFileTest, FiltersAndAverageDepth) {
    std::string path = Write("f.cbt", CountFileBytes(25, {{merA, 3, 2}, {merB, 7, 3}, {merC, 0, 6}}));
    struct Case {
        int32_t minLoadReps, minAsRead, minRC, minReps;
        std::vector<uint64_t> kept;
        int64_t total;
        int32_t averageDepth;
    } cases[] = {
        {5, 0, 0, 0, {merA, merB, merC}, 21, 7},
        {6, 0, 0, 0, {merB, merC}, 16, 8},
        {0, 3, 0, 0, {merA, merB}, 15, 7},
        {0, 0, 3, 0, {merB, merC}, 16, 8},
        {0, 7, 3, 0, {merB}, 10, 10},
        {0, 0, 0, 6, {merA, merB, merC}, 21, 8},  // sum 5 kept but not in the average
        {0, 0, 0, 11, {merA, merB, merC}, 21, 0},  // nothing passable
        {11, 0, 0, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        Result r = Load(path, c.minLoadReps, c.minAsRead, c.minRC, c.minReps);
        SCOPED_TRACE(testing::Message() << c.minLoadReps << "/" << c.minAsRead << "/" << c.minRC << "/" << c.minReps);
        EXPECT_EQ(r.kept, static_cast<int64_t>(c.kept.size()));
        EXPECT_EQ(r.unique, r.kept);
        EXPECT_EQ(r.total, c.total);
        EXPECT_EQ(r.averageDepth, c.averageDepth);
        EXPECT_EQ(r.table->Count(), r.kept);
        for (uint64_t mer : c.kept) {
            uint64_t value;
            EXPECT_TRUE(r.table->TryGetValue(mer, value));
        }
    }
}

TEST_F(CountFileTest, EdgesOfTheFile) {
    struct Case {
        const char* what;
        int32_t k;
        std::vector<Record> records;
        size_t stray;
        int64_t kept;
    } cases[] = {
        {"ten stray bytes after the last record", 25, {{merA, 3, 2}, {merB, 1, 1}}, 10, 2},
        {"fifteen stray bytes", 25, {{merA, 3, 2}}, 15, 1},
        {"header only", 25, {}, 0, 0},
        {"header and stray bytes", 25, {}, 9, 0},
        {"k of 1", 1, {{0, 1, 1}, {1ULL << 62, 2, 2}}, 0, 2},
        {"k of 32, all-A and all-T", 32, {{0, 4, 0}, {~0ULL, 0, 4}}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = Load(Write("e.cbt", CountFileBytes(c.k, c.records, c.stray)));
        EXPECT_EQ(r.kept, c.kept);
        EXPECT_EQ(r.tableMerSize, c.k);
        for (const Record& rec : c.records) {
            uint64_t value = 0;
            ASSERT_TRUE(r.table->TryGetValue(rec.mer, value));
            EXPECT_EQ(value, CountPair(rec.plusCount, rec.rcCount));
        }
    }
}

// Counts at the 32-bit limit on both strands sum beyond it; the average depth stays positive.
TEST_F(CountFileTest, AverageDepthOfTheDeepestCounts) {
    Result r = Load(Write("deep.cbt", CountFileBytes(25, {{merA, INT32_MAX, INT32_MAX}, {merB, INT32_MAX, 5}})));
    EXPECT_EQ(r.kept, 2);
    EXPECT_EQ(r.total, 3 * int64_t{INT32_MAX} + 5);
    EXPECT_EQ(r.averageDepth, INT32_MAX);
}

// Every bad file is refused with one line naming it; nothing is handed out.
TEST_F(CountFileTest, BadFilesAreRefused) {
    std::vector<Record> good = {{merA, 3, 2}, {merB, 7, 3}, {merC, 1, 1}};
    std::filesystem::create_directories(dir / "a_directory");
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
        {"missing file", (dir / "no_such_file").string(), "cannot open"},
        {"a directory", (dir / "a_directory").string(), "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<MerTable<uint64_t>> table = std::make_unique<MerTable<uint64_t>>(1);
        int32_t tableMerSize = 9, averageDepth = 9;
        int64_t unique = 9, total = 9;
        merSize = 17;
        testing::internal::CaptureStdout();
        try {
            LoadMerCountFile(c.path, 0, 0, 0, 0, table, tableMerSize, averageDepth, unique, total);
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
        EXPECT_EQ(averageDepth, 0);
        EXPECT_EQ(unique, 0);
        EXPECT_EQ(total, 0);
        EXPECT_EQ(merSize, 17);
    }
}

// The record loop on partitioned tables, through a reader whose small buffer splits records:
// records spread over partitions load whole; an out-of-order record is refused even when
// it stays inside one partition.
TEST_F(CountFileTest, RecordLoopOnPartitionedTables) {
    std::vector<Record> records;
    for (uint64_t i = 0; i < 600; i++) records.push_back({i << 54, static_cast<int32_t>(i % 9), 1});
    std::string ordered = Write("p.cbt", CountFileBytes(25, records, 7));
    std::vector<Record> swapped = records;
    std::swap(swapped[300], swapped[301]);
    std::string unordered = Write("q.cbt", CountFileBytes(25, swapped));

    MerTable<uint64_t> table(600, 40);
    ASSERT_EQ(table.noParts, 16);
    BinaryReader reader(ordered, 7);
    uint8_t header[4];
    ASSERT_EQ(reader.Read(header, 4), 4u);
    int64_t unique = 0, total = 0, passableUnique = 0, passableTotal = 0;
    LoadMerCountRecords(reader, table, 2, 0, 0, 5, unique, total, passableUnique, passableTotal);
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
    EXPECT_EQ(unique, expectUnique);
    EXPECT_EQ(total, expectTotal);
    EXPECT_EQ(passableUnique, expectPassable);

    MerTable<uint64_t> refused(600, 40);
    BinaryReader badReader(unordered, 7);
    ASSERT_EQ(badReader.Read(header, 4), 4u);
    unique = total = passableUnique = passableTotal = 0;
    EXPECT_THROW(LoadMerCountRecords(badReader, refused, 0, 0, 0, 0, unique, total, passableUnique, passableTotal),
                 UserError);
}
