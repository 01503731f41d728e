// Illumina-like read simulator with known truth, for measuring read correctors.
//
//   read_sim_bench -o PREFIX [--genome FASTA | --genome-size BASES] [--length L] [--coverage C]
//                  [--single] [--fragment-mean M] [--fragment-sd S] [--error-rate E]
//                  [--indel-share F] [--homopolymer H] [--n-rate R] [--repeats N]
//                  [--repeat-length R] [--repeat-divergence D] [--seed S] [--gzip]
//                  [--write-genome FASTA]
//
// The genome is random (default 5 Mbp, with N repeat copies of R bases each, D of their bases
// changed) or read from a FASTA file (records joined, other letters than ACGT drawn at random).
// Paired reads (the default) come from the two ends of a fragment of normally distributed length,
// the second mate reverse-complemented as Illumina gives it; either strand is drawn at random.
// Errors: a per-base rate E that rises toward the 3' end (0.4 E at the first base, 2.2 E at the
// last, E on average), of which a share F are insertions and deletions (half each) and the rest
// substitutions; with H > 0 a homopolymer run of n bases also gains or loses one base with
// probability min(0.5, H n); R is the rate of N bases. Qualities (Phred+33) are high and falling
// toward the 3' end on right bases, low on wrong ones, 2 on Ns.
//
// Writes PREFIX_1.fq and PREFIX_2.fq (PREFIX.fq with --single; .gz with --gzip) and beside each
// PREFIX_1.truth.fa etc.: the error-free read for every record in the same order and with the
// same name. A read with an indel still has L bases; its truth is the L genome bases from where
// it starts, which is what a perfect corrector gives back. Same seed, same output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/tools/edit_distance.h"
#include "bench/tools/fastx_file.h"

using namespace AccuracyBench;

namespace {

struct Options {
    std::string prefix;
    std::string genomeFile;
    std::string writeGenome;
    int64_t genomeSize = 5000000;
    int64_t repeats = -1;  // default: one per 100 kbp
    int repeatLength = 1500;
    double repeatDivergence = 0.002;
    int length = 150;
    double coverage = 40;
    bool paired = true;
    double fragmentMean = 400, fragmentSd = 40;
    double errorRate = 0.01;
    double indelShare = 0.05;
    double homopolymer = 0;
    double nRate = 0;
    uint64_t seed = 1;
    bool gzip = false;
};

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "read_sim_bench: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: read_sim_bench -o PREFIX [--genome FASTA | --genome-size BASES] [--length L] [--coverage C] [--single]\n"
                 "       [--fragment-mean M] [--fragment-sd S] [--error-rate E] [--indel-share F] [--homopolymer H] [--n-rate R]\n"
                 "       [--repeats N] [--repeat-length R] [--repeat-divergence D] [--seed S] [--gzip] [--write-genome FASTA]\n");
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage("no value for " + arg);
            return argv[++i];
        };
        auto number = [&]() {
            const std::string v = value();
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(d >= 0)) Usage("bad value for " + arg + ": " + v);
            return d;
        };
        if (arg == "-o")
            o.prefix = value();
        else if (arg == "--genome")
            o.genomeFile = value();
        else if (arg == "--write-genome")
            o.writeGenome = value();
        else if (arg == "--genome-size")
            o.genomeSize = static_cast<int64_t>(number());
        else if (arg == "--repeats")
            o.repeats = static_cast<int64_t>(number());
        else if (arg == "--repeat-length")
            o.repeatLength = static_cast<int>(number());
        else if (arg == "--repeat-divergence")
            o.repeatDivergence = number();
        else if (arg == "--length")
            o.length = static_cast<int>(number());
        else if (arg == "--coverage")
            o.coverage = number();
        else if (arg == "--single")
            o.paired = false;
        else if (arg == "--paired")
            o.paired = true;
        else if (arg == "--fragment-mean")
            o.fragmentMean = number();
        else if (arg == "--fragment-sd")
            o.fragmentSd = number();
        else if (arg == "--error-rate")
            o.errorRate = number();
        else if (arg == "--indel-share")
            o.indelShare = number();
        else if (arg == "--homopolymer")
            o.homopolymer = number();
        else if (arg == "--n-rate")
            o.nRate = number();
        else if (arg == "--seed")
            o.seed = static_cast<uint64_t>(number());
        else if (arg == "--gzip")
            o.gzip = true;
        else
            Usage("unknown argument " + arg);
    }
    if (o.prefix.empty()) Usage("no output prefix (-o)");
    if (o.length < 1 || o.length > 100000) Usage("read length out of range");
    if (o.errorRate * 2.2 + o.nRate >= 1 || o.indelShare > 1) Usage("error rates too high");
    return o;
}

char Complement(char c) {
    switch (c) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        default: return 'A';
    }
}

std::string MakeGenome(const Options& o, std::mt19937_64& rng) {
    std::string genome;
    if (!o.genomeFile.empty()) {
        FastxReader in(o.genomeFile);
        std::string name, seq, qual;
        while (in.Next(name, seq, qual)) genome += seq;
        for (char& c : genome)
            if (!IsBase(c)) c = "ACGT"[rng() % 4];
        return genome;
    }
    genome.resize(static_cast<size_t>(o.genomeSize));
    for (char& c : genome) c = "ACGT"[rng() % 4];
    const int64_t repeats = o.repeats >= 0 ? o.repeats : o.genomeSize / 100000;
    const auto len = static_cast<size_t>(o.repeatLength);
    if (len < genome.size()) {
        std::uniform_real_distribution<double> unit(0, 1);
        for (int64_t r = 0; r < repeats; r++) {
            const size_t from = rng() % (genome.size() - len), to = rng() % (genome.size() - len);
            std::string copy = genome.substr(from, len);
            for (char& c : copy)
                if (unit(rng) < o.repeatDivergence) c = "ACGT"[(std::string_view("ACGT").find(c) + 1 + rng() % 3) % 4];
            genome.replace(to, len, copy);
        }
    }
    return genome;
}

struct ErrorCounts {
    int64_t substitutions = 0, insertions = 0, deletions = 0, ns = 0, erroneousReads = 0;
};

class ReadMaker {
   public:
    ReadMaker(const Options& o, std::mt19937_64& rng) : o_(o), rng_(rng) {}

    // Sequences the template (the genome from the read's start on, in read direction, with spare
    // bases after the read for deletions) into a read of the set length.
    void Sequence(const std::string& templ, std::string& read, std::string& qual, ErrorCounts& counts) {
        read.clear();
        qual.clear();
        const auto len = static_cast<size_t>(o_.length);
        size_t p = 0;
        bool erroneous = false;
        while (read.size() < len && p < templ.size()) {
            const double x = len == 1 ? 0 : static_cast<double>(read.size()) / static_cast<double>(len - 1);
            const double rate = o_.errorRate * (0.4 + 1.8 * x * x);
            if (o_.homopolymer > 0 && (p == 0 || templ[p] != templ[p - 1])) {
                size_t run = 1;
                while (p + run < templ.size() && templ[p + run] == templ[p]) run++;
                if (run >= 2 && unit_(rng_) < std::min(0.5, o_.homopolymer * static_cast<double>(run))) {
                    erroneous = true;
                    if (rng_() % 2 == 0) {
                        counts.deletions++;
                        p++;  // the run comes out one base shorter
                        continue;
                    }
                    counts.insertions++;
                    Emit(read, qual, templ[p], x, false);  // and one longer
                    continue;
                }
            }
            const double u = unit_(rng_);
            if (u < rate * o_.indelShare / 2) {
                counts.insertions++;
                erroneous = true;
                Emit(read, qual, "ACGT"[rng_() % 4], x, false);
            } else if (u < rate * o_.indelShare) {
                counts.deletions++;
                erroneous = true;
                p++;
            } else if (u < rate) {
                counts.substitutions++;
                erroneous = true;
                const char right = templ[p++];
                Emit(read, qual, "ACGT"[(std::string_view("ACGT").find(right) + 1 + rng_() % 3) % 4], x, false);
            } else if (u < rate + o_.nRate) {
                counts.ns++;
                erroneous = true;
                p++;
                read.push_back('N');
                qual.push_back(static_cast<char>(33 + 2));
            } else {
                Emit(read, qual, templ[p++], x, true);
            }
        }
        counts.erroneousReads += erroneous;
    }

   private:
    void Emit(std::string& read, std::string& qual, char base, double x, bool right) {
        const double mean = right ? 37 - 10 * x * x : 12;
        const double q = std::round(mean + (right ? 2.5 : 5.0) * normal_(rng_));
        read.push_back(base);
        qual.push_back(static_cast<char>(33 + std::clamp(static_cast<int>(q), 2, 41)));
    }

    const Options& o_;
    std::mt19937_64& rng_;
    std::uniform_real_distribution<double> unit_{0, 1};
    std::normal_distribution<double> normal_{0, 1};
};

struct Output {
    Output(const std::string& stem, bool gzip) : reads(stem + (gzip ? ".fq.gz" : ".fq"), gzip), truth(stem + ".truth.fa", false) {}
    void Write(const std::string& name, const std::string& read, const std::string& qual, std::string_view trueRead) {
        reads.Put('@');
        reads.Put(name);
        reads.Put('\n');
        reads.Put(read);
        reads.Put("\n+\n");
        reads.Put(qual);
        reads.Put('\n');
        truth.Put('>');
        truth.Put(name);
        truth.Put('\n');
        truth.Put(trueRead);
        truth.Put('\n');
    }
    TextOut reads, truth;
};

int Run(const Options& o) {
    std::mt19937_64 rng(o.seed);
    const std::string genome = MakeGenome(o, rng);
    if (!o.writeGenome.empty()) {
        TextOut out(o.writeGenome, false);
        out.Put(">genome\n");
        for (size_t i = 0; i < genome.size(); i += 80) {
            out.Put(std::string_view(genome).substr(i, 80));
            out.Put('\n');
        }
        out.Close();
    }
    const auto len = static_cast<int64_t>(o.length);
    const int64_t spare = len / 2 + 32;  // bases past the read end that deletions may use
    const auto g = static_cast<int64_t>(genome.size());
    const int64_t maxFragment = g - 2 * spare - 1;
    if (maxFragment < len) {
        std::fprintf(stderr, "read_sim_bench: genome of %lld bases too short for reads of %lld\n", static_cast<long long>(g),
                     static_cast<long long>(len));
        return 1;
    }
    const auto reads = static_cast<int64_t>(std::llround(o.coverage * static_cast<double>(g) / static_cast<double>(len)));
    const int64_t records = o.paired ? reads / 2 : reads;

    std::vector<Output*> outs;
    Output first(o.prefix + (o.paired ? "_1" : ""), o.gzip);
    outs.push_back(&first);
    std::unique_ptr<Output> second;
    if (o.paired) {
        second = std::make_unique<Output>(o.prefix + "_2", o.gzip);
        outs.push_back(second.get());
    }

    ReadMaker maker(o, rng);
    std::normal_distribution<double> fragment(o.fragmentMean, o.fragmentSd);
    ErrorCounts counts;
    std::string forward, reverse, read, qual, name;
    auto forwardAt = [&](int64_t start) { forward.assign(genome, static_cast<size_t>(start), static_cast<size_t>(len + spare)); };
    auto reverseTo = [&](int64_t end) {  // the read whose first base pairs with genome base end - 1
        reverse.assign(genome, static_cast<size_t>(end - len - spare), static_cast<size_t>(len + spare));
        std::reverse(reverse.begin(), reverse.end());
        for (char& c : reverse) c = Complement(c);
    };
    for (int64_t r = 0; r < records; r++) {
        int64_t f = len;
        if (o.paired) f = std::clamp(static_cast<int64_t>(std::llround(fragment(rng))), len, maxFragment);
        const int64_t start = spare + static_cast<int64_t>(rng() % static_cast<uint64_t>(g - f - 2 * spare + 1));
        forwardAt(start);
        reverseTo(start + f);
        const bool flip = rng() % 2 == 1;
        const std::string* mates[2] = {flip ? &reverse : &forward, flip ? &forward : &reverse};
        for (size_t m = 0; m < outs.size(); m++) {
            name.assign(1, 'r');
            name += std::to_string(r + 1);
            if (o.paired) name += m == 0 ? "/1" : "/2";
            maker.Sequence(*mates[m], read, qual, counts);
            outs[m]->Write(name, read, qual, std::string_view(*mates[m]).substr(0, static_cast<size_t>(len)));
        }
    }
    for (Output* out : outs) {
        out->reads.Close();
        out->truth.Close();
    }
    const int64_t total = records * static_cast<int64_t>(outs.size());
    std::printf("%lld reads of %lld bases from a genome of %lld bases (%.1fx), %lld with errors: %lld substitutions, %lld insertions, "
                "%lld deletions, %lld Ns\n",
                static_cast<long long>(total), static_cast<long long>(len), static_cast<long long>(g),
                static_cast<double>(total * len) / static_cast<double>(g), static_cast<long long>(counts.erroneousReads),
                static_cast<long long>(counts.substitutions), static_cast<long long>(counts.insertions),
                static_cast<long long>(counts.deletions), static_cast<long long>(counts.ns));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(Parse(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "read_sim_bench: %s\n", e.what());
        return 1;
    }
}
