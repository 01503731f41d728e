/*
 * Turns the words of the command line into a CountOptions and works out the thread count and
 * memory budget used when none is given. ParseCountOptions goes over the words once from left to
 * right, checks each value as it meets it, and checks what the chosen mode requires only after the
 * loop. The memory default takes its input as plain values: ReadMachineMemory asks the system, and
 * MemoryCeilingBytes and DefaultMemoryBytes compute from what they are handed, so a test can pass
 * invented machines. Errors in the command line leave as a UserError with status 2.
 */
#include "counter/count_options.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/errors.h"
#include "common/messages.h"
#include "common/parse_number.h"
#include "common/usable_cores.h"
#include "counter/count_memory_plan.h"

namespace NorvaneCount {
namespace {

// Does not return, so callers need no branch after it: WholeNumber reaches its return only with a
// parsed v.
[[noreturn]] void Bad(const std::string& message) {
    throw CommonCode::UserError(CommonCode::Messages::Printable(message, std::string::npos), 2);  // one line, whatever the arguments hold
}

// Blanks before the number are allowed, as strtoll allows them.
int64_t WholeNumber(const std::string& option, const std::string& text, int64_t lo, int64_t hi) {
    int64_t v = 0;
    // The error quotes the text before trimming, as the user typed it, and prints the same lo and
    // hi that were checked, so a changed range changes its message too.
    if (!CommonCode::ParseWholeNumber(CommonCode::TrimmedStart(text), lo, hi, v))
        Bad("bad value for " + option + ": '" + text + "' (a whole number from " + std::to_string(lo) + " to " +
            std::to_string(hi) + ")");
    return v;
}

}  // namespace

int DefaultThreads() {
    // The result stays from 1 to maxThreads: a core count of 0 gives 1 thread, 300 cores give 256.
    return static_cast<int>(std::clamp<unsigned>(CommonCode::UsableCores(), 1, maxThreads));
}

MachineMemory ReadMachineMemory() {
    MachineMemory m;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 when it cannot tell, and that cast to uint64_t would be an enormous size,
    // so both values must be positive before they are multiplied. Otherwise 8 GB is assumed.
    m.total = pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                        : uint64_t{8} << 30;
    // This value stands when /proc/meminfo cannot be opened or has no MemAvailable line. Half of
    // it then exceeds a quarter of the total, so the ceiling becomes the quarter.
    m.available = m.total;
    // What the kernel could hand out without swapping: free memory and the cache it can drop.
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb;
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                // The shift by 10 turns kB into bytes. The cap keeps available from exceeding
                // total.
                m.available = std::min<uint64_t>(m.total, uint64_t{kb} << 10);
                break;
            }
        std::fclose(f);
    }
    return m;
}

uint64_t MemoryCeilingBytes(const MachineMemory& machine) {
    // At least 1, so that a total below 4 bytes, such as 0, does not make the ceiling zero.
    const uint64_t quarter = std::max<uint64_t>(machine.total / 4, 1);
    // Half the available memory, but no less than 1 GB or the quarter, whichever is smaller. With
    // 24 GB in all and 1 GB available, the half is 0.5 GB and the floor 1 GB, so the ceiling is 1
    // GB. With 2 GB in all and available, room is 1 GB and the quarter, 0.5 GB, decides.
    const uint64_t room = std::max(machine.available / 2, std::min<uint64_t>(uint64_t{1} << 30, quarter));
    return std::min(quarter, room);
}

uint64_t DefaultMemoryBytes(const MachineMemory& machine, const InputEstimate& input, int threads, int32_t merSize) {
    const uint64_t ceiling = MemoryCeilingBytes(machine);
    // Small k keeps its direct count wherever the ceiling holds it.
    const uint64_t direct = DirectCountBytes(merSize, threads);
    // Tested before input.whole, because this size depends on k and the threads alone: a stream
    // with a small k gets it too. A result of 0 falls through to the estimate.
    if (direct > 0 && direct <= ceiling) return direct;
    // The key count of an input not known in whole covers only part of it, so it must not shrink
    // the budget.
    if (!input.whole) return ceiling;
    return std::max<uint64_t>(std::min(ceiling, WholeMemoryBytes(merSize, input.keys, threads)), 1);
}

// The defaults and ranges in this text are typed by hand. A change to the defaults in
// CountOptions, to largestPairGap or to the limits in ParseCountOptions has to be repeated here.
std::string CountUsage() {
    return
        "usage: norvane-count [options] READS...\n"
        "       norvane-count --query TABLE [KMER...]\n"
        "       norvane-count merge -o OUT.kmers [--min-count N] [-t THREADS] IN.kmers...\n"
        "Counts the k-mers of FASTQ or FASTA reads (plain or gzip) into the count table the healer\n"
        "loads, with the count of each canonical k-mer as stored and of its reverse complement.\n"
        "  -k K             k-mer length, 1 to 32 (default 25)\n"
        "  -t THREADS       counting threads (default: one a core it may use: CPU affinity, quota)\n"
        "  --memory GB      memory budget in GB, fractions allowed; beyond it k-mers are spilled\n"
        "                   to temporary files (default: what holds every k-mer of the reads in\n"
        "                   memory, judged from the start of each file, within a ceiling of a\n"
        "                   quarter of the machine, or of half its available memory when that is\n"
        "                   less but 1 GB or more; the ceiling when a stream is among the files)\n"
        "  --min-count N    leave out k-mers seen fewer than N times in all (default 2)\n"
        "  --pairs-gap G    also write the k-mer pairs table: 16 bases, G bases apart, 16 bases\n"
        "                   (0 to 100000); it is named from the count file (.kmers -> .pairs)\n"
        "  -o FILE          count file (default: READS_K.kmers beside the first read file)\n"
        "  --tmp DIR        directory for temporary files (default: the count file's)\n"
        "  --query TABLE    load TABLE as the healer does and print, for each KMER (or each line\n"
        "                   of standard input), its count as written and of its reverse complement\n"
        "  --help, --version\n"
        "Writes the count file, a depth histogram beside it (FILE.hist: depth, distinct k-mers) and\n"
        "a line 'suggested -m N': the first valley of the histogram after the error peak at depth 1,\n"
        "taken on counts smoothed over depth +-max(1, depth/8) as the lowest depth that none of the\n"
        "next max(3, depth/2) depths undercuts and that a clearly higher depth follows, then moved\n"
        "to the raw depth of fewest k-mers within that window (2 when there is no valley).\n"
        "merge: the count tables of chunks of one sample into the table of the whole (norvane-count\n"
        "merge --help says more).\n";
}

std::string MergeUsage() {
    return
        "usage: norvane-count merge -o OUT.kmers [--min-count N] [-t THREADS] IN.kmers...\n"
        "Merges count tables of one k (chunks of one sample, each counted with --min-count 1) into\n"
        "the table of the whole: the counts of each k-mer, per strand, are added (held at the\n"
        "largest 32-bit count, as counting holds them). When every input has a pairs table beside\n"
        "it (IN.pairs), of one gap, they are merged into OUT.pairs too.\n"
        "  -o FILE          the merged count file (required)\n"
        "  --min-count N    leave out merged k-mers and pairs seen fewer than N times (default 2)\n"
        "  -t THREADS       merging threads (default: one a core it may use: CPU affinity, quota)\n"
        "  --help\n"
        "Writes the count file, its histogram (OUT.hist, of every merged k-mer, kept or not: from\n"
        "chunks counted with --min-count 1 it is the histogram of a count of the whole) and the\n"
        "'suggested -m N' line, as a count does. Inputs are regular files; the outputs are renamed\n"
        "into place only once all are complete.\n";
}

CountOptions ParseCountOptions(const std::vector<std::string>& args) {
    CountOptions o;
    bool query = false;
    std::vector<std::string> positional;
    // Only the first word selects the merge. Later on, "merge" is an ordinary file name, and so is
    // "./merge" in first place.
    o.merge = !args.empty() && args[0] == "merge";
    for (size_t i = o.merge ? 1 : 0; i < args.size(); i++) {
        std::string word = args[i];
        // A lone "-" is too short to be an option and stays positional, which lets it name
        // standard input among the read files.
        if (word.size() < 2 || word[0] != '-') {
            positional.push_back(word);
            continue;
        }
        std::string name = word, value;
        bool inlineValue = false;
        // Only words with two dashes are split, at their first '=': "--tmp=a=b" gives the value
        // "a=b", while "-k=25" stays whole and is reported as unknown.
        if (size_t eq = word.find('='); word.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
            // Kept apart from value because "--tmp=" gives an empty value, which is rejected
            // below, while a plain "--tmp" takes the next word.
            inlineValue = true;
        }
        // Only the name is lowered, since values hold file names. The unsigned char parameter
        // matters: tolower is undefined for negative values other than EOF.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == "--help" || name == "-h") {
            o.help = true;
            continue;
        }
        if (name == "--version") {
            o.version = true;
            continue;
        }
        // Each name here needs its own branch below, because the final else treats whatever is
        // left as --query.
        static const char* const valued[] = {"-k", "-t", "--memory", "--min-count", "--pairs-gap", "-o", "--tmp",
                                             "--query"};
        static const char* const merging[] = {"-t", "--min-count", "-o"};
        if (std::find(std::begin(valued), std::end(valued), name) == std::end(valued))
            Bad("unknown option: " + word);
        if (o.merge && std::find(std::begin(merging), std::end(merging), name) == std::end(merging))
            Bad("option " + name + " does not apply to merge (norvane-count merge --help shows its options)");
        if (!inlineValue) {
            if (i + 1 >= args.size()) Bad("option " + name + " needs a value");
            // The next word is taken whatever it looks like, so a file name may begin with a dash.
            // Advancing i keeps the loop from reading it again as an option.
            value = args[++i];
        }
        if (name == "-k") {
            o.merSize = static_cast<int32_t>(WholeNumber("-k", value, 1, 32));
        } else if (name == "-t") {
            o.threads = static_cast<int>(WholeNumber("-t", value, 1, maxThreads));
        } else if (name == "--memory") {
            char* end = nullptr;
            double gb = std::strtod(value.c_str(), &end);
            // An empty value needs its own test, as strtod would then leave end at the terminator.
            // "4GB" fails at the 'G', and isfinite turns away the "inf" and "nan" that strtod
            // accepts. The upper limit keeps the later product with 2^30 far inside 64 bits.
            if (value.empty() || *end != '\0' || !std::isfinite(gb) || gb <= 0 || gb > 1e6)
                Bad("bad value for --memory: '" + value + "' (a positive number of GB, such as 4 or 0.5)");
            o.memoryGB = gb;
        } else if (name == "--min-count") {
            o.minCount = static_cast<int32_t>(WholeNumber("--min-count", value, 1, INT32_MAX));
        } else if (name == "--pairs-gap") {
            // A gap of 0 is valid, which is why the absence of pairs is -1 and is tested with >=
            // 0.
            o.pairGap = static_cast<int32_t>(WholeNumber("--pairs-gap", value, 0, largestPairGap));
        } else if (name == "-o") {
            if (value.empty()) Bad("option -o needs a file name");
            o.output = value;
        } else if (name == "--tmp") {
            if (value.empty()) Bad("option --tmp needs a directory");
            o.tmpDir = value;
        } else {
            // The flag records that the option was given, so an empty table name is reported below
            // instead of starting a count.
            query = true;
            o.queryTable = value;
        }
    }
    // Comes before the checks for files, so that --help works alone. A bad option anywhere on the
    // line has still thrown by now.
    if (o.help || o.version) return o;
    if (o.merge) {
        if (positional.empty()) Bad("no count files given to merge (norvane-count merge --help shows the usage)");
        if (o.output.empty()) Bad("merge needs -o OUT.kmers for the merged table");
        o.mergeInputs = positional;
        return o;
    }
    if (query) {
        if (o.queryTable.empty()) Bad("option --query needs a table file");
        // May be empty: the k-mers are then read from standard input, as the usage text says.
        o.queryMers = positional;
        return o;
    }
    if (positional.empty()) Bad("no read files given (norvane-count --help shows the usage)");
    o.readFiles = positional;
    return o;
}

}  // namespace NorvaneCount
