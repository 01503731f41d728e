// A read with one error near either end must come out as its true bases: same length, same
// start, no shift. Errors at the ends are where a restored or removed base can look as good as
// a substitution, because the genome goes on beyond the read.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/mer_strings.h"
#include "healer/healing/read_driver.h"
#include "healer/healing/read_healing_test_support.h"
#include "healer/settings.h"

namespace Norvane::Testing {
namespace {

using namespace Norvane::Program;

constexpr int32_t k = 25;
constexpr int32_t readLength = 120;
constexpr int32_t midError = 60;

enum class Error { wrongBase, lostBase, extraBase };

// Where the error sits and what else the read holds.
enum class Layout {
    start,        // pos bases from the 5' end: the forward pass meets it in the first k-mer
    startLater,   // the same and a wrong base at midError, so that the start's fix has a next fix
    startCrowded, // the same and four wrong bases further on, more than one branch may repair:
                  // every candidate's walk ends where its repairs run out
    startHidden,  // the same and an N a few bases further into the first k-mer: no one change
                  // mends that k-mer, so the forward pass only fills the N and the reverse pass,
                  // walking back from the first trustworthy k-mer, heals the start
    startLastWrong, // the same and a wrong last base, which a base restored near the start would
                  // push past the read's end, out of sight, and cut off
    end,          // pos bases from the 3' end, the mirror image, met by the forward pass
};

struct Case {
    Error error;
    int32_t pos;
    Layout layout;
    // A lost or extra base near the start whose read is also the genome one base later or
    // earlier with two wrong bases; without it at least three are needed.
    bool twoSubstitutionRival = false;
};

std::string Describe(const Case& c, bool reverseStrand) {
    static const char* errors[] = {"wrong base", "lost base", "extra base"};
    static const char* layouts[] = {"from the start", "from the start, later fix",
                                    "from the start, four later fixes", "from the start, N behind",
                                    "from the start, wrong last base", "from the end"};
    return std::string(errors[static_cast<int>(c.error)]) + " " + std::to_string(c.pos) + " " +
           layouts[static_cast<int>(c.layout)] + (c.twoSubstitutionRival ? ", two-substitution rival" : "") +
           (reverseStrand ? ", reverse strand" : ", forward strand");
}

char BaseOtherThanAll(char a, char b, char c) {
    for (char x : {'A', 'C', 'G', 'T'})
        if (x != a && x != b && x != c) return x;
    return 'N';
}

// A read cut from one strand of the genome, and what healing it must give.
struct Fixture {
    std::string healed;
    std::string read;
};

// Bases of the read's first k-mer that differ from strand at start.
int32_t Mismatches(const std::string& read, const std::string& strand, int32_t start) {
    int32_t n = 0;
    for (int32_t i = 0; i < k; i++) n += read[i] != strand[start + i];
    return n;
}

// Plants the error of c in the readLength bases of strand at s; false when s does not suit it.
// A wrong base equals the genome base just beyond its end of the read, and the read's bases in
// between equal it too: truth AAATC.. with C before it becomes CAATC.., which reads as well as
// the genome one base earlier with a base lost. A lost base differs from both neighbours, so it
// can only be put back where it was. A lost second base always reads as the genome one base
// later with a wrong first base, and a lost third base as that with two.
bool Plant(const Case& c, const std::string& strand, int32_t s, Fixture& f) {
    if (s < 1 || s + readLength + 1 > static_cast<int32_t>(strand.size())) return false;
    const std::string truth = strand.substr(s, readLength);
    std::string read = truth;
    const bool atEnd = c.layout == Layout::end;
    switch (c.error) {
        case Error::wrongBase: {
            const int32_t p = atEnd ? readLength - 1 - c.pos : c.pos;
            const char x = atEnd ? strand[s + readLength] : strand[s - 1];
            if (truth[p] == x) return false;
            for (int32_t i = 1; i <= c.pos; i++)
                if (truth[atEnd ? p + i : p - i] != x) return false;
            read[p] = x;
            break;
        }
        case Error::lostBase: {
            const int32_t p = atEnd ? readLength - 1 - c.pos : c.pos;
            const char next = p + 1 < readLength ? truth[p + 1] : strand[s + readLength];
            if (truth[p] == truth[p - 1] || truth[p] == next) return false;
            read.erase(p, 1);
            read += strand[s + readLength];  // the sequencer reads on to a fixed length
            break;
        }
        case Error::extraBase: {
            const int32_t p = atEnd ? readLength - 1 - c.pos : c.pos;
            read.insert(p, 1, BaseOtherThan(truth[p - 1], truth[p]));
            read.resize(readLength);
            break;
        }
    }
    if (c.error != Error::wrongBase && !atEnd && !(c.error == Error::lostBase && c.pos == 1)) {
        const int32_t rival = std::min(Mismatches(read, strand, s - 1), Mismatches(read, strand, s + 1));
        if (c.twoSubstitutionRival ? rival != 2 : rival < 3) return false;
    }
    if (c.layout == Layout::startLater) {
        const int32_t p = midError;
        if (truth[p] == truth[p - 1] || truth[p] == truth[p + 1]) return false;
        read[p] = BaseOtherThanAll(truth[p - 1], truth[p], truth[p + 1]);
    }
    if (c.layout == Layout::startCrowded) {
        for (int32_t p : {40, 55, 70, 85}) {
            if (truth[p] == truth[p - 1] || truth[p] == truth[p + 1]) return false;
            read[p] = BaseOtherThanAll(truth[p - 1], truth[p], truth[p + 1]);
        }
    }
    if (c.layout == Layout::startHidden) read[std::min(c.pos + 4, 23)] = 'N';
    if (c.layout == Layout::startLastWrong) read[readLength - 1] = OtherBase(truth[readLength - 1]);
    // A read that lost its second base reads exactly as the genome one base later with a wrong
    // first base. Nothing in the table tells the two apart, and substitutions are the far
    // commoner error, so that reading is the one to keep: the genome, at the read's length.
    const bool readsAsLater = c.error == Error::lostBase && c.pos == 1 && !atEnd;
    f = {readsAsLater ? strand.substr(s + 1, readLength) : truth, read};
    // A base lost from the start, met by the reverse pass, that reads as well as a base gained
    // there with the read two bases on: one change either way, so neither is believed, and the
    // substitutions between them read the genome one base on (one base off either, not two).
    if (c.error == Error::lostBase && c.layout == Layout::startHidden && !readsAsLater)
        for (int32_t q = 0; q <= c.pos; q++) {
            const std::string removed = std::string(read).erase(q, 1);
            bool same = true;
            for (int32_t i = 0; i < k; i++) same &= removed[i] == 'N' || removed[i] == strand[s + 2 + i];
            if (same) f.healed = strand.substr(s + 1, readLength);
        }
    return true;
}

// How a healed read that is not its truth (strand at s) came out, for the failure message.
std::string HowItDiffers(const std::string& healed, const std::string& strand, int32_t s) {
    if (healed == strand.substr(s, readLength)) return "as the truth";
    if (healed == strand.substr(s - 1, readLength)) return "shifted: starts one base early";
    if (healed == strand.substr(s + 1, readLength)) return "shifted: starts one base late";
    if (healed.size() != static_cast<size_t>(readLength)) return "length " + std::to_string(healed.size());
    std::string diffs = "differs at";
    for (int32_t i = 0; i < readLength; i++)
        if (healed[i] != strand[s + i]) diffs.append(" ").append(std::to_string(i));
    return diffs;
}

// A genome with each k-mer seen 10 to 20 times on each strand (counts drawn with rngSeed),
// k 25. No 25-mer occurs twice, on either strand, so every read has one true placement.
class UniqueGenomeTest : public TablesTest {
protected:
    void InstallGenome(uint32_t rngSeed) {
        std::mt19937 rng(rngSeed);
        std::vector<TextMer> mers;
        std::map<uint64_t, int> placements;
        for (size_t i = 0; i + k <= genome.size(); i++) {
            const std::string text = genome.substr(i, k);
            const uint64_t mer = Pack(text);
            placements[std::min(mer, CommonCode::MerStrings::ReverseComplementPacked(mer, k))]++;
            mers.push_back({text, static_cast<int32_t>(10 + rng() % 11), static_cast<int32_t>(10 + rng() % 11)});
        }
        ASSERT_EQ(placements.size(), mers.size());
        settings.minReps = 2;
        settings.averageDepth = 30;
        InstallGenomeMers(settings, k, genome, 15, 15, mers);
    }

    std::string genome;
};

// A 6000-base random genome.
class ShiftedReadsTest : public UniqueGenomeTest {
protected:
    void SetUp() override {
        genome = RandomGenome(6000, 16);
        InstallGenome(17);
    }
};

TEST_F(ShiftedReadsTest, ErrorNearEitherEndIsHealedInPlace) {
    const Case cases[] = {
        {Error::wrongBase, 0, Layout::start},       {Error::wrongBase, 1, Layout::start},
        {Error::wrongBase, 2, Layout::start},       {Error::wrongBase, 3, Layout::start},
        {Error::wrongBase, 0, Layout::startLater},  {Error::wrongBase, 1, Layout::startLater},
        {Error::wrongBase, 2, Layout::startLater},  {Error::wrongBase, 3, Layout::startLater},
        {Error::wrongBase, 0, Layout::startCrowded}, {Error::wrongBase, 1, Layout::startCrowded},
        {Error::wrongBase, 2, Layout::startCrowded}, {Error::wrongBase, 3, Layout::startCrowded},
        {Error::wrongBase, 0, Layout::startHidden}, {Error::wrongBase, 1, Layout::startHidden},
        {Error::wrongBase, 2, Layout::startHidden}, {Error::wrongBase, 3, Layout::startHidden},
        {Error::wrongBase, 0, Layout::startLastWrong}, {Error::wrongBase, 1, Layout::startLastWrong},
        {Error::wrongBase, 2, Layout::startLastWrong}, {Error::wrongBase, 3, Layout::startLastWrong},
        {Error::wrongBase, 0, Layout::end},         {Error::wrongBase, 1, Layout::end},
        {Error::wrongBase, 2, Layout::end},         {Error::wrongBase, 3, Layout::end},

        {Error::lostBase, 1, Layout::start},        {Error::lostBase, 2, Layout::start, true},
        {Error::lostBase, 5, Layout::start},        {Error::lostBase, 20, Layout::start},
        {Error::lostBase, 2, Layout::startLater, true}, {Error::lostBase, 20, Layout::startLater},
        {Error::lostBase, 5, Layout::startCrowded},
        {Error::lostBase, 1, Layout::startHidden},  {Error::lostBase, 2, Layout::startHidden, true},
        {Error::lostBase, 5, Layout::startHidden},  {Error::lostBase, 20, Layout::startHidden},
        {Error::lostBase, 1, Layout::end},          {Error::lostBase, 2, Layout::end},
        {Error::lostBase, 5, Layout::end},          {Error::lostBase, 20, Layout::end},

        {Error::extraBase, 2, Layout::start},       {Error::extraBase, 3, Layout::start},
        {Error::extraBase, 4, Layout::start},       {Error::extraBase, 5, Layout::start},
        {Error::extraBase, 2, Layout::start, true}, {Error::extraBase, 3, Layout::start, true},
        {Error::extraBase, 2, Layout::startLater},  {Error::extraBase, 5, Layout::startLater},
        {Error::extraBase, 3, Layout::startCrowded},
        {Error::extraBase, 2, Layout::startHidden}, {Error::extraBase, 3, Layout::startHidden},
        {Error::extraBase, 4, Layout::startHidden}, {Error::extraBase, 5, Layout::startHidden},
        {Error::extraBase, 2, Layout::end},         {Error::extraBase, 3, Layout::end},
        {Error::extraBase, 4, Layout::end},         {Error::extraBase, 5, Layout::end},
    };
    const std::string strands[] = {genome, CommonCode::MerStrings::ReverseComplement(genome)};
    int32_t caseNumber = 0;
    for (const Case& c : cases) {
        for (int strand = 0; strand < 2; strand++) {
            SCOPED_TRACE(Describe(c, strand == 1));
            // Each case reads from a place of its own, the first from there that suits it.
            Fixture f;
            int32_t s = 50 + (caseNumber++ * 337) % 5000;
            while (s < 5800 && !Plant(c, strands[strand], s, f)) s++;
            ASSERT_LT(s, 5800) << "no place in the genome suits the case";

            healingStats stats;
            const HealedRead r = HealOneRead(settings, f.read, std::string(f.read.size(), 30), stats);
            EXPECT_EQ(r.read, f.healed) << "read   " << f.read << "\n" << HowItDiffers(r.read, strands[strand], s);
            EXPECT_TRUE(r.changed);
            EXPECT_FALSE(r.hasProblem || r.abandoned);
            // The reverse pass heals the start only when the forward pass could not.
            EXPECT_EQ(stats.healedReads, 1);
            EXPECT_EQ(stats.RCHealedReads, c.layout == Layout::startHidden ? 1 : 0);
            EXPECT_EQ(stats.fwdHealedReads, 0);
        }
    }
}


// A genome of random bases with a run of one base every 300 bases, of 3 to 8 bases in turn.
class RunsTest : public UniqueGenomeTest {
protected:
    void SetUp() override {
        genome = RandomGenome(8000, 23);
        for (int32_t i = 0; 300 * (i + 1) + 10 < static_cast<int32_t>(genome.size()); i++) {
            const int32_t at = 300 * (i + 1), length = 3 + i % 6;
            const char base = "ACGT"[i % 4];
            for (int32_t j = 0; j < length; j++) genome[at + j] = base;
            // Runs end where they are meant to: the flanks are other bases.
            if (genome[at - 1] == base) genome[at - 1] = OtherBase(base);
            if (genome[at + length] == base) genome[at + length] = OtherBase(base);
            runs.push_back({at, length});
        }
        InstallGenome(29);
    }

    struct Run {
        int32_t at, length;
    };
    std::vector<Run> runs;
};

// A wrong base first in, inside, last in or just beside a run of one base, or away from any run,
// in the middle of the read or within its last k-mer, comes out substituted: a removed base
// would leave the run one base short and the rest of the read shifted, extended at its 3' end.
TEST_F(RunsTest, WrongBaseInOrBesideARunIsSubstitutedInPlace) {
    enum class Where { first, inside, last, before, after, away };
    static const char* names[] = {"first in the run", "inside the run", "last in the run", "just before the run",
                                  "just after the run", "away from runs"};
    const std::string strands[] = {genome, CommonCode::MerStrings::ReverseComplement(genome)};
    const int32_t genomeLength = static_cast<int32_t>(genome.size());
    for (int strand = 0; strand < 2; strand++) {
        for (const Run& forwardRun : runs) {
            // The run as it stands on this strand.
            const int32_t at = strand == 0 ? forwardRun.at : genomeLength - forwardRun.at - forwardRun.length;
            const int32_t length = forwardRun.length;
            for (Where where : {Where::first, Where::inside, Where::last, Where::before, Where::after, Where::away}) {
                // In the middle of the read, and ending 3 bases before its 3' end.
                for (int32_t runInRead : {60, readLength - 3 - length}) {
                    SCOPED_TRACE(std::string(names[static_cast<int>(where)]) + ", run of " + std::to_string(length) +
                                 " at " + std::to_string(runInRead) + (strand == 1 ? ", reverse" : ", forward") +
                                 " strand");
                    const int32_t s = at - runInRead;
                    const std::string truth = strands[strand].substr(s, readLength);
                    int32_t p = runInRead;
                    switch (where) {
                        case Where::first: break;
                        case Where::inside: p += length / 2; break;
                        case Where::last: p += length - 1; break;
                        case Where::before: p -= 1; break;
                        case Where::after: p += length; break;
                        case Where::away: p = LoneBaseNear(truth, runInRead > 60 ? 40 : 90); break;
                    }
                    std::string read = truth;
                    read[p] = BaseOtherThanAll(truth[p - 1], truth[p], truth[p + 1]);
                    healingStats stats;
                    const HealedRead r = HealOneRead(settings, read, std::string(read.size(), 30), stats);
                    EXPECT_EQ(r.read, truth) << "read   " << read << "\n" << HowItDiffers(r.read, strands[strand], s);
                    EXPECT_EQ(stats.healedReads, 1);
                }
            }
        }
    }
}

}  // namespace
}  // namespace Norvane::Testing
