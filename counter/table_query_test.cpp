#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>
#include <string>

#include "common/errors.h"
#include "common/mer_strings.h"
#include "common/test_files.h"
#include "counter/count_options.h"
#include "counter/count_run.h"

namespace NorvaneCount {
namespace {

namespace MS = CommonCode::MerStrings;

std::string RandomMer(std::mt19937_64& rng, int k) {
    std::string mer;
    for (int i = 0; i < k; i++) mer.push_back("ACGT"[rng() % 4]);
    return mer;
}

// More k-mers than one lookup batch holds, in both orientations and absent ones: every
// answer comes in the order asked with both strand counts; a bad k-mer stops the query
// after the answers of all k-mers before it.
TEST(TableQuery, ManyKmersAnsweredInOrderUpToABadOne) {
    constexpr int k = 11;
    CommonCode::Testing::TempDir dir;
    std::mt19937_64 rng(3);
    std::map<uint64_t, std::pair<int32_t, int32_t>> stored;  // canonical -> counts
    while (stored.size() < 2000) {
        uint64_t packed = 0;
        ASSERT_TRUE(MS::CondenseMer(RandomMer(rng, k), packed));
        packed = std::min(packed, MS::ReverseComplementPacked(packed, k));
        stored[packed] = {static_cast<int32_t>(1 + rng() % 50), static_cast<int32_t>(rng() % 50)};
    }
    std::string bytes;
    auto put = [&bytes](uint64_t v, int n) {
        for (int i = 0; i < n; i++) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(k, 4);
    for (const auto& [mer, counts] : stored) {
        put(mer, 8);
        put(static_cast<uint32_t>(counts.first), 4);
        put(static_cast<uint32_t>(counts.second), 4);
    }
    CountOptions o;
    o.queryTable = CommonCode::Testing::WriteFile(dir.File("q.kmers"), bytes);

    std::vector<std::string> lines;
    int64_t present = 0;
    for (int i = 0; i < 3000; i++) {
        std::string text = RandomMer(rng, k);
        if (i % 2 == 0) {  // a stored k-mer, in a random orientation
            auto it = stored.begin();
            std::advance(it, rng() % stored.size());
            text = MS::ExpandMer(rng() % 2 ? it->first : MS::ReverseComplementPacked(it->first, k), k);
        }
        uint64_t packed = 0;
        ASSERT_TRUE(MS::CondenseMer(text, packed));
        uint64_t reverse = MS::ReverseComplementPacked(packed, k);
        int32_t asWritten = 0, other = 0;
        if (auto it = stored.find(std::min(packed, reverse)); it != stored.end()) {
            asWritten = packed <= reverse ? it->second.first : it->second.second;
            other = packed <= reverse ? it->second.second : it->second.first;
            present++;
        }
        lines.push_back(text + '\t' + std::to_string(asWritten) + '\t' + std::to_string(other) + '\n');
        o.queryMers.push_back(text);
    }

    testing::internal::CaptureStdout();
    EXPECT_EQ(RunQuery(o), 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::string answers = out.substr(out.find('\n') + 1);  // after the loader's lines
    answers = answers.substr(answers.find('\n') + 1);
    std::string expected;
    for (const std::string& line : lines) expected += line;
    EXPECT_EQ(answers.substr(0, expected.size()), expected);
    EXPECT_NE(out.find("3000 k-mers looked up, " + std::to_string(present) + " present"), std::string::npos);

    o.queryMers.insert(o.queryMers.begin() + 1500, "ACGTN");
    testing::internal::CaptureStdout();
    EXPECT_THROW(RunQuery(o), CommonCode::UserError);
    out = testing::internal::GetCapturedStdout();
    std::string first1500;
    for (size_t i = 0; i < 1500; i++) first1500 += lines[i];
    EXPECT_NE(out.find(first1500), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 + 1500);
}

// A table the healer would refuse is refused here too, by the same loader: one cut inside a
// record (head -c of a count file) and one whose k-mer leaves unused low bits set. No answer
// is printed.
TEST(TableQuery, RefusesACutTableAndUnusedBitsNamingTheFile) {
    CommonCode::Testing::TempDir dir;
    std::string bytes;
    auto put = [&bytes](uint64_t v, int n) {
        for (int i = 0; i < n; i++) bytes.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(11, 4);
    for (uint64_t mer : {MS::CondenseMer("AAAAAAAAAAC"), MS::CondenseMer("AAAAAAAAAAG")}) {
        put(mer, 8);
        put(3, 4);
        put(1, 4);
    }
    std::string lowBits = bytes;
    lowBits[4 + 16] |= 1;  // the second record's lowest bit, unused for k = 11
    struct Case {
        const char* name;
        std::string bytes;
        std::string says;
    } cases[] = {
        {"cut.kmers", bytes.substr(0, bytes.size() / 2 + 7), ": cut inside record 2 (a truncated k-mer count file)"},
        {"low.kmers", lowBits, ": nonzero unused low bits in the k-mer of record 2 (k = 11 leaves the low 42 bits zero)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountOptions o;
        o.queryTable = CommonCode::Testing::WriteFile(dir.File(c.name), c.bytes);
        o.queryMers = {"AAAAAAAAAAC"};
        testing::internal::CaptureStdout();
        try {
            RunQuery(o);
            ADD_FAILURE() << "answered";
        } catch (const CommonCode::UserError& e) {
            EXPECT_EQ(std::string(e.what()), o.queryTable + c.says);
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("AAAAAAAAAAC\t"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace NorvaneCount
