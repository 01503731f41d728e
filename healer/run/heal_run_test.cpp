#include "healer/run/heal_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>

#include "common/errors.h"
#include "common/read_formats.h"
#include "common/test_files.h"
#include "common/text_reader.h"
#include "healer/command_line.h"
#include "healer/report/run_report.h"
#include "healer/report/statistics_lines.h"
#include "healer/settings.h"
#include "healer/trace/trace_clump.h"

using namespace Norvane;
using namespace Norvane::Program;
using CommonCode::Sequence;
using CommonCode::Testing::FileContents;
using CommonCode::Testing::TempDir;
using CommonCode::Testing::TextLines;
using CommonCode::Testing::WriteFile;
using CommonCode::Testing::WriteGzip;
namespace fs = std::filesystem;

namespace {

// What the stand-in healer was handed: the run's settings as the workers see them.
struct SeenSettings {
    int32_t merSize = 0;
    bool uniqueMers = false;
    int64_t pairs = -1;  // -1: no pairs table
    int32_t pairGap = 0;
    int32_t pairFullLength = 0;
    size_t trapSize = 0;
    std::string traceFileName;
};
std::mutex seenLock;
SeenSettings seen;

// Stands in for the healer: every N becomes A (a read so changed is counted healed), a read
// whose header holds "bad" has a problem, and each read is counted as OK, so the totals can
// be checked against the inputs. When tracing it traces the read's header, as the healer ends
// a read's trace.
ReadFate StandInHealer(const HealSettings& settings, const Sequence& readHeader, const Sequence& startingRead,
                       const Sequence& startingQuals, healingStats& threadStats, Sequence& healedRead,
                       Sequence& healedQuals, HealingScratch&) {
    // The starting read is left as it is and all changes go into the healed copies, which have to
    // be filled before the loop below edits them in place.
    startingRead.CopyTo(healedRead);
    startingQuals.CopyTo(healedQuals);
    ReadFate fate;
    for (int32_t i = 0; i < healedRead.Length; i++)
        if (healedRead[i] == 'N') {
            healedRead[i] = 'A';
            fate.changesMadeToRead = true;
        }
    // Only the header decides this. MakeReads puts "bad" into the id of a bad read, so the test
    // knows in advance which reads will be flagged, whatever their bases are.
    fate.readHasProblem = readHeader.View().find("bad") != std::string_view::npos;
    // These counters belong to the calling worker and need no lock. Adding exactly one OK read per
    // call is what lets a test compare the summed reads_ok with the number of input reads.
    threadStats.OKReads++;
    threadStats.mers += healedRead.Length;
    if (fate.changesMadeToRead) threadStats.healedReads++;
    {
        std::lock_guard<std::mutex> hold(seenLock);
        // Every call writes the same values, as all workers share one settings record, so it does
        // not matter which worker writes last.
        seen.merSize = settings.merSize;
        seen.uniqueMers = settings.uniqueMers != nullptr;
        // A missing table is recorded as -1, not 0, so that it differs from a table that was
        // loaded but holds no pairs.
        seen.pairs = settings.merPairs ? settings.merPairs->Count() : -1;
        seen.pairGap = settings.pairGap;
        seen.pairFullLength = settings.pairFullLength;
        seen.trapSize = settings.lowComplexityTrap.size();
        seen.traceFileName = settings.traceFileName;
    }
    // The header and the end of the read's trace come out as two lines a read, which the tracing
    // test relies on when it works out line positions.
    if (settings.traceLevel > 0) {
        TraceClumpAdd(readHeader.View());
        EndReadTrace();
    }
    return fate;
}

struct Read {
    std::string id, bases, quals;  // quals as FASTQ characters (offset 33)
    bool bad = false;
};

// Reads i of file f (1-based): some bad in one file, some in the other, some Ns.
std::vector<Read> MakeReads(int32_t count, int32_t file) {
    // The seed depends only on count and file: 3000 reads of file 1 use 30001, file 2 uses 30002.
    // Calling again with the same arguments gives the same reads, which the tests comparing
    // several runs depend on.
    std::mt19937 random(static_cast<uint32_t>(count * 10 + file));
    std::vector<Read> reads(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) {
        Read& r = reads[static_cast<size_t>(i)];
        // File 1 has bad reads at 3, 10, 17 and so on, other files at 5, 16, 27 and so on. Pair 3
        // is thus bad in the first file only, pair 5 in the second only, and pair 38 is the first
        // that is bad in both, so every mix of mates occurs.
        r.bad = file == 1 ? i % 7 == 3 : i % 11 == 5;
        r.id = "p";  // appended piecewise: g++ 12 warns falsely on "literal" + std::string
        r.id += std::to_string(i);
        r.id += "/";
        r.id += std::to_string(file);
        if (r.bad) r.id += " bad";
        // Lengths run from 30 to 129 bases, so FASTA records take one or two lines of 70.
        const int32_t length = 30 + static_cast<int32_t>(random() % 100);
        for (int32_t b = 0; b < length; b++) {
            // The fifth letter, N, can only be drawn at positions 0, 17, 34 and so on, and there
            // one time in five. Some reads therefore have nothing to heal and others have several
            // changes.
            r.bases += "ACGTN"[random() % (b % 17 == 0 ? 5 : 4)];
            // Characters run from '#' (35, quality 2) to 'I' (73, quality 40), so qualities stay
            // printable and within the usual range at offset 33.
            r.quals += static_cast<char>('#' + random() % 39);
        }
    }
    return reads;
}

std::string Fastq(const std::vector<Read>& reads) {
    std::string text;
    for (const Read& r : reads) text += "@" + r.id + "\n" + r.bases + "\n+\n" + r.quals + "\n";
    return text;
}

std::string Fasta(const std::vector<Read>& reads, bool quals) {
    std::string text;
    for (const Read& r : reads) {
        text += ">" + r.id + "\n";
        if (!quals) {
            // Input lines are 70 bases wide while ReadFasta accepts at most 60 in an output, so an
            // output that merely repeated the input's line breaks would be noticed.
            for (size_t i = 0; i < r.bases.size(); i += 70) text += r.bases.substr(i, 70) + "\n";
            continue;
        }
        for (char q : r.quals) text += std::to_string(q - 33) + " ";
        text += "\n";
    }
    return text;
}

// Records of an output as (id, bases, qualities as FASTQ characters), in file order.
struct Record {
    std::string id, bases, quals;
    // Defaulting this operator also supplies the equality that EXPECT_EQ needs to compare whole
    // vectors of records.
    auto operator<=>(const Record&) const = default;
};

std::vector<Record> ReadFastq(const std::string& path) {
    const std::vector<std::string> lines = TextLines(FileContents(path));
    EXPECT_EQ(lines.size() % 4, 0u) << path;
    std::vector<Record> records;
    // The bound i + 3 keeps the loop inside the vector even when the line count is not a multiple
    // of four. That case has already been recorded as a failure above.
    for (size_t i = 0; i + 3 < lines.size(); i += 4) {
        EXPECT_EQ(lines[i][0], '@');
        EXPECT_EQ(lines[i + 2], "+");
        records.push_back({lines[i].substr(1), lines[i + 1], lines[i + 3]});
    }
    return records;
}

// FASTA reads and, when qualsPath is given, the quality file beside them, as FASTQ would hold them.
std::vector<Record> ReadFasta(const std::string& path, const std::string& qualsPath) {
    std::vector<Record> records;
    for (const std::string& line : TextLines(FileContents(path))) {
        if (line[0] == '>') {
            records.push_back({line.substr(1), "", ""});
        } else {
            EXPECT_LE(line.size(), 60u);
            // Wrapped sequence lines are joined again. A header line has to come first, since
            // back() needs a record to add to.
            records.back().bases += line;
        }
    }
    if (qualsPath.empty()) return records;
    // Counts the headers met in the quality file, so the record being filled is r - 1. The at()
    // calls throw if the quality file has more records than the sequence file, and the final check
    // catches fewer.
    size_t r = 0;
    for (const std::string& line : TextLines(FileContents(qualsPath))) {
        if (line[0] == '>') {
            EXPECT_EQ(line.substr(1), records.at(r++).id);
            continue;
        }
        std::istringstream values(line);
        // Turns the decimal values back into FASTQ characters, the reverse of what Fasta writes:
        // 40 becomes 'I'. FASTA and FASTQ outputs can then be compared with the same expected
        // records.
        for (int v; values >> v;) records.at(r - 1).quals += static_cast<char>(v + 33);
    }
    EXPECT_EQ(r, records.size());
    return records;
}

// Has to make the same change as StandInHealer, because the expected outputs are computed with it.
// Change both together.
std::string Healed(const std::string& bases) {
    std::string healed = bases;
    std::replace(healed.begin(), healed.end(), 'N', 'A');
    return healed;
}

enum class Input { fastq, fastqGzip, fastaQuals };

// One set of inputs and options for a whole run. Args turns it into a command line and WriteInputs
// into read files.
struct Config {
    const char* name;
    Input input;
    // The number of entries is the number of files. Two files are healed as mates unless extra
    // holds --unpaired.
    std::vector<int32_t> counts;  // reads per file
    int32_t threads;
    bool keepProblemsOut;  // -p: problem reads kept out
    // Independent of keepProblemsOut: saving without keeping out opens the problem outputs, but
    // the test expects no records in them.
    bool saveProblems;
    std::vector<std::string> extra = {};
};

class HealRunTest : public testing::Test {
protected:
    // One k-mer, poly-A at depth 20: a table with a k-mer at the runs' threshold, which these
    // runs' stand-in healers never look at.
    std::string KmerFile(const std::string& name = "t.kmers") {
        // The explicit lengths are needed because the bytes contain zeros, at which a plain string
        // literal would end. The first four bytes hold the k-mer length, 25, which a later test
        // finds again in the workers' settings.
        return WriteFile(dir.File(name), std::string("\x19\0\0\0", 4) + std::string(8, '\0') +
                                             std::string("\x0a\0\0\0\x0a\0\0\0", 8));
    }

    // The read files of c, named r_1... in dir.
    std::vector<std::string> WriteInputs(const Config& c) {
        std::vector<std::string> files;
        // inputs is rebuilt on each call and always matches the files written last, so
        // expectations must be computed before the next call.
        inputs.clear();
        for (size_t f = 0; f < c.counts.size(); f++) {
            inputs.push_back(MakeReads(c.counts[f], static_cast<int32_t>(f + 1)));
            const std::string base = dir.File("r_" + std::to_string(f + 1));
            switch (c.input) {
                case Input::fastq: files.push_back(WriteFile(base + ".fq", Fastq(inputs.back()))); break;
                case Input::fastqGzip: files.push_back(WriteGzip(base + ".fq.gz", Fastq(inputs.back()))); break;
                case Input::fastaQuals:
                    files.push_back(WriteFile(base + ".fa", Fasta(inputs.back(), false)));
                    // The quality file is not in the returned list and so is not named on the
                    // command line. The run has to find it beside the .fa file by its name.
                    WriteFile(base + ".qual", Fasta(inputs.back(), true));
                    break;
            }
        }
        return files;
    }

    // Parses (into options), sets up and heals as the program does; the error line of a stop is
    // returned.
    std::string Heal(std::vector<std::string> args, std::optional<RunFiles>* kept = nullptr) {
        // One test may heal many times with the same fixture, so everything an earlier run left
        // behind is reset first. Without this the progress counts would add up over the runs.
        options = HealOptions();
        progress.readsRead = 0;
        progress.readsHealed = 0;
        seen = SeenSettings();
        std::ostringstream out;
        // Collects what the run prints for later checks. The old buffer must be put back before
        // out goes away, or std::cout would write into a destroyed buffer.
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        std::string error;
        try {
            // A refused command line throws something other than a UserError, so it passes the
            // catch below and fails the test instead of looking like a stop the test expected.
            if (ParseCommandLine(args, options) != continueRun) throw std::runtime_error("command line refused");
            std::optional<RunFiles> local;
            // With kept given, the run outlives this call so that the caller can ask its writers
            // for their names. Otherwise it ends with the try block, before the error is returned.
            std::optional<RunFiles>& run = kept ? *kept : local;
            // emplace evaluates SetUpRun before it destroys an old value, so without this reset
            // the earlier run would still be alive while the new one is being set up.
            run.reset();
            run.emplace(SetUpRun(args, options));
            // HealRun takes the options by value, so the fixture's copy stays as SetUpRun
            // completed it and tests can read it afterwards.
            HealRun(*run, options, &StandInHealer, progress);
        } catch (const CommonCode::UserError& e) {
            // Only a UserError becomes the returned line. An empty result means that the run went
            // through to its end.
            error = e.what();
        }
        std::cout.rdbuf(old);
        console = out.str();
        return error;
    }

    std::vector<std::string> Args(const Config& c, const std::vector<std::string>& files, const std::string& out) {
        std::vector<std::string> args = {"-m", "5", "-t", std::to_string(c.threads), "-o", out, "-g", "T"};
        if (c.keepProblemsOut) args.insert(args.end(), {"-p", "90"});
        if (c.saveProblems) args.push_back("--save-problems");
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The positional arguments are ordered: the k-mer file first, then the read files. Options
        // have to be in place before them here, extra ones included.
        args.push_back(KmerFile());
        args.insert(args.end(), files.begin(), files.end());
        return args;
    }

    std::vector<Record> Output(const std::string& path, const std::string& qualsPath) const {
        // An empty path stands for an output the run did not open and gives no records, which
        // compares equal to an empty expectation.
        if (path.empty()) return {};
        return options.readsFormat == CommonCode::MerStrings::fastaFormat ? ReadFasta(path, qualsPath)
                                                                          : ReadFastq(path);
    }

    // Every output of every file, by kind.
    struct Outputs {
        std::vector<std::vector<Record>> healed, problems, singles;
    };
    // Must be called after Heal and before the next one, because the format is taken from the
    // fixture's options, which belong to the latest run.
    Outputs Collect(const RunFiles& run) const {
        Outputs o;
        // A writer may be null for a file, so the name is asked for only when there is one.
        auto name = [](const Writers& w, size_t f) { return w[f] ? w[f]->Name() : std::string(); };
        auto quals = [&](const Writers& w, size_t f) {
            return options.readsFormat == CommonCode::MerStrings::fastaFormat ? name(w, f) : std::string();
        };
        for (size_t f = 0; f < run.readsFNs.size(); f++) {
            o.healed.push_back(Output(name(run.healedReads, f), quals(run.healedQuals, f)));
            // Problem and single outputs are optional as a whole. A kind that the run did not open
            // still gets one empty list per file, so the indexes match those of the inputs.
            o.problems.push_back(run.problemReads ? Output(name(*run.problemReads, f), quals(*run.problemQuals, f))
                                                  : std::vector<Record>());
            o.singles.push_back(run.singleReads ? Output(name(*run.singleReads, f), quals(*run.singleQuals, f))
                                                : std::vector<Record>());
        }
        return o;
    }

    // The counters of the statistics file, by key.
    std::map<std::string, int64_t> Counters(const std::string& statsPath) const {
        return Norvane::Testing::CountersByKey(TextLines(FileContents(statsPath)));
    }

    TempDir dir;
    std::vector<std::vector<Read>> inputs;
    std::string console;
    HealOptions options;  // as the last Heal's set-up completed them
    RunProgress progress;
};

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> DirContents(const std::string& path) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(path))
        files[entry.path().filename().string()] = FileContents(entry.path().string());
    return files;
}


// Reads are handled in batches of 1000, so the counts place the end of input differently: 2500
// leaves a half batch at the end, 3000 stops exactly on a boundary, and 1400 beside 2600 lets one
// file run out first.
const std::vector<Config> configs = {
    {"paired FASTQ", Input::fastq, {2500, 2500}, 1, false, false},
    {"paired gzip FASTQ kept out and saved", Input::fastqGzip, {2300, 2300}, 4, true, true},
    {"paired FASTQ kept out, not saved", Input::fastq, {1700, 1700}, 4, true, false},
    {"paired FASTQ saved but not kept out", Input::fastq, {1200, 1200}, 2, false, true},
    {"paired FASTQ of exactly 1000 n reads", Input::fastq, {3000, 3000}, 4, true, true},
    {"two FASTQ files of different lengths unpaired", Input::fastq, {2600, 1400}, 3, true, true, {"--unpaired"}},
    {"paired FASTA with quality files", Input::fastaQuals, {2100, 2100}, 4, true, true},
    {"one FASTQ file kept out and saved", Input::fastq, {2000}, 4, true, true},
    {"three unpaired FASTQ files", Input::fastq, {1500, 900, 1000}, 2, true, true},
};

}  // namespace

TEST_F(HealRunTest, EveryReadLandsWhereItsFlagsSendItAndMatesStayInStep) {
    for (const Config& c : configs) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> files = WriteInputs(c);
        // The position in configs gives each entry its own output folder. This needs c to be a
        // reference into the vector, since a copy would have an unrelated address.
        const std::string out = dir.File(std::string("out-") + std::to_string(&c - configs.data()));
        std::optional<RunFiles> run;
        ASSERT_EQ(Heal(Args(c, files, out), &run), "");
        const Outputs o = Collect(*run);
        const bool paired = options.pairedReads;
        const bool fastq = c.input != Input::fastaQuals;

        int64_t total = 0, discarded = 0;
        size_t longest = 0;
        // The loop goes on to the end of the longest file, because unpaired files may differ in
        // length. Shorter ones are skipped once they have run out.
        for (const auto& reads : inputs) longest = std::max(longest, reads.size());
        std::vector<std::vector<Record>> wantHealed(inputs.size()), wantProblems(inputs.size()),
            wantSingles(inputs.size());
        for (size_t i = 0; i < longest; i++) {
            bool pairBad = false;
            for (const auto& reads : inputs)
                if (i < reads.size()) pairBad |= reads[i].bad;
            for (size_t f = 0; f < inputs.size(); f++) {
                if (i >= inputs[f].size()) continue;
                const Read& r = inputs[f][i];
                // For mates one bad read condemns both, while unpaired reads are judged alone. For
                // pair 3 the first read is bad, so the good second read is treated as a problem
                // too.
                const bool problem = paired ? pairBad : r.bad;
                const Record record{r.id, Healed(r.bases), r.quals};
                total++;
                // With keeping out on, pair 3 goes to neither healed file. Both reads go to the
                // problem files if these are saved, and the good second read also goes to the
                // singles. Unpaired reads add no singles, since a problem there means that the
                // read itself is bad.
                if (!c.keepProblemsOut || !problem) wantHealed[f].push_back(record);
                if (c.keepProblemsOut && problem) {
                    discarded++;
                    if (c.saveProblems) wantProblems[f].push_back(record);
                    if (!r.bad) wantSingles[f].push_back(record);
                }
            }
        }
        for (size_t f = 0; f < inputs.size(); f++) {
            SCOPED_TRACE("file " + std::to_string(f + 1));
            // Input order, whatever the number of workers.
            EXPECT_EQ(o.healed[f], wantHealed[f]);
            EXPECT_EQ(o.problems[f], wantProblems[f]);
            EXPECT_EQ(o.singles[f], wantSingles[f]);
            // Singles depend on pairing and on keeping problems out, not on saving problems, so
            // they are also written when the problem reads themselves are dropped.
            EXPECT_EQ(run->singleReads.has_value(), c.keepProblemsOut && paired);
            EXPECT_EQ(run->problemReads.has_value(), c.saveProblems);
            if (!fastq) {
                EXPECT_NE(run->healedQuals[f], nullptr);
            }
        }
        if (paired && inputs.size() == 2) {
            // Mates in step: the reads present in both files come out in the same order.
            const size_t common = std::min(inputs[0].size(), inputs[1].size());
            for (const auto* kind : {&o.healed, &o.problems}) {
                std::vector<std::string> ids[2];
                // Ids are cut down to the part that mates share: "p12/1 bad" and "p12/2" both
                // become "p12". Singles are left out of this check, since their mates are missing
                // by design.
                for (size_t f = 0; f < 2; f++)
                    for (const Record& r : (*kind)[f])
                        if (std::stoul(r.id.substr(1)) < common) ids[f].push_back(r.id.substr(0, r.id.find_first_of("b/")));
                EXPECT_EQ(ids[0], ids[1]);
            }
        }

        // The two parts are joined without a separator, so outputDir has to end in one once the
        // set-up has completed it.
        std::map<std::string, int64_t> counters = Counters(options.outputDir + options.statsFileName);
        EXPECT_EQ(counters.size(), ReportCounters(healingStats()).size()) << "every reported counter";
        EXPECT_EQ(counters["reads"], total);
        EXPECT_EQ(counters["reads_ok"], total) << "every worker's OK reads add up";
        EXPECT_EQ(counters["reads_kept_out"], discarded);
        EXPECT_EQ(progress.readsRead, total);
        EXPECT_EQ(progress.readsHealed, counters["reads_healed"]) << "the progress counts what the workers healed";
        EXPECT_EQ(console.find("reads/s"), std::string::npos) << "a short run prints no progress line";
        EXPECT_NE(console.find(std::to_string(total) + " reads"), std::string::npos) << console;
    }
}

TEST_F(HealRunTest, AnyNumberOfWorkersWritesTheSameBytes) {
    // Plain and gzip outputs alike: records in input order, compressed blocks cut alike.
    for (Input input : {Input::fastq, Input::fastqGzip}) {
        std::vector<std::map<std::string, std::string>> byThreads;
        for (int32_t threads : {1, 4, 9}) {
            // 4321 reads make four full batches and one of 321. Nine workers are therefore more
            // than there are batches, and some may find nothing to do.
            const Config c{"", input, {4321, 4321}, threads, true, true};
            std::string out = dir.File("out" + std::to_string(threads));
            // Gzip runs get their own folders, so the count of six files below is not disturbed by
            // the plain runs.
            if (input == Input::fastqGzip) out += "z";
            ASSERT_EQ(Heal(Args(c, WriteInputs(c), out)), "");
            std::map<std::string, std::string> files;
            for (const auto& entry : fs::directory_iterator(out)) {
                const std::string name = entry.path().filename().string();
                if (name.find("_stats") != std::string::npos) continue;  // holds timings
                // Read as raw bytes, so that compressed outputs are compared in their compressed
                // form and not only by the text they hold.
                std::ifstream file(entry.path(), std::ios::binary);
                std::ostringstream bytes;
                bytes << file.rdbuf();
                files[name] = bytes.str();
            }
            ASSERT_EQ(files.size(), 6u);  // healed, problems and singles of both files
            byThreads.push_back(files);
        }
        EXPECT_EQ(byThreads[0], byThreads[1]);
        EXPECT_EQ(byThreads[0], byThreads[2]);
    }
}

TEST_F(HealRunTest, TracingHealsOnlyTheFirstBatchesOfEachWorkerInTurn) {
    for (int32_t threads : {1, 2}) {
        // 25000 reads are more than two workers take when tracing, 11 batches or 11000 reads each,
        // so both runs stop before the input ends.
        const Config c{"", Input::fastq, {25000}, threads, false, false, {"--trace"}};
        std::optional<RunFiles> run;
        const std::string out = dir.File("trace" + std::to_string(threads));
        ASSERT_EQ(Heal(Args(c, WriteInputs(c), out), &run), "");
        EXPECT_EQ(Collect(*run).healed[0].size(), 11000u * threads);
        EXPECT_EQ(Counters(options.outputDir + options.statsFileName)["reads"], 11000 * threads);
        // The command line and the table's totals, then two lines a read: worker 0 traced the
        // first 11 batches, worker 1 the next 11, each after the other had ended.
        const std::vector<std::string> lines = TextLines(FileContents(out + "/" + seen.traceFileName));
        ASSERT_EQ(lines.size(), 2u + 2u * 11000 * threads) << seen.traceFileName;
        EXPECT_EQ(lines[0], run->commandLine);
        for (int32_t r = 0; r < 11000 * threads; r++) {
            const std::string worker = std::to_string(r / 11000);
            const std::string header = "@" + inputs[0][static_cast<size_t>(r)].id;
            ASSERT_EQ(lines[2 + 2 * r], worker + " " + header) << r;
            ASSERT_EQ(lines[3 + 2 * r], worker) << r;
        }
        // The trace belonged to the run: nothing reaches its file once the run is over.
        TraceClumpAdd("after the run");
        EndReadTrace();
        EXPECT_EQ(TextLines(FileContents(out + "/" + seen.traceFileName)), lines);
    }
}

TEST_F(HealRunTest, ATracedRunThatStopsBeforeTheEndOfItsInputSaysSo) {
    struct Case {
        int32_t reads, threads;
        int64_t healed;  // 0: the whole input was healed and nothing is said
    };
    // Two workers stop at 22000 of 25000 reads, so the warning is due. One worker gets through
    // 5000 reads, and three could take 33000, so in those cases the whole input is healed and
    // nothing may be said.
    for (const Case c : {Case{25000, 2, 22000}, Case{5000, 1, 0}, Case{25000, 3, 0}}) {
        SCOPED_TRACE(testing::Message() << c.reads << " reads, " << c.threads << " threads");
        const Config config{"", Input::fastq, {c.reads}, c.threads, false, false, {"--trace"}};
        std::optional<RunFiles> run;
        const std::string out = dir.File("stop" + std::to_string(c.reads) + "_" + std::to_string(c.threads));
        const std::vector<std::string> args = Args(config, WriteInputs(config), out);
        // The arguments and inputs are prepared before capturing starts, so only what the run
        // itself writes to stderr is compared with the exact text.
        testing::internal::CaptureStderr();
        const std::string error = Heal(args, &run);
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_EQ(error, "");
        EXPECT_EQ(static_cast<int64_t>(Collect(*run).healed[0].size()), c.healed > 0 ? c.healed : c.reads);
        const std::string warning = "norvane: warning: a traced run heals only the first 10,000 or so reads of each "
                                    "thread: " + std::to_string(c.healed) +
                                    " reads were healed and written, any further input was not read\n";
        EXPECT_EQ(said, c.healed > 0 ? warning : "");
    }
}

TEST_F(HealRunTest, AnErrorMidRunStopsEveryWorkerAndNamesTheFile) {
    // A record whose qualities are shorter than its bases, deep in the second file.
    std::vector<Read> first = MakeReads(6000, 1), second = MakeReads(6000, 2);
    std::string bad = Fastq(second);
    const std::string marker = "@" + second[4500].id + "\n" + second[4500].bases + "\n+\n";
    // Takes three quality characters from the record at index 4500. Reads have at least 30, so the
    // record keeps its four lines and only the lengths disagree. The marker includes the header,
    // so it matches this record alone.
    bad.erase(bad.find(marker) + marker.size(), 3);
    const std::string one = WriteFile(dir.File("e_1.fq"), Fastq(first));
    const std::string two = WriteFile(dir.File("e_2.fq"), Fastq(second));
    // A good run comes first so that outputs exist under the final names. The failing runs below
    // then write to the same folder and must leave them untouched.
    ASSERT_EQ(Heal({"-m", "5", "-o", dir.File("err"), KmerFile(), one, two}), "");
    const auto earlier = DirContents(dir.File("err"));
    ASSERT_EQ(earlier.size(), 3u);  // two healed files and the statistics
    WriteFile(two, bad);
    for (int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        std::optional<RunFiles> run;
        const std::string error =
            Heal({"-m", "5", "-t", std::to_string(threads), "-o", dir.File("err"), KmerFile(), one, two}, &run);
        EXPECT_NE(error.find(two), std::string::npos) << error;
        EXPECT_EQ(console.find("reads kept out"), std::string::npos) << "no report after a failure";
        // Ends the run before the folder is examined, so the comparison also covers whatever the
        // run does to its outputs when it is destroyed.
        run.reset();
        EXPECT_EQ(DirContents(dir.File("err")), earlier) << "the earlier outputs whole, nothing half-written";
    }
}

TEST_F(HealRunTest, MatesThatAreNotInStepStopTheRun) {
    const std::vector<Read> first = MakeReads(3000, 1), second = MakeReads(3000, 2);
    struct Case {
        const char* what;
        std::vector<Read> one, two;
        std::string error;
    };
    std::vector<Read> swapped = second;
    // Indexes 2400 and 2401 change places, so the first disagreement is at record 2401 counted
    // from one, where p2400/1 meets p2401/2.
    std::swap(swapped[2400], swapped[2401]);
    const std::vector<Case> cases = {
        {"second file shorter", first, {second.begin(), second.begin() + 2900},
         "paired files of unequal length: " + dir.File("m_2.fq") + " ends after 2900 records, " + dir.File("m_1.fq") +
             " holds 3000"},
        {"first file shorter by a whole batch", {first.begin(), first.begin() + 2000}, second,
         "paired files of unequal length: " + dir.File("m_1.fq") + " ends after 2000 records, " + dir.File("m_2.fq") +
             " holds 3000"},
        {"two mates swapped", first, swapped,
         "mates out of step at record 2401: @p2400/1 in " + dir.File("m_1.fq") + " but @p2401/2 in " +
             dir.File("m_2.fq") + " (--no-name-check heals them as they stand)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string one = WriteFile(dir.File("m_1.fq"), Fastq(c.one));
        const std::string two = WriteFile(dir.File("m_2.fq"), Fastq(c.two));
        for (int32_t threads : {1, 4}) {
            // The folder depends only on the thread count and is shared by all the cases, so a
            // file left by one case would also fail the next.
            const std::string out = dir.File("m" + std::to_string(threads));
            EXPECT_EQ(Heal({"-m", "5", "-t", std::to_string(threads), "-o", out, KmerFile(), one, two}), c.error);
            EXPECT_TRUE(fs::is_empty(out)) << "nothing under a final name";
        }
    }
    // One file holding mates in turn: checked the same way, healed as the two files are.
    std::string interleaved, odd;
    for (size_t i = 0; i < first.size(); i++) interleaved += Fastq({first[i], second[i]});
    const std::string both = WriteFile(dir.File("both.fq"), interleaved);
    ASSERT_EQ(Heal({"-m", "5", "-t", "4", "--interleaved", "-o", dir.File("il"), KmerFile(), both}), "");
    ASSERT_EQ(Heal({"-m", "5", "-t", "4", "-o", dir.File("two"), KmerFile(), WriteFile(dir.File("m_1.fq"), Fastq(first)),
                    WriteFile(dir.File("m_2.fq"), Fastq(second))}),
              "");
    std::string paired;
    // Without -g the output names here end in _healed5, while -g T gives names such as d_T.fq.
    const std::vector<std::string> one = TextLines(FileContents(dir.File("two/m_1_healed5.fq")));
    const std::vector<std::string> two = TextLines(FileContents(dir.File("two/m_2_healed5.fq")));
    ASSERT_EQ(one.size(), two.size());
    // Builds the expected interleaved output by taking one four-line record from each file in
    // turn, as both.fq itself was put together.
    for (size_t i = 0; i < one.size(); i += 4)
        for (const auto* lines : {&one, &two})
            for (size_t l = i; l < i + 4; l++) paired += (*lines)[l] + "\n";
    EXPECT_EQ(FileContents(dir.File("il/both_healed5.fq")), paired);

    // The 3000 pairs fill 6000 records, so the added read is record 6001 and has no mate.
    const std::string cut = WriteFile(dir.File("cut.fq"), interleaved + Fastq({first[0]}));
    EXPECT_EQ(Heal({"-m", "5", "--interleaved", "-o", dir.File("ilc"), KmerFile(), cut}),
              "interleaved read file " + cut + " ends with a read without its mate: @p0/1 (record 6001)");
    // The extra p0/1 in front moves every read by one place. Records 1 and 2 are then both p0/1
    // and agree by name, so the first mismatch is at records 3 and 4, p0/2 and p1/1.
    std::string shifted = Fastq({first[0]}) + interleaved;
    const std::string out = WriteFile(dir.File("shifted.fq"), shifted);
    EXPECT_EQ(Heal({"-m", "5", "--interleaved", "-o", dir.File("ils"), KmerFile(), out}),
              "mates out of step at records 3 and 4 of " + out +
                  ": @p0/2 and @p1/1 (--no-name-check heals them as they stand)");

    // Told so, the healer heals swapped mates as they stand.
    EXPECT_EQ(Heal({"-m", "5", "--no-name-check", "-o", dir.File("unchecked"), KmerFile(),
                    WriteFile(dir.File("m_1.fq"), Fastq(first)), WriteFile(dir.File("m_2.fq"), Fastq(swapped))}),
              "");
}

TEST_F(HealRunTest, AnUnreadableBlockMidRunStopsTheRunNamingTheFile) {
    // Compressed reads damaged well past the first block the read-ahead takes.
    std::string bytes = CommonCode::Testing::GzipBytes(Fastq(MakeReads(40000, 1)), 1);
    // Inverting all the bits changes each of the 64 bytes for certain, whereas writing a fixed
    // value could leave some of them as they were.
    for (size_t i = bytes.size() * 3 / 4; i < bytes.size() * 3 / 4 + 64; i++) bytes[i] = static_cast<char>(~bytes[i]);
    const std::string reads = WriteFile(dir.File("z.fq.gz"), bytes);
    for (int32_t threads : {1, 4}) {
        const std::string error =
            Heal({"-m", "5", "-t", std::to_string(threads), "-o", dir.File("z"), KmerFile(), reads});
        EXPECT_NE(error.find(reads), std::string::npos) << error;
    }
}

TEST_F(HealRunTest, AFullDiskStopsTheRunNamingTheOutput) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string reads = WriteFile(dir.File("d.fq"), Fastq(MakeReads(9000, 1)));
    fs::create_directory(dir.File("full"));
    // /dev/full accepts being opened but refuses writes for lack of space. The link stands under
    // the name that the output of d.fq gets with -g T, so the error can be expected to contain
    // that name.
    fs::create_symlink("/dev/full", dir.File("full/d_T.fq"));
    for (int32_t threads : {1, 4}) {
        const std::string error = Heal({"-m", "5", "-t", std::to_string(threads), "-o", dir.File("full"), "-g", "T",
                                        KmerFile(), reads});
        EXPECT_NE(error.find("d_T.fq"), std::string::npos) << error;
    }
}

TEST_F(HealRunTest, BadTablesStopTheRunNamingTheFile) {
    const std::string reads = WriteFile(dir.File("b.fq"), Fastq(MakeReads(10, 1)));
    struct Case {
        const char* what;
        std::string kmers, pairs;  // pairs empty: no pairs file
    };
    // Just the k-mer length, with no k-mers after it. The cases with a pairs file use these so
    // that the fault to be reported is in the pairs.
    const std::string k25("\x19\0\0\0", 4), k12("\x0c\0\0\0", 4);
    const std::string record1 = std::string("\1\0\0\0\0\0\0\0", 8) + std::string("\7\0\0\0", 4);
    const std::string record2 = std::string("\2\0\0\0\0\0\0\0", 8) + std::string("\7\0\0\0", 4);
    const std::vector<Case> cases = {
        {"k-mer length out of range", std::string("\x28\0\0\0", 4), ""},
        {"k-mer file too short", "\x19", ""},
        {"unsorted pairs", k25, std::string("\x05\0\0\0", 4) + record2 + record1},
        {"negative pair gap", k25, std::string("\xff\xff\xff\xff", 4) + record1},
        {"pairs beside a short k", k12, std::string("\x05\0\0\0", 4) + record1},
    };
    // Leaves outputs of a successful run in place, so that each failing load below can be shown
    // not to have touched them.
    ASSERT_EQ(Heal({"-m", "5", "-o", dir.File("bad"), KmerFile(), reads}), "");
    const auto earlier = DirContents(dir.File("bad"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, because a pairs file is picked up by its name beside the
        // k-mer file. In a shared folder, x.pairs of one case would also be loaded by the next.
        TempDir tables;
        const std::string kmers = WriteFile(tables.File("x.kmers"), c.kmers);
        std::string named = kmers;
        // The pairs file is not passed on the command line. When there is one, it is the file at
        // fault, so the error has to name it and not the k-mer file.
        if (!c.pairs.empty()) named = WriteFile(tables.File("x.pairs"), c.pairs);
        const std::string error = Heal({"-m", "5", "-o", dir.File("bad"), kmers, reads});
        EXPECT_NE(error.find(named), std::string::npos) << error;
        EXPECT_EQ(DirContents(dir.File("bad")), earlier) << "a table that fails to load changes no output";
    }
    EXPECT_NE(Heal({"-m", "5", dir.File("missing.kmers"), reads}).find("missing.kmers"), std::string::npos);
}

TEST_F(HealRunTest, TheTablesTheWorkersReadAreInPlaceForTheRun) {
    const std::string reads = WriteFile(dir.File("s.fq"), Fastq(MakeReads(10, 1)));
    const std::string record = std::string("\1\0\0\0\0\0\0\0", 8) + std::string("\7\0\0\0", 4);
    // Shares its base name with the t.kmers that KmerFile writes, which is how the run finds it.
    // Its first four bytes hold the gap of 5 checked below, and a single record follows.
    WriteFile(dir.File("t.pairs"), std::string("\x05\0\0\0", 4) + record);
    ASSERT_EQ(Heal({"-m", "5", "-o", dir.File("tables"), KmerFile(), reads}), "");
    EXPECT_EQ(seen.merSize, 25);
    EXPECT_TRUE(seen.uniqueMers);
    EXPECT_EQ(seen.pairs, 1);
    EXPECT_EQ(seen.pairGap, 5);
    EXPECT_EQ(seen.pairFullLength, 37);
    EXPECT_EQ(seen.trapSize, 10u * (1 + 20 * 3));
    EXPECT_NE(console.find("loaded 1 k-mer pairs from " + dir.File("t.pairs")), std::string::npos) << console;

    // The same run without the file shows that the pairs table is optional and that its absence is
    // not an error.
    fs::remove(dir.File("t.pairs"));
    ASSERT_EQ(Heal({"-m", "5", "-o", dir.File("tables"), KmerFile(), reads}), "");
    EXPECT_EQ(seen.pairs, -1) << "no pairs file, no pairs table";
}

// The record the workers get holds the options as the set-up completed them and everything
// the set-up and the tables found; the tables and the references move in, nothing is copied.
TEST(FreezeSettings, TheRecordHoldsTheCompletedOptionsAndWhatTheSetUpAndTablesFound) {
    HealOptions options;
    options.minReps = 7;
    options.outputTag = "T";
    options.traceLevel = traceDetailed;
    options.pairedReads = true;
    options.errorModel = homopolymerErrorModel;
    RunFiles run;
    run.qualBase = 64;
    run.commandLine = "norvane -m 7 k r";
    run.refSequences = {{"r1", "=ACGT"}};
    RunTables tables;
    tables.merSize = 21;
    tables.averageDepth = 30;
    tables.pairGap = 5;
    tables.pairFullLength = 37;
    // Empty tables are enough here, since the test checks which objects the record points to and
    // not what they contain.
    tables.uniqueMers = std::make_shared<const CommonCode::MerTable<uint64_t>>(0);
    tables.merPairs = std::make_shared<const CommonCode::MerTable<int32_t>>(0);
    tables.lowComplexityTrap.insert(42);
    tables.traceFileName = "T_trace_21_7.txt";
    // The addresses have to be taken before the call, because afterwards tables no longer holds
    // the pointers. Equal addresses in the record show that the tables were handed over and not
    // copied.
    const auto* counts = tables.uniqueMers.get();
    const auto* pairs = tables.merPairs.get();

    const HealSettings settings = FreezeSettings(options, run, tables);
    EXPECT_EQ(settings.minReps, 7);
    EXPECT_EQ(settings.outputTag, "T");
    EXPECT_EQ(settings.traceLevel, traceDetailed);
    EXPECT_TRUE(settings.pairedReads);
    EXPECT_EQ(settings.errorModel, homopolymerErrorModel);
    EXPECT_EQ(settings.qualBase, 64);
    EXPECT_EQ(settings.commandLine, "norvane -m 7 k r");
    EXPECT_EQ(settings.refSequences, (std::unordered_map<std::string, std::string>{{"r1", "=ACGT"}}));
    EXPECT_EQ(settings.merSize, 21);
    EXPECT_EQ(settings.averageDepth, 30);
    EXPECT_EQ(settings.pairGap, 5);
    EXPECT_EQ(settings.pairFullLength, 37);
    EXPECT_EQ(settings.uniqueMers.get(), counts);
    EXPECT_EQ(settings.merPairs.get(), pairs);
    EXPECT_TRUE(settings.lowComplexityTrap.contains(42));
    EXPECT_EQ(settings.lowComplexityTrap.size(), 1u);
    EXPECT_EQ(settings.traceFileName, "T_trace_21_7.txt");
    // A shared_ptr that was moved from is empty, so this tells a move from a copy, which would
    // leave a second owner in tables.
    EXPECT_FALSE(tables.uniqueMers) << "the count table moved into the record";
    EXPECT_TRUE(run.refSequences.empty()) << "the references moved into the record";
}
