// Accuracy of a read corrector against simulated reads of known truth.
//
//   accuracy_eval_bench --truth T.fa... --reads R.fq... --corrected C.fq... [--label NAME]
//   accuracy_eval_bench --self-test
//
// The truth files hold the error-free sequence of every read, the reads files the reads as given
// to the corrector, the corrected files what it wrote (FASTQ or FASTA, plain or gzip, any order,
// mates in one file or two). Reads are matched by the first word of their header. For each read
// the edit distance to the truth is taken before and after; the report gives the totals, split
// into substitutions, insertions, deletions and Ns, and a last tab-separated line starting with
// "row" for scripts: label, reads, errors before, errors after, removed %, reads worse,
// erroneous reads before, after, fixed, damaged, length changed, missing, unknown, duplicated.
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "bench/accuracy_tally.h"
#include "bench/fastx_file.h"

using namespace AccuracyBench;

namespace {

void PrintReport(const std::string& label, const AccuracyTotals& t) {
    const auto& b = t.errorsBefore;
    const auto& a = t.errorsAfter;
    std::printf("%s: %lld reads, %lld erroneous before, %lld after; %lld fixed, %lld made worse (%lld of them exact before)\n", label.c_str(),
                static_cast<long long>(t.reads), static_cast<long long>(t.erroneousBefore), static_cast<long long>(t.erroneousAfter),
                static_cast<long long>(t.fixed), static_cast<long long>(t.worse), static_cast<long long>(t.damaged));
    std::printf("  edit-distance errors before %lld, after %lld, removed %.2f%%\n", static_cast<long long>(b.Total()),
                static_cast<long long>(a.Total()), t.RemovedPercent());
    std::printf("  by kind (before -> after): substitutions %lld -> %lld, insertions %lld -> %lld, deletions %lld -> %lld, Ns %lld -> %lld\n",
                static_cast<long long>(b.substitutions), static_cast<long long>(a.substitutions), static_cast<long long>(b.insertions),
                static_cast<long long>(a.insertions), static_cast<long long>(b.deletions), static_cast<long long>(a.deletions),
                static_cast<long long>(b.ns), static_cast<long long>(a.ns));
    std::printf("  length changed %lld, missing from the output %lld (counted as unchanged), unknown names %lld, duplicated %lld\n",
                static_cast<long long>(t.lengthChanged), static_cast<long long>(t.missing), static_cast<long long>(t.unknown),
                static_cast<long long>(t.duplicated));
    std::printf("row\t%s\t%lld\t%lld\t%lld\t%.2f\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\n", label.c_str(),
                static_cast<long long>(t.reads), static_cast<long long>(b.Total()), static_cast<long long>(a.Total()), t.RemovedPercent(),
                static_cast<long long>(t.worse), static_cast<long long>(t.erroneousBefore), static_cast<long long>(t.erroneousAfter),
                static_cast<long long>(t.fixed), static_cast<long long>(t.damaged), static_cast<long long>(t.lengthChanged),
                static_cast<long long>(t.missing), static_cast<long long>(t.unknown), static_cast<long long>(t.duplicated));
}

// ---- self-test -------------------------------------------------------------------------------

int failures = 0;

void Expect(bool ok, const std::string& what) {
    if (!ok) {
        failures++;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

std::string Show(const EditCounts& c) {
    return "sub " + std::to_string(c.substitutions) + " ins " + std::to_string(c.insertions) + " del " + std::to_string(c.deletions) +
           " N " + std::to_string(c.ns);
}

int64_t FullLevenshtein(const std::string& a, const std::string& b) {
    std::vector<int64_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) prev[j] = static_cast<int64_t>(j);
    for (size_t i = 1; i <= a.size(); i++) {
        cur[0] = static_cast<int64_t>(i);
        for (size_t j = 1; j <= b.size(); j++)
            cur[j] = std::min({prev[j - 1] + (a[i - 1] != b[j - 1]), prev[j] + 1, cur[j - 1] + 1});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

void TestEditDistance() {
    struct Case {
        const char* read;
        const char* truth;
        EditCounts expected;
    };
    const Case cases[] = {
        {"ACGTACGT", "ACGTACGT", {}},
        {"", "", {}},
        {"ACGAACGT", "ACGTACGT", {1, 0, 0, 0}},
        {"ACGNACGA", "ACGTACGT", {1, 0, 0, 1}},
        {"ACGTTACGT", "ACGTACGT", {0, 1, 0, 0}},
        {"ACGACGT", "ACGTACGT", {0, 0, 1, 0}},
        {"", "ACGTA", {0, 0, 5, 0}},
        {"ACGTA", "", {0, 5, 0, 0}},
        // a deletion in a fixed-length read: the read runs one base further, costing two edits
        {"GATTCAGGCATTACGATC", "GATTACAGGCATTACGAT", {0, 1, 1, 0}},
        // trimmed read: the cut bases are deletions
        {"GATTACAGGCAT", "GATTACAGGCATTACGAT", {0, 0, 6, 0}},
    };
    EditDistance distance;
    for (const Case& c : cases) {
        const EditCounts got = distance.Compare(c.read, c.truth);
        Expect(got.substitutions == c.expected.substitutions && got.insertions == c.expected.insertions &&
                   got.deletions == c.expected.deletions && got.ns == c.expected.ns,
               std::string("edits of ") + c.read + " against " + c.truth + ": " + Show(got) + ", expected " + Show(c.expected));
    }

    // Random reads with many edits, so the band has to grow, against the full programme.
    std::mt19937_64 rng(7);
    for (int round = 0; round < 400; round++) {
        std::string truth(50 + rng() % 250, 'A');
        for (char& ch : truth) ch = "ACGT"[rng() % 4];
        std::string read = truth;
        const int edits = static_cast<int>(rng() % (round < 200 ? 6 : 80));
        for (int e = 0; e < edits; e++) {
            const size_t at = read.empty() ? 0 : rng() % read.size();
            switch (rng() % 4) {
                case 0: if (!read.empty()) read[at] = "ACGT"[rng() % 4]; break;
                case 1: read.insert(read.begin() + static_cast<long>(at), "ACGT"[rng() % 4]); break;
                case 2: if (!read.empty()) read.erase(at, 1); break;
                default: if (!read.empty()) read[at] = 'N';
            }
        }
        if (round % 10 == 0) read.resize(read.size() / 2);  // heavy trimming
        const EditCounts got = distance.Compare(read, truth);
        const int64_t want = FullLevenshtein(read, truth);
        Expect(got.Total() == want, "random case " + std::to_string(round) + ": distance " + std::to_string(got.Total()) + ", full programme " +
                                        std::to_string(want));
        Expect(got.insertions - got.deletions == static_cast<int64_t>(read.size()) - static_cast<int64_t>(truth.size()),
               "random case " + std::to_string(round) + ": insertions less deletions must be the length difference");
    }
}

void TestTally() {
    AccuracyTally tally;
    tally.AddTruth("r1/1", "ACGTACGTAC");
    tally.AddTruth("r1/2", "TTGCATTGCA");
    tally.AddTruth("r2/1", "GGGCCCAAAT");
    tally.AddTruth("r2/2", "CATCATCATC");
    tally.AddOriginal("r1/1", "ACGTACGTAC");  // exact
    tally.AddOriginal("r1/2", "TTGCAATGCA");  // one substitution
    tally.AddOriginal("r2/1", "GGGCNCAAAG");  // N and a substitution
    tally.AddOriginal("r2/2", "CATGATCATA");  // two substitutions
    // reordered, mates interleaved differently, one read missing, one unknown, one twice
    tally.AddCorrected("r2/1", "GGGCCCAAAT");  // fixed
    tally.AddCorrected("nobody", "ACGT");
    tally.AddCorrected("r1/1", "ACGTACCTAC");  // damaged
    tally.AddCorrected("r1/1", "ACGTACGTAC");  // second copy ignored
    tally.AddCorrected("r1/2", "TTGCATTG");    // substitution fixed, then trimmed by two
    const AccuracyTotals t = tally.Finish();   // r2/2 missing: stays at two errors
    Expect(t.reads == 4, "tally: reads");
    Expect(t.errorsBefore.Total() == 5 && t.errorsBefore.ns == 1 && t.errorsBefore.substitutions == 4, "tally: errors before " + Show(t.errorsBefore));
    Expect(t.errorsAfter.Total() == 5 && t.errorsAfter.substitutions == 3 && t.errorsAfter.deletions == 2,
           "tally: errors after " + Show(t.errorsAfter));
    Expect(t.erroneousBefore == 3 && t.erroneousAfter == 3, "tally: erroneous reads");
    Expect(t.fixed == 1 && t.worse == 2 && t.damaged == 1, "tally: fixed, worse, damaged");
    Expect(t.lengthChanged == 1 && t.missing == 1 && t.unknown == 1 && t.duplicated == 1, "tally: length changed, missing, unknown, duplicated");
    Expect(t.RemovedPercent() == 0.0, "tally: removed percent");

    AccuracyTally incomplete;
    incomplete.AddTruth("a", "ACGT");
    incomplete.AddTruth("b", "ACGT");
    incomplete.AddOriginal("a", "ACGT");
    bool threw = false;
    try {
        incomplete.Finish();
    } catch (const std::exception&) {
        threw = true;
    }
    Expect(threw, "tally: a truth read without its original read is refused");
}

int SelfTest() {
    TestEditDistance();
    TestTally();
    std::printf("self-test: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> truth, reads, corrected;
    std::string label = "corrected";
    std::vector<std::string>* list = nullptr;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--self-test") return SelfTest();
        if (arg == "--truth")
            list = &truth;
        else if (arg == "--reads")
            list = &reads;
        else if (arg == "--corrected")
            list = &corrected;
        else if (arg == "--label" && i + 1 < argc)
            label = argv[++i];
        else if (arg.rfind("--", 0) == 0 || list == nullptr) {
            std::fprintf(stderr, "accuracy_eval_bench: unknown argument %s\n", arg.c_str());
            return 2;
        } else
            list->push_back(arg);
    }
    if (truth.empty() || reads.empty() || corrected.empty()) {
        std::fprintf(stderr, "usage: accuracy_eval_bench --truth FILE... --reads FILE... --corrected FILE... [--label NAME] | --self-test\n");
        return 2;
    }
    try {
        AccuracyTally tally;
        std::string name, seq, qual;
        for (const std::string& path : truth) {
            FastxReader in(path);
            while (in.Next(name, seq, qual)) tally.AddTruth(name, seq);
        }
        for (const std::string& path : reads) {
            FastxReader in(path);
            while (in.Next(name, seq, qual)) tally.AddOriginal(name, seq);
        }
        for (const std::string& path : corrected) {
            FastxReader in(path);
            while (in.Next(name, seq, qual)) tally.AddCorrected(name, seq);
        }
        PrintReport(label, tally.Finish());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "accuracy_eval_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
