// Accuracy of a read corrector against simulated reads of known truth.
//
//   accuracy_eval_bench --truth T.fa... --reads R.fq... --corrected C.fq... [--label NAME] [--details FILE]
//                       [--sites FILE]
//   accuracy_eval_bench --self-test
//
// The truth files hold the error-free sequence of every read, the reads files the reads as given
// to the corrector, the corrected files what it wrote (FASTQ or FASTA, plain or gzip, any order,
// mates in one file or two). Reads are matched by the first word of their header. For each read
// the edit distance to the truth is taken before and after; the report gives the totals, split
// into substitutions, insertions, deletions and Ns, and a last tab-separated line starting with
// "row" for scripts: label, reads, errors before, errors after, removed %, reads worse,
// erroneous reads before, after, fixed, damaged, length changed, missing, unknown, duplicated,
// improved, then substitutions, insertions, deletions and Ns each before and after. The reads
// still off their truth are sorted by kind (see LeftKind): a line "kinds", label, then reads and
// errors of each kind in that order.
// --details FILE writes every corrected read still off its truth, one tab-separated line each:
// name, edits before and after as sub/ins/del/N, truth, original, corrected, kind.
// --sites FILE (tab-separated: read name, 0-based offset from the 5' end of its truth, allele)
// scores variant sites: the share of (read, site) pairs whose read carries the allele there before
// and after, on a line "sites": label, pairs, carried before, after, kept %.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/accuracy/accuracy_tally.h"
#include "bench/tools/fastx_file.h"

using namespace AccuracyBench;

namespace {

void PrintReport(const std::string& label, const AccuracyTotals& t) {
    const auto& b = t.errorsBefore;
    const auto& a = t.errorsAfter;
    std::printf("%s: %lld reads, %lld erroneous before, %lld after; %lld improved, %lld of them fixed; %lld made worse (%lld of them exact before)\n",
                label.c_str(), static_cast<long long>(t.reads), static_cast<long long>(t.erroneousBefore), static_cast<long long>(t.erroneousAfter),
                static_cast<long long>(t.improved), static_cast<long long>(t.fixed), static_cast<long long>(t.worse), static_cast<long long>(t.damaged));
    std::printf("  edit-distance errors before %lld, after %lld, removed %.2f%%\n", static_cast<long long>(b.Total()),
                static_cast<long long>(a.Total()), t.RemovedPercent());
    std::printf("  by kind (before -> after): substitutions %lld -> %lld, insertions %lld -> %lld, deletions %lld -> %lld, Ns %lld -> %lld\n",
                static_cast<long long>(b.substitutions), static_cast<long long>(a.substitutions), static_cast<long long>(b.insertions),
                static_cast<long long>(a.insertions), static_cast<long long>(b.deletions), static_cast<long long>(a.deletions),
                static_cast<long long>(b.ns), static_cast<long long>(a.ns));
    std::printf("  length changed %lld, missing from the output %lld (counted as unchanged), unknown names %lld, duplicated %lld\n",
                static_cast<long long>(t.lengthChanged), static_cast<long long>(t.missing), static_cast<long long>(t.unknown),
                static_cast<long long>(t.duplicated));
    std::printf("row\t%s\t%lld\t%lld\t%lld\t%.2f\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld", label.c_str(),
                static_cast<long long>(t.reads), static_cast<long long>(b.Total()), static_cast<long long>(a.Total()), t.RemovedPercent(),
                static_cast<long long>(t.worse), static_cast<long long>(t.erroneousBefore), static_cast<long long>(t.erroneousAfter),
                static_cast<long long>(t.fixed), static_cast<long long>(t.damaged), static_cast<long long>(t.lengthChanged),
                static_cast<long long>(t.missing), static_cast<long long>(t.unknown), static_cast<long long>(t.duplicated));
    std::printf("\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\t%lld\n", static_cast<long long>(t.improved),
                static_cast<long long>(b.substitutions), static_cast<long long>(a.substitutions), static_cast<long long>(b.insertions),
                static_cast<long long>(a.insertions), static_cast<long long>(b.deletions), static_cast<long long>(a.deletions),
                static_cast<long long>(b.ns), static_cast<long long>(a.ns));
}

void PrintKinds(const std::string& label, const AccuracyTotals& t) {
    std::string text, row = "kinds\t" + label;
    for (int k = 0; k < kLeftKinds; k++) {
        text += std::string(k == 0 ? "" : ", ") + LeftKindName(k) + " " + std::to_string(t.leftReads[k]) + "/" + std::to_string(t.leftErrors[k]);
        row += "\t" + std::to_string(t.leftReads[k]) + "\t" + std::to_string(t.leftErrors[k]);
    }
    std::printf("  left by kind (reads/errors): %s\n%s\n", text.c_str(), row.c_str());
}

void PrintSites(const std::string& label, const AccuracyTotals& t) {
    const double before = t.sites == 0 ? 0.0 : 100.0 * static_cast<double>(t.sitesKeptBefore) / static_cast<double>(t.sites);
    std::printf("  variant sites: %lld (read, site) pairs, allele carried by %lld before (%.2f%%), %lld after (%.2f%% kept)\n",
                static_cast<long long>(t.sites), static_cast<long long>(t.sitesKeptBefore), before, static_cast<long long>(t.sitesKept),
                t.SitesKeptPercent());
    std::printf("sites\t%s\t%lld\t%lld\t%lld\t%.2f\n", label.c_str(), static_cast<long long>(t.sites), static_cast<long long>(t.sitesKeptBefore),
                static_cast<long long>(t.sitesKept), t.SitesKeptPercent());
}

// Variant sites, one "name<TAB>offset<TAB>allele" a line.
void LoadSites(const std::string& path, AccuracyTally& tally) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        number++;
        const size_t tab1 = line.find('\t'), tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos || tab2 + 2 != line.size() || tab2 == tab1 + 1 ||
            line.find_first_not_of("0123456789", tab1 + 1) != tab2)
            throw std::runtime_error(path + ":" + std::to_string(number) + ": not name, offset, allele");
        tally.AddSite(std::string_view(line).substr(0, tab1), static_cast<uint32_t>(std::stoul(line.substr(tab1 + 1, tab2 - tab1 - 1))),
                      line[tab2 + 1]);
    }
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

    // Where the path puts the first indel among equal choices, as edlib's does (so that the kinds
    // of reads left wrong agree with its figures): an indel in a run goes to the run's 3' end.
    struct PathCase {
        const char* read;
        const char* truth;
        int firstIndel;
    };
    const PathCase paths[] = {
        {"AAAT", "AAT", 2}, {"AAT", "AAAT", 2}, {"CAAATCTG", "AAATCTGT", 0}, {"AC", "CA", 0},
        {"AXA", "ABBA", 2}, {"ACGTACGT", "ACGAACGT", -1}, {"GACCCCCCTA", "GACCCCCTAG", 7},
    };
    EditPath path;
    for (const PathCase& c : paths) {
        distance.Compare(c.read, c.truth, &path);
        Expect(path.firstIndel == c.firstIndel, std::string("first indel of ") + c.read + " against " + c.truth + ": " +
                                                    std::to_string(path.firstIndel) + ", expected " + std::to_string(c.firstIndel));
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
    Expect(t.fixed == 1 && t.improved == 1 && t.worse == 2 && t.damaged == 1, "tally: fixed, improved, worse, damaged");
    Expect(t.lengthChanged == 1 && t.missing == 1 && t.unknown == 1 && t.duplicated == 1, "tally: length changed, missing, unknown, duplicated");
    Expect(t.RemovedPercent() == 0.0, "tally: removed percent");

    // Details: only reads still off their truth, with their original sequence beside.
    std::FILE* file = std::tmpfile();
    Expect(file != nullptr, "tally: a temporary file for details");
    if (file != nullptr) {
        AccuracyTally detailed;
        detailed.WriteDetailsTo(file);
        detailed.AddTruth("a", "ACGTAC");
        detailed.AddTruth("b", "TTTTGG");
        detailed.AddOriginal("a", "ACCTAC");
        detailed.AddOriginal("b", "TTTGG");
        detailed.AddCorrected("a", "ACGTAC");  // fixed: not listed
        detailed.AddCorrected("b", "TTTGGA");  // still off
        detailed.Finish();
        std::rewind(file);
        std::string written;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, file) != nullptr) written += buffer;
        std::fclose(file);
        Expect(written == "b\t0/0/1/0\t2/0/0/0\tTTTTGG\tTTTGG\tTTTGGA\tstart-shift indel\n", "tally: details written as " + written);
    }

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

// What is left after correction, by kind, and the variant sites kept, on one table of reads.
void TestKindsAndSites() {
    const std::string truth = "GATTACAGGCATTACGATCCTGAAGT";
    struct Case {
        const char* original;
        const char* corrected;
        int kind;  // kLeftKinds for a read that comes back exact
        int siteAt;  // offset in the truth of a site that carries truth's base there, -1 for none
        bool keptBefore, keptAfter;
    };
    const Case cases[] = {
        // a substitution fixed; its site kept
        {"GATTACAGGCATAACGATCCTGAAGT", "GATTACAGGCATTACGATCCTGAAGT", kLeftKinds, 5, true, true},
        // a substitution missed
        {"GATTACAGGCATAACGATCCTGAAGT", "GATTACAGGCATAACGATCCTGAAGT", kLeftSubstitutions, -1, false, false},
        // a wrong first base kept and a base restored behind it: shifted by one, the last base cut
        {"CATTACAGGCATTACGATCCTGAAGT", "CGATTACAGGCATTACGATCCTGAAG", kLeftStartShiftSubs, 10, true, true},
        // a substitution healed into a base restored and one removed further on
        {"GATTACAGGCATTACGAACCTGAAGT", "GATTACAGGCATTTACGACCTGAAGT", kLeftSegmentShift, -1, false, false},
        // a lost second base left as it was (ART lays the next genome base at the read's end)
        {"GTTACAGGCATTACGATCCTGAAGTC", "GTTACAGGCATTACGATCCTGAAGTC", kLeftStartShiftIndel, -1, false, false},
        // a lost base in the middle left as it was
        {"GATTACAGGCATTAGATCCTGAAGTC", "GATTACAGGCATTAGATCCTGAAGTC", kLeftIndel, -1, false, false},
        // the site's base "healed" to another allele, and cut from an exact read
        {"GATTACAGGCATTACGATCCTGAAGT", "GATTACAGGCATGACGATCCTGAAGT", kLeftSubstitutions, 12, true, false},
        {"GATTACAGGCATTACGATCCTGAAGT", "GATTACAGGCATTCGATCCTGAAGT", kLeftSegmentShift, 13, true, false},
    };
    AccuracyTally tally;
    int expected[kLeftKinds] = {};
    int64_t sites = 0, keptBefore = 0, kept = 0;
    for (size_t i = 0; i < std::size(cases); i++) tally.AddTruth("r" + std::to_string(i), truth);
    for (size_t i = 0; i < std::size(cases); i++)
        if (cases[i].siteAt >= 0) {
            tally.AddSite("r" + std::to_string(i), static_cast<uint32_t>(cases[i].siteAt), truth[static_cast<size_t>(cases[i].siteAt)]);
            sites++;
            keptBefore += cases[i].keptBefore;
            kept += cases[i].keptAfter;
        }
    for (size_t i = 0; i < std::size(cases); i++) tally.AddOriginal("r" + std::to_string(i), cases[i].original);
    for (size_t i = 0; i < std::size(cases); i++) {
        tally.AddCorrected("r" + std::to_string(i), cases[i].corrected);
        if (cases[i].kind < kLeftKinds) expected[cases[i].kind]++;
    }
    const AccuracyTotals t = tally.Finish();
    for (int k = 0; k < kLeftKinds; k++)
        Expect(t.leftReads[k] == expected[k], std::string("kinds: ") + LeftKindName(k) + " " + std::to_string(t.leftReads[k]) + " reads, expected " +
                                                  std::to_string(expected[k]));
    Expect(t.leftErrors[kLeftStartShiftSubs] == 2, "kinds: a shifted read costs two errors, not " + std::to_string(t.leftErrors[kLeftStartShiftSubs]));
    Expect(t.sites == sites && t.sitesKeptBefore == keptBefore && t.sitesKept == kept,
           "sites: " + std::to_string(t.sites) + " pairs, " + std::to_string(t.sitesKeptBefore) + " before, " + std::to_string(t.sitesKept) +
               " after; expected " + std::to_string(sites) + ", " + std::to_string(keptBefore) + ", " + std::to_string(kept));

    // A read that never comes back keeps the allele it had.
    AccuracyTally missing;
    missing.AddTruth("m", truth);
    missing.AddSite("m", 3, truth[3]);
    missing.AddOriginal("m", truth);
    const AccuracyTotals m = missing.Finish();
    Expect(m.sites == 1 && m.sitesKeptBefore == 1 && m.sitesKept == 1, "sites: a missing read keeps its allele");
}

int SelfTest() {
    TestEditDistance();
    TestTally();
    TestKindsAndSites();
    std::printf("self-test: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> truth, reads, corrected;
    std::string label = "corrected";
    std::string detailsPath, sitesPath;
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
        else if (arg == "--details" && i + 1 < argc)
            detailsPath = argv[++i];
        else if (arg == "--sites" && i + 1 < argc)
            sitesPath = argv[++i];
        else if (arg.rfind("--", 0) == 0 || list == nullptr) {
            std::fprintf(stderr, "accuracy_eval_bench: unknown argument %s\n", arg.c_str());
            return 2;
        } else
            list->push_back(arg);
    }
    if (truth.empty() || reads.empty() || corrected.empty()) {
        std::fprintf(stderr, "usage: accuracy_eval_bench --truth FILE... --reads FILE... --corrected FILE... [--label NAME] [--details FILE] [--sites FILE] | --self-test\n");
        return 2;
    }
    try {
        AccuracyTally tally;
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> details(nullptr, std::fclose);
        if (!detailsPath.empty()) {
            details.reset(std::fopen(detailsPath.c_str(), "w"));
            if (!details) throw std::runtime_error("cannot write " + detailsPath);
            tally.WriteDetailsTo(details.get());
        }
        std::string name, seq, qual;
        for (const std::string& path : truth) {
            FastxReader in(path);
            while (in.Next(name, seq, qual)) tally.AddTruth(name, seq);
        }
        if (!sitesPath.empty()) LoadSites(sitesPath, tally);
        for (const std::string& path : reads) {
            FastxReader in(path);
            while (in.Next(name, seq, qual)) tally.AddOriginal(name, seq);
        }
        for (const std::string& path : corrected) {
            FastxReader in(path);
            while (in.Next(name, seq, qual)) tally.AddCorrected(name, seq);
        }
        const AccuracyTotals totals = tally.Finish();
        if (details && (std::fflush(details.get()) != 0 || std::ferror(details.get()))) throw std::runtime_error("cannot write " + detailsPath);
        PrintReport(label, totals);
        PrintKinds(label, totals);
        if (!sitesPath.empty()) PrintSites(label, totals);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "accuracy_eval_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
