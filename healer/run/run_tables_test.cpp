/*
 * Tests the pairs loader, the trace file's name and opening lines, and the low-complexity trap.
 * The pairs tests build file images byte by byte with the helpers below, write them to a temporary
 * directory and load them back, varying buffer size, partition limit and background building.
 * Refusals are checked by their message and by the gap and length being reset to 0. The trap is
 * checked by its exact size and by single members looked up under the same mask.
 */
#include "healer/run/run_tables.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <thread>
#include <unordered_set>

#include "common/errors.h"
#include "common/test_files.h"
#include "healer/run/low_complexity_trap.h"
#include "healer/settings.h"

using namespace Norvane::Program;
using CommonCode::Testing::TempDir;
using CommonCode::Testing::WriteFile;

namespace {

// Builds the bytes by shifts, lowest first, so the image is the same whatever the host's byte
// order. The cast to unsigned lets negative gaps and counts be written as their two's complement
// bits.
std::string Le32(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return s;
}
std::string Le64(uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; i++) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

struct Pair {
    uint64_t pair;
    int32_t count;
};

// Writes the records in the order given and checks nothing, which lets the tests produce
// descending, repeated or negative ones.
std::string PairsBytes(int32_t gap, const std::vector<Pair>& pairs) {
    std::string bytes = Le32(gap);
    for (const Pair& p : pairs) bytes += Le64(p.pair) + Le32(p.count);
    return bytes;
}

constexpr uint64_t top = uint64_t{1} << 62;  // a pair in the second quarter of the key space

}  // namespace

// The three counts 3, 4 and 10 lie at and above the minimum of 3, so three records are read but
// two are loaded.
TEST(PairsTable, KeepsPairsCountedAboveTheLoadMinimum) {
    TempDir dir;
    const std::string fn = WriteFile(dir.File("t.pairs"), PairsBytes(20, {{5, 3}, {9, 4}, {top, 10}}));
    // Starting at -1 shows that the loader really sets both values.
    int32_t gap = -1, fullLength = -1;
    int64_t read = 0, loaded = 0;
    auto pairs = LoadMerPairs(fn, 3, 25, gap, fullLength, read, loaded);
    ASSERT_TRUE(pairs);
    EXPECT_EQ(gap, 20);
    // The gap of 20 plus two halves of 16 bases.
    EXPECT_EQ(fullLength, 52);
    EXPECT_EQ(read, 3);
    EXPECT_EQ(loaded, 2);
    int32_t count = 0;
    EXPECT_FALSE(pairs->TryGetValue(5, count)) << "a count equal to the minimum is left out";
    EXPECT_TRUE(pairs->TryGetValue(9, count));
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(pairs->TryGetValue(top, count));
    EXPECT_EQ(count, 10);
}

// Four bytes are a complete file. It also uses k = 16, the smallest k the loader accepts, and the
// full length is then just the two halves.
TEST(PairsTable, GapOnlyGivesAnEmptyTable) {
    TempDir dir;
    int32_t gap, fullLength;
    int64_t read, loaded;
    auto empty = LoadMerPairs(WriteFile(dir.File("a.pairs"), Le32(0)), 2, 16, gap, fullLength, read, loaded);
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_EQ(fullLength, 32);
}

// A file cut inside a record (head -c of a pairs file) is refused, naming the file and the
// record the cut fell in, from a regular file or a pipe.
TEST(PairsTable, ACutRecordIsRefused) {
    TempDir dir;
    for (bool throughPipe : {false, true}) {
        SCOPED_TRACE(throughPipe ? "pipe" : "file");
        // Two whole records and five bytes of a third.
        const std::string bytes = PairsBytes(4, {{7, 9}, {8, 9}}) + "12345";
        std::string fn;
        std::thread writer;
        if (throughPipe) {
            fn = dir.File("cut.fifo");
            ASSERT_EQ(::mkfifo(fn.c_str(), 0600), 0);
            // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its
            // own thread while the loader reads on this one.
            writer = std::thread([fn, bytes] { std::ofstream(fn, std::ios::binary) << bytes; });
        } else {
            fn = WriteFile(dir.File("cut.pairs"), bytes);
        }
        // Non-zero at the start, so the zeros expected below can only come from the loader.
        int32_t gap = 7, fullLength = 7;
        int64_t read, loaded;
        try {
            LoadMerPairs(fn, 2, 16, gap, fullLength, read, loaded);
            ADD_FAILURE() << "accepted";
        } catch (const CommonCode::UserError& e) {
            EXPECT_EQ(std::string(e.what()), "pairs file " + fn + ": cut inside record 3 (a truncated pairs file)");
        }
        // A thread destroyed while still joinable ends the program, so it is joined before the
        // next pass.
        if (writer.joinable()) writer.join();
        EXPECT_EQ(gap, 0);
        EXPECT_EQ(fullLength, 0);
    }
}

TEST(PairsTable, AHugeGapNeverWrapsTheFullLength) {
    TempDir dir;
    int32_t gap, fullLength;
    int64_t read, loaded;
    // Adding 32 to this gap would pass the largest int32 by 27.
    LoadMerPairs(WriteFile(dir.File("t.pairs"), Le32(INT32_MAX - 5)), 2, 25, gap, fullLength, read, loaded);
    EXPECT_EQ(gap, INT32_MAX - 5);
    EXPECT_EQ(fullLength, INT32_MAX);
}

// Records straddling the refills of a small buffer, and partitions built in the background
// or on the loading thread, load the same table.
TEST(PairsTable, PartitionedTableLoadsEveryPartition) {
    TempDir dir;
    std::vector<Pair> records;
    // The index fills the top six bits, which spreads the keys over the whole key range in
    // ascending order. Counts start at 3, above the minimum of 2, so all 64 load.
    for (uint64_t i = 0; i < 64; i++) records.push_back({(i << 58) | 1, static_cast<int32_t>(i + 3)});
    const std::string fn = WriteFile(dir.File("t.pairs"), PairsBytes(10, records));
    // Buffers of 13 and 7 bytes do not divide into 12-byte records, so records are split across
    // refills.
    struct Case {
        size_t bufferSize;
        bool background;
    } cases[] = {{CommonCode::BinaryReader::defaultBufferSize, true}, {13, true}, {7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer " << c.bufferSize << ", background " << c.background);
        int32_t gap, fullLength;
        int64_t read, loaded;
        // The limit of 8 entries forces 64 records into partitions.
        auto pairs = LoadMerPairs(fn, 2, 16, gap, fullLength, read, loaded, 8, c.bufferSize, c.background);
        ASSERT_TRUE(pairs->partitioned);
        EXPECT_EQ(pairs->noParts, 16);
        EXPECT_EQ(loaded, 64);
        for (const Pair& p : records) {
            int32_t count = 0;
            EXPECT_TRUE(pairs->TryGetValue(p.pair, count));
            EXPECT_EQ(count, p.count);
        }
    }
}

TEST(PairsTable, BadFilesAreRefusedNamingTheFile) {
    struct Case {
        const char* what;
        std::string bytes;
        int32_t merSize;
        int64_t partitionLimit;
    };
    // Each case breaks one rule. In the unloaded case both counts are below the minimum, which
    // proves that the order is checked before filtering; the limit of 1 puts the descent across
    // partitions.
    const std::vector<Case> cases = {
        {"too short for its gap", "\x01\x00", 25, 1000},
        {"negative gap", PairsBytes(-1, {{1, 9}}), 25, 1000},
        {"k below a pair's half", PairsBytes(10, {{1, 9}}), 15, 1000},
        {"descending pairs", PairsBytes(10, {{9, 9}, {3, 9}}), 25, 1000},
        {"repeated pair", PairsBytes(10, {{9, 9}, {9, 9}}), 25, 1000},
        {"descending pairs across partitions", PairsBytes(10, {{top, 9}, {1, 9}, {2, 9}, {3, 9}}), 25, 1},
        {"descending pairs that are not loaded", PairsBytes(10, {{9, 1}, {3, 1}}), 25, 1000},
        {"negative count", PairsBytes(10, {{1, -4}}), 25, 1000},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string fn = WriteFile(dir.File("t.pairs"), c.bytes);
        // Also through a small buffer with partitions built on the loading thread, as fuzzed.
        for (bool small : {false, true}) {
            // Set afresh for each pass, so the zeros checked below come from this load and not
            // from the one before.
            int32_t gap = 7, fullLength = 7;
            int64_t read, loaded;
            try {
                LoadMerPairs(fn, 2, c.merSize, gap, fullLength, read, loaded, c.partitionLimit,
                             small ? 7 : CommonCode::BinaryReader::defaultBufferSize, !small);
                ADD_FAILURE() << c.what << ": accepted";
            } catch (const CommonCode::UserError& e) {
                EXPECT_NE(std::string(e.what()).find(fn), std::string::npos) << c.what << ": " << e.what();
                EXPECT_EQ(gap, 0) << c.what;
                EXPECT_EQ(fullLength, 0) << c.what;
            }
        }
    }
}

TEST(TraceFile, NamedFromTagKAndMinimumAndOpensWithTheRunsHeader) {
    EXPECT_EQ(TraceFileName("healed5", 25, 5), "healed5_trace_25_5.txt");
    TempDir dir;
    // Ends up as the directory prefix, since OpenTraceFile adds no separator of its own.
    const std::string outDir = dir.File("");
    {
        auto trace = OpenTraceFile(outDir, "t.txt", "\n", "norvane -m 5 x", 12, 345, 28);
        // Closed before the file is read back, so that the written lines are in it.
        trace->Close();
    }
    std::ifstream in(outDir + "t.txt");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "norvane -m 5 x");
    // Checks only the order of the figures, leaving the wording of the line free.
    EXPECT_LT(second.find("12"), second.find("345"));
    EXPECT_LT(second.find("345"), second.find("28"));
}

// Lookups condense a 25-mer and apply the mask, as the trap's entries were masked; bases 21 to 25
// therefore never decide a match.
TEST(LowComplexityTrap, HoldsEachPatternAndItsOneBaseSubstitutionsInTheirFirst20Bases) {
    using CommonCode::MerStrings::CondenseMer;
    // The upper 40 bits are kept, two for each of the first 20 bases.
    constexpr uint64_t mask = 0xFFFFFFFFFF000000ULL;
    std::unordered_set<uint64_t> trap;
    BuildLowComplexityTrap(25, trap, mask);
    // The patterns lie at least ten bases apart in their first 20, so no two share a variant:
    // each gives itself and 3 substitutions at each of the 20 kept positions.
    EXPECT_EQ(trap.size(), 10u * (1 + 20 * 3));
    // The pattern itself; the next one has a G at base 6, and its CGT at bases 22 to 24 is masked
    // away. The third adds a C at base 20, still inside the kept part, and so misses.
    EXPECT_TRUE(trap.count(CondenseMer("AAAAAAAAAAAAAAAAAAAAAAAAA") & mask));
    EXPECT_TRUE(trap.count(CondenseMer("AAAAAGAAAAAAAAAAAAAAACGTA") & mask)) << "one change in the kept bases";
    EXPECT_FALSE(trap.count(CondenseMer("AAAAAGAAAAAAAAAAAAACAAAAA") & mask)) << "two changes in the kept bases";
    // The repeat AC with a T in place of the A at base 19. The line after it is the same repeat
    // begun at C, which differs at every base and is not held.
    EXPECT_TRUE(trap.count(CondenseMer("ACACACACACACACACACTCACACA") & mask));
    EXPECT_FALSE(trap.count(CondenseMer("CACACACACACACACACACACACAC") & mask)) << "patterns are taken as they stand";

    std::unordered_set<uint64_t> shortTrap;
    BuildLowComplexityTrap(16, shortTrap, mask);
    // With k = 16 the mask cuts nothing off, so each pattern gives 1 + 48 entries, 490 in all.
    EXPECT_EQ(shortTrap.size(), 10u * (1 + 16 * 3)) << "substitutions only within the k-mer";
}
