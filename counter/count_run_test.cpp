/*
 * Runs the whole program inside the test process on small read files in temporary directories,
 * then checks the exit status, the text printed and the exact set of files left behind. Expected
 * tables are counted by brute force from the same reads, so the checks do not lean on the counter
 * itself. Tests that end a run by a signal fork a child for it and inspect the directory from the
 * parent. The stream tests feed a pipe or FIFO from a writer thread while the count runs, and
 * compare the table with the one from a regular file.
 */
#include "counter/count_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/mer_count_file.h"
#include "common/mer_file_names.h"
#include "common/mer_strings.h"
#include "common/mer_table.h"
#include "common/test_files.h"
#include "common/cleanup_files.h"
#include "counter/count_fixtures.h"

namespace NorvaneCount {
namespace {

using CommonCode::InstallCleanupHandler;
using CommonCode::RegisterForCleanup;
using CommonCode::Testing::TempDir;
using CommonCode::Testing::WriteFile;
using namespace NorvaneCount::Testing;
namespace MS = CommonCode::MerStrings;

TEST(CountRun, TheHealersLoaderReadsTheTablesItWrites) {
    TempDir dir;
    std::vector<std::string> reads = RandomReads(600, 5);
    const std::string readsFN = WriteFile(dir.File("sample.fastq"), AsFastq(reads));
    // No -o is given, so the table is named after the reads and k: sample.fastq with -k 21 gives
    // sample_21.kmers, and the other outputs share that stem.
    Outcome run = Main({"-k", "21", "-t", "3", "--memory", "0.0001", "--pairs-gap", "4", readsFN});
    ASSERT_EQ(run.status, 0) << run.console;
    const std::string countFN = dir.File("sample_21.kmers");
    EXPECT_EQ(Files(dir), (std::vector<std::string>{"sample.fastq", "sample_21.hist", "sample_21.kmers",
                                                    "sample_21.pairs"}));  // nothing temporary left
    EXPECT_NE(run.console.find("suggested -m "), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("counted 600 reads"), std::string::npos) << run.console;
    // The last line is the healer's command to run next.
    EXPECT_NE(run.console.find(" -t 3 " + countFN + " " + readsFN + "\n"), std::string::npos) << run.console;
    // The search for a newline starts at size - 2 to step over the one that ends the output. What
    // it finds is the end of the line before the last, and + 1 is where the last line starts.
    EXPECT_EQ(run.console.rfind("next: norvane -m "), run.console.rfind('\n', run.console.size() - 2) + 1);

    CountMap all = BruteForceMers(reads, 21);
    // The 2 matches the minimum the run uses when --min-count is absent. Depth is the sum over
    // both strands, so a k-mer seen once on each strand is kept.
    CountMap expected = KeepAtLeast(all, 2, [](const Counts& n) { return n.plus + n.rc; });
    // The histogram beside the table covers every distinct k-mer, kept or not.
    std::map<int64_t, int64_t> depths, histogram;
    for (const auto& [mer, n] : all) depths[n.plus + n.rc]++;
    std::istringstream hist(ReadBytes(dir.File("sample_21.hist")));
    for (int64_t depth, n; hist >> depth >> n;) histogram[depth] = n;
    EXPECT_EQ(histogram, depths);

    std::unique_ptr<CommonCode::MerTable<uint64_t>> table;
    int32_t k = 0;
    MS::CountTally tally;
    MS::LoadMerCountFile(countFN, {}, table, k, tally);
    const int64_t unique = tally.unique;
    ASSERT_EQ(k, 21);
    // Equal sizes here, together with a hit for each expected k-mer in the loop below, also rule
    // out extra entries in the table.
    EXPECT_EQ(unique, static_cast<int64_t>(expected.size()));
    for (const auto& [mer, n] : expected) {
        uint64_t value = 0;
        ASSERT_TRUE(table->TryGetValue(mer, value));
        // The packed pair is compared rather than the sum, so counts credited to the wrong strand
        // fail even when the depth is right.
        EXPECT_EQ(value, MS::CountPair(static_cast<int32_t>(n.plus), static_cast<int32_t>(n.rc)));
    }

    // The pairs table sits where the healer looks for it and loads in its table type.
    const std::string pairsFN = MS::PairsFileName(countFN);
    auto pairs = ParsePairsFile(ReadBytes(pairsFN), 4);
    EXPECT_EQ(pairs, KeepAtLeast(BruteForcePairs(reads, 4), 2, [](int64_t n) { return n; }));
    CommonCode::MerTable<int32_t> pairTable(static_cast<int64_t>(pairs.size()), 16);  // partitioned
    // All pairs go in before LoadFinished, whose result tells whether the table took the load.
    for (const auto& [pair, n] : pairs) pairTable.Add(pair, static_cast<int32_t>(n));
    EXPECT_TRUE(pairTable.LoadFinished());
}

TEST(CountRun, QueryShowsBothStrandCountsWhicheverFormIsStored) {
    TempDir dir;
    // ACGGT (canonical: ACCGT is its reverse complement and smaller) seen 3 times, ACCGT twice.
    const std::string readsFN =
        WriteFile(dir.File("q.fa"), ">a\nACGGT\n>b\nACGGT\n>c\nacggt\n>d\nACCGT\n>e\nACCGT\n>f\nTTTTT\n");
    // TTTTT occurs once, so the usual minimum of 2 would drop it and the AAAAA lookup below would
    // find nothing; --min-count 1 keeps it.
    ASSERT_EQ(Main({"-k", "5", "--min-count", "1", "-o", dir.File("q.kmers"), readsFN}).status, 0);
    Outcome q = Main({"--query", dir.File("q.kmers"), "ACGGT", "accgt", "AAAAA", "GGGGG"});
    ASSERT_EQ(q.status, 0) << q.console;
    // The first number is for the k-mer as typed and the second for its reverse complement. Reads
    // a, b and c hold ACGGT (c in lower case) and d and e hold ACCGT, giving 3 and 2; asking for
    // accgt swaps them to 2 and 3 and echoes the typed case.
    EXPECT_NE(q.console.find("ACGGT\t3\t2\n"), std::string::npos) << q.console;
    EXPECT_NE(q.console.find("accgt\t2\t3\n"), std::string::npos) << q.console;
    // AAAAA itself is in no read, but its reverse complement TTTTT is in one, so it shows 0 and 1
    // and counts as present. GGGGG is absent on both strands, which makes 3 present out of 4.
    EXPECT_NE(q.console.find("AAAAA\t0\t1\n"), std::string::npos) << q.console;
    EXPECT_NE(q.console.find("GGGGG\t0\t0\n"), std::string::npos) << q.console;
    EXPECT_NE(q.console.find("4 k-mers looked up, 3 present"), std::string::npos) << q.console;
    // Four letters cannot be looked up in a table of k = 5; this is a user fault with status 2,
    // not a k-mer with zero counts.
    EXPECT_EQ(Main({"--query", dir.File("q.kmers"), "ACGG"}).status, 2);
}

// Each case pairs arguments with a status and a piece of the message. Status 2 marks a command
// line that is refused as given, status 1 a file or directory that cannot be used.
TEST(CountRun, FaultsAreOneLineNamingTheValueOrFile) {
    TempDir dir;
    const std::string readsFN = WriteFile(dir.File("r.fq"), AsFastq(RandomReads(200, 9)));
    TempDir links;  // kept apart, so that dir ends holding the reads alone
    const std::string hardLink = links.File("hard.fq"), symLink = links.File("sym.fq");
    // The hard link, the symbolic link and the "./" spelling all reach the same file under names
    // that differ as text, so comparing the arguments as strings would miss the repeat.
    std::filesystem::create_hard_link(readsFN, hardLink);
    std::filesystem::create_symlink(readsFN, symLink);
    const std::string otherSpelling = dir.File("") + "./r.fq";
    const std::string emptyFN = WriteFile(links.File("empty.fq"), "");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"-k", "0", readsFN}, 2, "bad value for -k: '0'"},
        {{"-k", "33", readsFN}, 2, "bad value for -k: '33'"},
        {{"--memory", "-1", readsFN}, 2, "bad value for --memory: '-1'"},
        {{"--pairs-gap", "x", readsFN}, 2, "bad value for --pairs-gap: 'x'"},
        {{"--frobnicate", readsFN}, 2, "unknown option: --frobnicate"},
        {{"-t"}, 2, "option -t needs a value"},
        {{}, 2, "no read files given"},
        {{"--pairs-gap", "2", "-o", dir.File("x.bin"), readsFN}, 2, "must have the extension .kmers"},
        {{"-o", readsFN, readsFN}, 2, "is the read file"},
        {{"-t", "257", readsFN}, 2, "bad value for -t: '257' (a whole number from 1 to 256)"},
        // The same file twice would double every depth, whatever the name it is given by.
        {{readsFN, readsFN}, 2, readsFN + " is given twice (as " + readsFN + " and " + readsFN + "): its k-mers"},
        {{readsFN, otherSpelling}, 2, otherSpelling + " is given twice (as " + readsFN + " and " + otherSpelling + ")"},
        {{hardLink, readsFN}, 2, readsFN + " is given twice (as " + hardLink + " and " + readsFN + ")"},
        {{readsFN, symLink}, 2, symLink + " is given twice (as " + readsFN + " and " + symLink + ")"},
        {{dir.File("missing.fq")}, 1, "cannot open " + dir.File("missing.fq")},
        {{"-o", dir.File("no/such/dir/x.kmers"), readsFN}, 1,
         "cannot create " + dir.File("no/such/dir/x.kmers") + ": No such file or directory"},
        // Outputs are renamed into place, which must never replace a device or a directory.
        {{"-o", "/dev/full", "--tmp", dir.File(""), readsFN}, 1, "output /dev/full is not a regular file"},
        {{"-o", dir.File(""), readsFN}, 1, "is a directory"},
        {{"--tmp", dir.File("nowhere"), readsFN}, 1, "cannot create temporary files in " + dir.File("nowhere")},
        {{"-o", links.File("e.kmers"), emptyFN}, 1, "no reads in " + emptyFN + ": nothing to count"},
    };
    for (const Case& c : cases) {
        Outcome run = Main(c.args);
        EXPECT_EQ(run.status, c.status) << run.errors;
        // The fault is one line on standard error, named by the program; none on standard output.
        EXPECT_EQ(run.errors.rfind("norvane-count: ", 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        EXPECT_EQ(run.console.find(c.message), std::string::npos) << run.console;
    }
    // Nothing half-written or temporary is left behind.
    EXPECT_EQ(Files(dir), std::vector<std::string>{"r.fq"});
    EXPECT_EQ(Main({"--help"}).status, 0);
    EXPECT_NE(Main({"--version"}).console.find("norvane-count"), std::string::npos);
}

TEST(CountRun, OutputNamesComeFromTheFirstReadFileAndK) {
    struct Case {
        const char* reads;
        int k;
        const char* count;
        const char* histogram;
    } cases[] = {
        {"/data/s_1.fastq.gz", 25, "/data/s_1_25.kmers", "/data/s_1_25.hist"},
        {"reads.fa", 31, "reads_31.kmers", "reads_31.hist"},
        {"dir.v2/reads", 9, "dir.v2/reads_9.kmers", "dir.v2/reads_9.hist"},
    };
    for (const Case& c : cases) {
        // For /data/s_1.fastq.gz both .gz and .fastq go before _25.kmers is added. In dir.v2/reads
        // the only dot belongs to the directory, so nothing is cut.
        EXPECT_EQ(DefaultCountFileName(c.reads, c.k), c.count);
        EXPECT_EQ(HistogramFileName(c.count), c.histogram);
    }
    EXPECT_EQ(HistogramFileName("table.bin"), "table.bin.hist");
}

TEST(CountRun, AnInterruptRemovesTheRegisteredFiles) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        const std::string spill = WriteFile(dir.File("spill.tmp"), "x");
        // The signal is meant to end the process, so it is raised in a child and the parent looks
        // at what is left.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            InstallCleanupHandler();
            RegisterForCleanup(spill);
            RegisterForCleanup("/dev/null");  // never removed: not a regular file
            raise(sig);
            // If the handler swallowed the signal, the child would get here and exit normally, and
            // the WIFSIGNALED check in the parent would fail. _exit also keeps the child from
            // running the destructor of dir or going on with the test suite.
            _exit(0);  // not reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must die of the signal itself and not merely exit with a failure status, so
        // that whoever started it can tell it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
        EXPECT_FALSE(std::filesystem::exists(spill)) << sig;
        EXPECT_TRUE(std::filesystem::exists("/dev/null"));
    }
}

TEST(CountRun, AFailedCountLeavesTheEarlierTableWhole) {
    TempDir dir;
    const std::string readsFN = WriteFile(dir.File("r.fq"), AsFastq(RandomReads(300, 3)));
    const std::string countFN = dir.File("t.kmers");
    ASSERT_EQ(Main({"-k", "15", "--pairs-gap", "2", "-o", countFN, readsFN}).status, 0);
    // Snapshot by file name and content, taken before the bad file exists.
    const auto before = Contents(dir);
    ASSERT_EQ(before.size(), 4u);  // reads, .kmers, .hist, .pairs

    // The second file fails once the outputs are being written: its last record has no '+' line.
    const std::string badFN = WriteFile(dir.File("bad.fq"), AsFastq(RandomReads(300, 4)) + "@x\nACGT\nIIII\n@y\n");
    Outcome failed = Main({"-k", "15", "--pairs-gap", "2", "-o", countFN, readsFN, badFN});
    EXPECT_EQ(failed.status, 1) << failed.errors;
    auto after = Contents(dir);
    // bad.fq was written after the snapshot, so it is taken out before the two are compared.
    after.erase("bad.fq");
    EXPECT_EQ(after, before);  // nothing temporary left, the earlier table untouched
}

TEST(CountRun, AKilledCountLeavesAWholeTableAndNoTemporaries) {
    TempDir dir;
    const std::vector<std::string> reads = RandomReads(40000, 11);
    const std::string readsFN = WriteFile(dir.File("r.fq"), AsFastq(reads));
    const std::string countFN = dir.File("t.kmers");
    // This table keeps k-mers seen once, while the children below run with the default minimum of
    // 2. K-mers of depth 1 therefore tell the earlier table from a new one.
    ASSERT_EQ(Main({"-k", "21", "--min-count", "1", "-o", countFN, readsFN}).status, 0);
    const auto earlier = Contents(dir);

    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child shares the test's standard output and error, so both are sent to /dev/null
            // to keep its messages out of the test log.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            _exit(CountMain({"-k", "21", "-t", "2", "-o", countFN, readsFN}));
        }
        // Signalled once its temporaries appear: wherever it is then, at the end only a
        // whole table, the earlier one or the new one, may be there.
        for (int wait = 0; wait < 20000; wait++) {
            // The wait is bounded: 20000 rounds of 100 microseconds, about two seconds of sleep.
            // If no temporary has been seen by then the signal is sent anyway, since the checks
            // below accept a child stopped at any point or already finished.
            bool started = false;
            for (const std::string& name : Files(dir)) started |= name.find(".tmp") != std::string::npos;
            if (started) break;
            usleep(100);
        }
        // The child may have exited already. It has not been waited for yet, so its process id
        // cannot have been reused and the signal reaches nobody else.
        kill(child, sig);
        int status = 0;
        // How the child ended is not checked, because both dying of the signal and finishing first
        // are allowed; only the directory is judged.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const auto now = Contents(dir);
        // Nothing was replaced, so there is no more to check for this signal. Once one child has
        // put its table in place, later rounds no longer match the earlier snapshot and take the
        // full check below, even if their own child was stopped early.
        if (now == earlier) continue;
        std::string names;
        for (const auto& [name, bytes] : now) names += name + " ";
        ASSERT_EQ(now.size(), 3u) << sig << ": " << names;  // reads, .kmers, .hist: no temporary left
        CountMap expected = KeepAtLeast(BruteForceMers(reads, 21), 2, [](const Counts& n) { return n.plus + n.rc; });
        EXPECT_TRUE(ParseCountFile(ReadBytes(countFN), 21) == expected) << sig;
        EXPECT_NE(now.at("t.hist"), earlier.at("t.hist")) << sig;  // the histogram of the same count
    }
}

TEST(CountRun, TablesInADirectoryNamedLikeATable) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("run.kmers"));
    const std::string readsFN = WriteFile(dir.File("r.fq"), AsFastq(RandomReads(100, 5)));
    const std::string countFN = dir.File("run.kmers/r.kmers");
    // The directory also ends in .kmers, so the pairs name must come from changing the end of the
    // path alone: run.kmers/r.kmers gives run.kmers/r.pairs. A gap of 0 is a real gap and still
    // writes a pairs table.
    Outcome run = Main({"-k", "17", "--pairs-gap", "0", "-o", countFN, readsFN});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(std::filesystem::exists(dir.File("run.kmers/r.pairs")));

    // A count without pairs takes away the pairs table of the earlier one, which the healer
    // would otherwise load beside the new table.
    run = Main({"-k", "17", "-o", countFN, readsFN});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(dir.File("run.kmers/r.pairs")));
    // The whole of standard error is compared, so the warning must be the only thing printed
    // there, and the status above stays 0.
    EXPECT_EQ(run.errors, "norvane-count: warning: removed " + dir.File("run.kmers/r.pairs") +
                              ": an earlier count's pairs table does not belong to this one\n");
}

}  // namespace
}  // namespace NorvaneCount

namespace NorvaneCount {
namespace {

// Runs the counter with text streaming into one end of a pipe (or FIFO) from a thread, the
// way `zcat reads.fq.gz | norvane-count -` would; stdout and stderr captured together.
struct StreamRun {
    // The status from CountMain, or -1 when the pipe could not be made and nothing was run.
    int status;
    std::string console;
};

// An empty fifo means the text arrives on standard input through a pipe; otherwise fifo is the
// path the writer opens. A path that does not exist makes that open fail, so nothing is written
// and args can name a regular file.
StreamRun CountFromStream(const std::vector<std::string>& args, const std::string& text, const std::string& fifo) {
    int fds[2] = {-1, -1};
    int savedStdin = -1;
    if (fifo.empty()) {
        if (pipe(fds) != 0) return {-1, "pipe failed"};
        // CountMain reads the standard input of this very process, so the real one is kept aside
        // and put back afterwards.
        savedStdin = dup(STDIN_FILENO);
        dup2(fds[0], STDIN_FILENO);
        // Leaves descriptor 0 as the only read end. With a second one open, restoring standard
        // input would not break the pipe, and a writer blocked on a full pipe would never return.
        close(fds[0]);
    }
    std::thread writer([&] {
        // Opening a FIFO for writing waits until someone opens it for reading, which is why it
        // happens in the thread and not before CountMain starts.
        int fd = fifo.empty() ? fds[1] : ::open(fifo.c_str(), O_WRONLY);
        // When the count stops reading early, a write would otherwise raise SIGPIPE and kill the
        // test process. Ignored, it makes write return -1, which ends the loop.
        signal(SIGPIPE, SIG_IGN);
        for (size_t done = 0; fd >= 0 && done < text.size();) {
            // A write may take only part of the text, so done moves on by what was accepted.
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // Closing the write end is what gives the reader its end of file; without it the count
        // would wait for more.
        if (fd >= 0) close(fd);
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = CountMain(args);
    std::string console = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    if (savedStdin >= 0) {
        dup2(savedStdin, STDIN_FILENO);  // closes the pipe: a writer still writing stops
        close(savedStdin);
    }
    struct stat st;
    // After a refusal the writer still waits in open, and join would wait for it forever. A
    // successful count has already read the FIFO, so opening it again here could block with no
    // writer left; hence the status test.
    if (!fifo.empty() && status != 0 && stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        // A refused FIFO was never opened: take what the writer has to give.
        int fd = ::open(fifo.c_str(), O_RDONLY);
        char sink[4096];
        while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
        }
        if (fd >= 0) close(fd);
    }
    writer.join();
    return {status, console};
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CountRun, PipesFifosAndStandardInputAreReadOnce) {
    TempDir dir;
    const std::string text = AsFastq(RandomReads(3000, 12));
    const std::string readsFN = WriteFile(dir.File("r.fq"), text);
    ASSERT_EQ(CountFromStream({"-k", "21", "-o", dir.File("file.kmers"), readsFN}, "", dir.File("none")).status, 0);
    const std::string expected = Bytes(dir.File("file.kmers"));
    // Bytes gives an empty string for a file it cannot open, so without this a missing reference
    // would equal a missing result.
    ASSERT_GT(expected.size(), 4u);

    const std::string gz = CommonCode::Testing::GzipBytes(text);
    // Gzip data on standard input has no file name to give it away, and three threads must still
    // produce the same bytes as the plain file did.
    StreamRun piped = CountFromStream({"-k", "21", "-t", "3", "-o", dir.File("stdin.kmers"), "-"}, gz, "");
    EXPECT_EQ(piped.status, 0) << piped.console;
    EXPECT_EQ(Bytes(dir.File("stdin.kmers")), expected);
    piped = CountFromStream({"-k", "21", "-o", dir.File("devstdin.kmers"), "/dev/stdin"}, text, "");
    EXPECT_EQ(piped.status, 0) << piped.console;
    EXPECT_EQ(Bytes(dir.File("devstdin.kmers")), expected);

    const std::string fifo = dir.File("reads.fq");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    StreamRun named = CountFromStream({"-k", "21", "-o", dir.File("fifo.kmers"), fifo}, text, fifo);
    EXPECT_EQ(named.status, 0) << named.console;
    EXPECT_EQ(Bytes(dir.File("fifo.kmers")), expected);

    // What a stream cannot do is refused before anything is read or created.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-"}, "not a regular file, so there is no place beside it for the count file: name it with -o"},
        {{"-o", dir.File("p.kmers"), "--pairs-gap", "2", "-"}, "--pairs-gap reads the read files twice, but standard input"},
        {{"-o", dir.File("twice.kmers"), "-", "-"}, "standard input is given twice"},
        {{"-o", dir.File("twice.kmers"), fifo, readsFN, fifo}, fifo + " is given twice"},
    };
    for (const Case& c : cases) {
        // The last argument picks the stream: the FIFO when it is named there, otherwise a pipe on
        // standard input.
        StreamRun run = CountFromStream(c.args, text, c.args.back() == fifo ? fifo : "");
        EXPECT_EQ(run.status, 2) << run.console;
        EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("p.kmers")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("twice.kmers")));
}

}  // namespace
}  // namespace NorvaneCount
