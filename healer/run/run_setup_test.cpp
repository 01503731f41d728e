/*
 * Exercises run set-up against real files in a temporary directory: each fixture test writes its
 * inputs, goes through command-line parsing and SetUpRun, then looks at the RunFiles, the
 * completed options, the captured console lines and the disk. A UserError becomes text in the
 * fixture, so failing cases compare messages instead of catching exceptions. Outputs keep
 * temporary names until CommitOutputs, so a test that looks for a final name has to commit first.
 * The stop tests also check that a refused run creates or changes no output. The last test calls
 * the reference loader directly, without the fixture.
 */
#include "healer/run/run_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "common/errors.h"
#include "common/read_formats.h"
#include "common/test_files.h"
#include "healer/command_line.h"
#include "healer/program.h"
#include "healer/settings.h"

using namespace Norvane::Program;
using CommonCode::Testing::TempDir;
using CommonCode::Testing::WriteFile;
using CommonCode::Testing::WriteGzip;

namespace fs = std::filesystem;

namespace {

// With offset 33, 'I' (code 73) is quality 40 and '#' (35) is 2, the same values as in the FASTA
// quality text below. The '#' also settles the offset: it lies below 64, so an offset of 64 would
// make it negative.
const char* fastq = "@r1\nACGTACGT\n+\nIIII#III\n@r2\nACGTTCGT\n+\nIIIIIIII\n";
const char* fasta = ">r1\nACGTACGT\n>r2\nACGTTCGT\n";
const char* quals = ">r1\n40 40 40 40 2 40 40 40\n>r2\n40 40 40 40 40 40 40 40\n";

// Runs in a fresh working directory, left again at the end.
class RunSetUp : public ::testing::Test {
protected:
    // The current path is saved before it changes, because TearDown has to go back to it. The
    // working directory is a subdirectory of its own, so an output placed there can be told from
    // one placed beside the inputs. The count file may be empty: with a numeric -m, set-up only
    // checks that it is a regular file that opens.
    void SetUp() override {
        old_ = fs::current_path();
        fs::create_directory(dir_.File("cwd"));
        fs::current_path(dir_.File("cwd"));
        kmers_ = WriteFile(dir_.File("reads.kmers"), "");
    }
    // The working directory belongs to the whole process, so it is put back for later tests, and
    // before the fixture's temporary directory is destroyed.
    void TearDown() override { fs::current_path(old_); }

    std::string File(const std::string& name) const { return dir_.File(name); }
    // Makes the parent directories first, so a test can name "in/a.fa" without preparing "in".
    // Returns the full path, which tests use in expected messages.
    std::string Write(const std::string& name, const std::string& text) {
        fs::create_directories(fs::path(File(name)).parent_path());
        return WriteFile(File(name), text);
    }

    // Parses options + k-mer file + read names into options_ and sets the run up. The error line
    // is kept.
    std::optional<RunFiles> Run(std::vector<std::string> options, const std::vector<std::string>& reads) {
        // SetUpRun writes its decisions, such as pairedReads and statsFileName, back into the
        // options. Starting from fresh ones keeps one case of a table from deciding the next.
        options_ = HealOptions();
        options.push_back(kmers_);
        options.insert(options.end(), reads.begin(), reads.end());
        std::ostringstream out;
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        error_.clear();
        std::optional<RunFiles> run;
        // Any status but continueRun means parsing ended the run. It is kept as "status N" in
        // error_, so a later comparison of error_ shows why no run came back.
        int status = ParseCommandLine(options, options_);
        if (status == continueRun) {
            try {
                // The result is built in place with emplace, since RunFiles can be moved into a
                // new object but its move assignment is deleted.
                run.emplace(SetUpRun(options, options_));
            } catch (const CommonCode::UserError& e) {
                error_ = e.what();
            }
        } else {
            error_ = "status " + std::to_string(status);
        }
        std::cout.rdbuf(old);
        output_ = out.str();
        return run;
    }

    TempDir dir_;
    fs::path old_;
    // kmers_ is the count file that Run adds after the options, and a test may point it elsewhere
    // between runs. error_ and output_ describe the latest Run only.
    std::string kmers_, error_, output_;
    HealOptions options_;
};

bool Exists(const std::string& path) { return fs::exists(path); }

}  // namespace

TEST_F(RunSetUp, PairingDecidesTheSinglesOutputs) {
    for (const char* name : {"a_1.fq", "a_2.fq", "a_3.fq"}) Write(name, fastq);
    struct Case {
        std::vector<std::string> options;
        int files;
        bool paired;
        bool singles;           // singles outputs opened
        bool problems = false;  // problem outputs opened
    };
    // Singles outputs need both pairing and problem reads kept out, which -p brings. Two read
    // files are paired without being asked, three only with --paired: "-p 90" with two files opens
    // singles, with three it does not, and adding --paired opens them again.
    const Case cases[] = {
        {{"-m", "4"}, 2, true, false},
        {{"-m", "4", "-p", "90"}, 2, true, true},
        {{"-m", "4", "-p", "90", "--unpaired"}, 2, false, false},
        {{"-m", "4", "-p", "90"}, 3, false, false},
        {{"-m", "4", "-p", "90", "--paired"}, 3, true, true},
        // One file holds no mates in step: refused (--interleaved takes mates in turn).
        {{"-m", "4", "--paired", "-p", "90"}, 1, true, true},
        {{"-m", "4", "--paired"}, 1, true, false},
        // Problem outputs follow --save-problems alone; without -p they stay empty.
        {{"-m", "4", "--save-problems"}, 2, true, false, true},
        {{"-m", "4", "-p", "90", "--save-problems"}, 3, false, false, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> reads;
        for (int i = 1; i <= c.files; i++) reads.push_back(File("a_" + std::to_string(i) + ".fq"));
        std::string shown = c.options.back() + " files " + std::to_string(c.files);
        auto run = Run(c.options, reads);
        // A refused case ends here, so its singles value is not looked at. Comparing find() with 0
        // asks that the message begins with this text, whatever follows it.
        if (c.paired && c.files == 1) {
            EXPECT_FALSE(run) << shown;
            EXPECT_EQ(error_.find("--paired needs the mates in two or more read files, not one: " + reads[0]), 0u)
                << error_;
            continue;
        }
        ASSERT_TRUE(run) << shown << ": " << error_;
        EXPECT_EQ(options_.pairedReads, c.paired) << shown;
        EXPECT_EQ(run->singleReads.has_value(), c.singles) << shown;
        // The files take their final names at this call, so the Exists checks below have to come
        // after it.
        run->CommitOutputs();
        EXPECT_EQ(Exists(File("a_1_healed4_singles.fq")), c.singles) << shown;
        if (c.singles) {
            ASSERT_EQ(run->singleReads->size(), static_cast<size_t>(c.files));
            // For FASTQ both arrays hold the same writer, so this compares pointers, not file
            // contents.
            EXPECT_EQ((*run->singleQuals)[0], (*run->singleReads)[0]) << shown;
        }
        EXPECT_EQ(run->problemReads.has_value(), c.problems) << shown;
        EXPECT_EQ(Exists(File("a_1_healed4_problems.fq")), c.problems) << shown;
        if (c.problems) {
            EXPECT_EQ(run->problemReads->size(), static_cast<size_t>(c.files)) << shown;
        }
        // The run is destroyed before its files are removed. Removing them keeps the next case
        // honest: the second case creates the singles file and the third, with --unpaired, expects
        // none. fs::remove does not throw when the name does not exist.
        run.reset();
        fs::remove(File("a_1_healed4_singles.fq"));
        fs::remove(File("a_1_healed4_problems.fq"));
    }
}

// FASTQ without an output directory: outputs beside the inputs, qualities in the same
// writers as the reads, statistics in the working directory.
TEST_F(RunSetUp, FastqBesideInputs) {
    std::string r1 = Write("in/s_R1.fq", fastq);
    std::string r2 = Write("in/s_R2.fq", std::string(fastq));
    auto run = Run({"-m", "8", "--save-problems", "-p", "80"}, {File("in/s_R?.fq")});
    ASSERT_TRUE(run) << error_;
    EXPECT_EQ(run->readsFNs, (std::vector<std::string>{r1, r2}));
    EXPECT_EQ(options_.readsFormat, CommonCode::MerStrings::fastqFormat);
    EXPECT_EQ(run->qualBase, 33);
    EXPECT_EQ(run->lineTerminator, "\n");
    EXPECT_EQ(run->minLoadReps, 2);
    EXPECT_TRUE(options_.pairedReads);
    // The statistics name comes from the pattern as given, not from the files it matched:
    // "s_R?.fq" gives "s_R". Without -o it is a relative name, so it lands in the working
    // directory "cwd", while the read outputs go to "in".
    const char* const outputs[] = {"in/s_R1_healed8.fq", "in/s_R2_healed8.fq", "in/s_R1_healed8_problems.fq",
                                   "in/s_R2_healed8_singles.fq", "cwd/s_R_healed8_stats.txt"};
    // Written under temporary names beside the final ones until the run commits them.
    for (const char* out : outputs) {
        EXPECT_FALSE(Exists(File(out))) << out;
        EXPECT_EQ(CommonCode::Testing::TemporariesOf(File(out)).size(), 1u) << out;
    }
    run->CommitOutputs();
    for (const char* out : outputs) EXPECT_TRUE(Exists(File(out))) << out;
    EXPECT_FALSE(Exists(File("in/s_R_healed8_stats.txt")));
    // Equal pointers matter beyond saving a file: CloseOutputs recognises a shared writer by its
    // address and closes it once.
    for (size_t f = 0; f < 2; f++) {
        EXPECT_EQ(run->healedQuals[f], run->healedReads[f]);
        EXPECT_EQ((*run->problemQuals)[f], (*run->problemReads)[f]);
        EXPECT_EQ(run->qualsFiles[f], nullptr);
        EXPECT_EQ(run->healedReads[f]->Name(), File("in/s_R" + std::to_string(f + 1) + "_healed8.fq"));
    }
    EXPECT_NE(output_.find("opening " + r1 + "\n"), std::string::npos) << output_;
    // rfind with position 0 can match only at the start, so this is a prefix test; the start time
    // after "started" differs from run to run. The pattern appears unexpanded, as it was typed.
    EXPECT_EQ(run->commandLine.rfind(
                  "healer_tests -m 8 --save-problems -p 80 " + kmers_ + " " + File("in/s_R?.fq") + " started ", 0),
              0u)
        << run->commandLine;
    run->CloseOutputs();
}

// A directory of mixed FASTA inputs into an output directory: quality files beside their
// read files, gzip in gives gzip out, reference sequences beside the reads.
TEST_F(RunSetUp, MixedFastaIntoOutputDirectory) {
    Write("in/a.fa", fasta);
    Write("in/a.qual", quals);
    Write("in/b.fa", fasta);                         // no quality file of its own
    Write("cwd/b.qual", quals);                      // not beside b.fa: not b's
    WriteGzip(File("in/c.fa.gz"), fasta);
    WriteGzip(File("in/c.qual.gz"), quals);
    // Traced through the loader: "x" comes before any header and is skipped, and "r1 first" is cut
    // at the space to "r1". Header r2 meets r3 before a value and gets no entry. r3 passes over
    // "skipped" and the empty line to reach "=ACGT". The second r1 does not replace the first, so
    // two entries remain.
    Write("in/a.ref", "x\n>r1 first\n=ACGTACGT\n>r2\n>r3\nskipped\n\n=ACGT\n>r1\n=TTTT\n");
    Write("in/notes.txt", "not reads\n");

    // The output directory does not exist yet, so set-up creates it, and it adds the closing '/'
    // to the option. The pattern "*.fa*" matches the three read files but not the .qual, .ref and
    // .txt files beside them.
    auto run = Run({"-m", "12", "-o", File("out"), "-t", "2"}, {File("in/*.fa*")});
    ASSERT_TRUE(run) << error_;
    EXPECT_EQ(options_.outputDir, File("out") + "/");
    EXPECT_EQ(run->minLoadReps, 3);
    EXPECT_FALSE(options_.pairedReads);
    ASSERT_EQ(run->readsFNs.size(), 3u);
    EXPECT_EQ(run->bufferedReadsFiles.size(), 3u);
    EXPECT_FALSE(run->problemReads.has_value());
    EXPECT_FALSE(run->singleReads.has_value());

    // a: its own qualities; b: none, though a had some; c: compressed in and out.
    EXPECT_NE(run->qualsFiles[0], nullptr);
    EXPECT_EQ(run->qualsFiles[1], nullptr);
    EXPECT_NE(run->qualsFiles[2], nullptr);
    ASSERT_NE(run->healedQuals[0], nullptr);
    // Name() gives the final name although nothing has been committed yet and the data still goes
    // to a temporary one.
    EXPECT_EQ(run->healedQuals[0]->Name(), File("out/a_healed12.qual"));
    // Without a quality file the planned output name is empty, and an empty name yields a null
    // writer. Code that uses healedQuals for FASTA has to expect null entries.
    EXPECT_EQ(run->healedQuals[1], nullptr);
    EXPECT_EQ(run->healedReads[2]->Name(), File("out/c_healed12.fa.gz"));
    EXPECT_TRUE(run->healedReads[2]->IsGzip());
    EXPECT_TRUE(run->healedQuals[2]->IsGzip());
    EXPECT_FALSE(run->healedReads[0]->IsGzip());
    run->CommitOutputs();
    // The statistics file is "_healed12_stats.txt" because nothing of the pattern "*.fa*" is left
    // to stand before the tag.
    for (const char* out : {"out/a_healed12.fa", "out/a_healed12.qual", "out/b_healed12.fa", "out/c_healed12.fa.gz",
                            "out/c_healed12.qual.gz", "out/_healed12_stats.txt"})
        EXPECT_TRUE(Exists(File(out))) << out;
    EXPECT_FALSE(Exists(File("out/b_healed12.qual")));
    EXPECT_FALSE(Exists(File("in/a_healed12.fa")));

    // The read-ahead readers serve each file's reads, with its own qualities or none.
    for (size_t f : {0, 1, 2}) {
        std::vector<CommonCode::Sequence> headers(4), reads(4), qualHeaders(4), qualities(4);
        ASSERT_EQ(run->bufferedReadsFiles[f]->ReadReads(4, headers, reads, &qualHeaders, qualities), 2) << f;
        EXPECT_EQ(reads[1].ToString(), "ACGTTCGT") << f;
        EXPECT_EQ(qualities[0].Length, f == 1 ? 0 : 8) << f;
        if (f != 1) {
            EXPECT_EQ(qualities[0][4], 2) << f;
        }
    }

    EXPECT_EQ(run->refSequences.size(), 2u);
    EXPECT_EQ(run->refSequences["r1"], "=ACGTACGT");
    EXPECT_EQ(run->refSequences["r3"], "=ACGT");
    run->CloseOutputs();
}

TEST_F(RunSetUp, QualityOffsetAndLineEnds) {
    // No quality character decides the offset: 33 is used after the message.
    Write("amb.fq", "@r1\r\nACGT\r\n+\r\nIIII\r\n");
    // 'I' is code 73, which is 40 with offset 33 and 9 with offset 64. Both are possible, so the
    // file alone cannot settle it.
    auto run = Run({"-m", "2"}, {File("amb.fq")});
    ASSERT_TRUE(run) << error_;
    EXPECT_EQ(run->qualBase, 33);
    EXPECT_EQ(run->lineTerminator, "\r\n");
    EXPECT_EQ(run->healedReads[0]->LineTerminator(), "\r\n");
    EXPECT_NE(output_.find("using quality offset 33"), std::string::npos);

    // The first file decides for all.
    run.reset();
    Write("sol.fq", "@r1\nACGT\n+\nhhhh\n");
    // The result goes into a new variable because an optional RunFiles cannot be assigned to.
    auto second = Run({"-m", "2"}, {File("sol.fq"), File("amb.fq")});
    ASSERT_TRUE(second) << error_;
    // 'h' is code 104: 40 with offset 64, but 71 with offset 33. The second file's CRLF line ends
    // and undecided qualities change neither result.
    EXPECT_EQ(second->qualBase, 64);
    EXPECT_EQ(second->lineTerminator, "\n");

    // A compressed first file decides in the same way.
    second.reset();
    WriteGzip(File("sol.fq.gz"), "@r1\r\nACGT\r\n+\r\nhhhh\r\n");
    auto third = Run({"-m", "2"}, {File("sol.fq.gz"), File("amb.fq")});
    ASSERT_TRUE(third) << error_;
    EXPECT_EQ(options_.readsFormat, CommonCode::MerStrings::fastqFormat);
    EXPECT_EQ(third->qualBase, 64);
    EXPECT_EQ(third->lineTerminator, "\r\n");
}

TEST_F(RunSetUp, StopsBeforeCreatingOutputs) {
    Write("in/r.fq", fastq);
    Write("in/r_healed3.fq", fastq);  // a previous run's output
    // It shares its base name with in/r.fq, so healing both into one output directory gives both
    // the name r_healed3.fq.
    Write("other/r.fq", fastq);
    Write("odd.fq", "hello\n");
    Write("blank.fq", std::string("\n") + fastq);  // the first line, not the first record, decides
    WriteGzip(File("odd.fq.gz"), "hello\n");
    Write("blocker", "");
    Write("f.fa", fasta);
    // An empty file is refused as the first one, since the format is read from it. As a later file
    // it is accepted: in the case f.fa, empty.fq, in/r.fq, the error names in/r.fq.
    Write("empty.fq", "");
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> reads;
        std::string error;
    };
    // In the first case the pattern also picks up the earlier output. Healing in/r.fq with -m 3
    // would write in/r_healed3.fq, which is now an input, so the run stops.
    const Case cases[] = {
        {{"-m", "3"}, {File("in/*.fq")}, "output " + File("in/r_healed3.fq") + " would overwrite the input " + File("in/r_healed3.fq")},
        {{"-m", "3", "-o", File("out")}, {File("in/r.fq"), File("other/r.fq")},
         "two outputs of this run would both be written to " + File("out") + "/r_healed3.fq"},
        {{"-m", "3", "-s", File("other/r.fq")}, {File("other/r.fq")}, "output " + File("other/r.fq") + " would overwrite the input " + File("other/r.fq")},
        {{"-m", "3"}, {File("odd.fq")},
         "cannot tell the format of " + File("odd.fq") + ": it starts with neither '>' (FASTA) nor '@' (FASTQ)"},
        {{"-m", "3"}, {File("blank.fq")},
         "cannot tell the format of " + File("blank.fq") + ": it starts with neither '>' (FASTA) nor '@' (FASTQ)"},
        {{"-m", "3"}, {File("odd.fq.gz")},
         "cannot tell the format of " + File("odd.fq.gz") + ": it starts with neither '>' (FASTA) nor '@' (FASTQ)"},
        {{"-m", "3"}, {File("in/nothing*.fq")}, "no read files match the given names"},
        // Healed as its own mate, one file given twice would be written twice over.
        {{"-m", "3"}, {File("in/r.fq"), File("other/../in/r.fq")},
         "read file " + File("in/r.fq") + " is given twice (as " + File("in/r.fq") + " and " + File("other/../in/r.fq") + ")"},
        {{"-m", "3", "-o", File("blocker/out")}, {File("in/r.fq")}, "cannot create output directory " + File("blocker/out") + ": Not a directory"},
        {{"-m", "3", "-o", File("blocker")}, {File("in/r.fq")}, "output directory " + File("blocker") + " exists and is not a directory"},
        // Every file in the run's format: another one would be cut into garbage reads.
        {{"-m", "3"}, {File("empty.fq")}, "cannot tell the format of " + File("empty.fq") + ": it is empty"},
        {{"-m", "3"}, {File("in/r.fq"), File("f.fa")},
         "read file " + File("f.fa") + " does not start with '@': the run reads FASTQ (from the first read file " + File("in/r.fq") + ")"},
        {{"-m", "3"}, {File("f.fa"), File("empty.fq"), File("in/r.fq")},
         "read file " + File("in/r.fq") + " does not start with '>': the run reads FASTA (from the first read file " + File("f.fa") + ")"},
        {{"-m", "3"}, {File("in/r.fq"), File("blank.fq")},
         "read file " + File("blank.fq") + " does not start with '@': the run reads FASTQ (from the first read file " + File("in/r.fq") + ")"},
        {{"-m", "3", "-f", "fastq"}, {File("f.fa")},
         "read file " + File("f.fa") + " does not start with '@': the run reads FASTQ (from the --format option)"},
    };
    for (const Case& c : cases) {
        auto run = Run(c.options, c.reads);
        EXPECT_FALSE(run) << c.error;
        EXPECT_EQ(error_, c.error);
    }
    // These are the names the refused runs would have written. The directory "out" itself may
    // exist, because it is prepared before the read files are examined.
    EXPECT_FALSE(Exists(File("in/r_healed3_healed3.fq")));
    EXPECT_FALSE(Exists(File("other/r_healed3.fq")));
    EXPECT_FALSE(Exists(File("out/r_healed3.fq")));

    // The same path is tried twice, first absent and then as a directory, since set-up words the
    // two stops differently.
    fs::remove(kmers_);
    EXPECT_FALSE(Run({"-m", "3"}, {File("in/r.fq")}));
    EXPECT_EQ(error_, "k-mer count file not found: " + kmers_);
    fs::create_directory(kmers_);
    EXPECT_FALSE(Run({"-m", "3"}, {File("in/r.fq")}));
    EXPECT_EQ(error_, "k-mer count file " + kmers_ + " is not a regular file");
}

TEST_F(RunSetUp, MainReportsTheStopAndItsStatus) {
    Write("odd.fq", "hello\n");
    Write("r.fq", fastq);
    // Standard output is caught by swapping the stream buffer of std::cout and standard error by
    // the test library, so the two can be checked apart.
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    testing::internal::CaptureStderr();
    int odd = Main({"-m", "3", kmers_, File("odd.fq")});
    int whole = Main({"-m", "3", kmers_, File("r.fq")});
    // With -m 4 the healed output of r.fq is r_healed4.fq, the name this directory takes. The runs
    // before it use -m 3 and are not affected.
    fs::create_directory(File("r_healed4.fq"));  // an output that cannot be created
    int blocked = Main({"-m", "4", kmers_, File("r.fq")});
    const std::string errors = testing::internal::GetCapturedStderr();
    std::cout.rdbuf(old);
    EXPECT_EQ(blocked, 1);
    EXPECT_EQ(odd, 1);
    EXPECT_EQ(whole, 1);  // the set-up passes; the empty k-mer file stops the run
    // Every stop is a line on standard error named by the program; standard output keeps
    // the progress lines only.
    EXPECT_EQ(errors, "norvane: cannot tell the format of " + File("odd.fq") +
                          ": it starts with neither '>' (FASTA) nor '@' (FASTQ)\n"
                          "norvane: " + kmers_ + ": too short for a k-mer count file\n"
                          "norvane: output " + File("r_healed4.fq") + " is a directory\n");
    EXPECT_EQ(out.str().find("norvane:"), std::string::npos) << out.str();
    // Set-up holds its console lines until all checks have passed, so this line comes from the
    // second run. The first and third stop earlier and print none of theirs.
    EXPECT_NE(out.str().find("opening " + File("r.fq")), std::string::npos) << out.str();
}

// Names and contents of every file below the test directory.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Directories are left out, so only files count in a comparison. A symbolic link to a file
        // is listed under its own name with the contents of its target.
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// A set-up that fails leaves every file as it was: an earlier run's outputs keep their
// contents, an input reached through another name is never an output, and nothing is made.
TEST_F(RunSetUp, AFailedSetUpChangesNoFile) {
    const std::string reads = Write("in/r.fq", fastq);
    Write("in/r_healed5.fq", "an earlier run's healed reads\n");
    Write("in/r_healed5_stats.txt", "an earlier run's statistics\n");
    Write("two/s.fq", fastq);
    fs::create_directories(File("two/s_healed5.fq"));       // an output place taken by a directory
    // The hard link has a name of its own, so only the device and inode show that it is the read
    // file. The symbolic link below is already caught by its normalised name, which is why the two
    // cases expect different messages.
    fs::create_hard_link(reads, File("in/link.txt"));       // the read file under another name
    fs::create_symlink(reads, File("in/sym.txt"));
    std::string pairsKmers = Write("p/t.kmers", "");
    fs::create_directories(File("p/t.pairs"));              // the pairs table beside the count file
    Write("blocker", "");
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> reads;
        std::string error;
        // Empty means the fixture's own count file.
        std::string kmers = "";
    };
    // In the first two cases in/r_healed5.fq exists and has already been opened for writing when
    // the statistics name fails. It is opened without truncation, and the snapshot would show it
    // if its contents were lost.
    const Case cases[] = {
        {{"-m", "5", "-s", File("missing/dir/stats.txt")}, {reads},
         "cannot create " + File("missing/dir/stats.txt") + ": No such file or directory"},
        {{"-m", "5", "-s", File("blocker/stats.txt")}, {reads}, "cannot create " + File("blocker/stats.txt") + ": Not a directory"},
        {{"-m", "5", "-s", File("in/link.txt")}, {reads},
         "output " + File("in/link.txt") + " is the same file as the input " + reads},
        {{"-m", "5", "-s", File("in/sym.txt")}, {reads}, "output " + File("in/sym.txt") + " would overwrite the input " + reads},
        {{"-m", "5", "-s", File("in/r_healed5.fq")}, {reads},
         "two outputs of this run would both be written to " + File("in/r_healed5.fq")},
        {{"-m", "5"}, {reads, File("two/s.fq")}, "output " + File("two/s_healed5.fq") + " is a directory"},
        {{"-m", "5", "-s", File("in/x.txt")}, {reads}, "pairs file " + File("p/t.pairs") + " is not a regular file", pairsKmers},
    };
    // Taken once, so every case is held against the same starting state and a change made by an
    // earlier case would still show.
    const auto before = Snapshot(dir_.File(""));
    for (const Case& c : cases) {
        // Run reads the count file name from the fixture, so it is swapped for this one call and
        // put back before the next case.
        std::string kept = kmers_;
        if (!c.kmers.empty()) kmers_ = c.kmers;
        EXPECT_FALSE(Run(c.options, c.reads)) << c.error;
        kmers_ = kept;
        EXPECT_EQ(error_, c.error);
        EXPECT_TRUE(Snapshot(dir_.File("")) == before) << c.error;
    }
}

TEST(LoadRefSequences, HeadersValuesAndSkippedLines) {
    TempDir dir;
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // In the second case the header b ends the search for a's value and is then handled as a
    // header itself, so its value is not lost. In the last, "=AC" has no header before it and a
    // lone ">" is too short to be one, so "=GG" belongs to nobody.
    const Case cases[] = {
        {">a desc\n=AC\n>b\n=GG\n", {{"a", "=AC"}, {"b", "=GG"}}},
        {">a\n>b\n=GG\n", {{"b", "=GG"}}},            // a header met first leaves a without a value
        {">a\nnoise\nx\n\n=AC extra\n", {{"a", "=AC extra"}}},
        {">a\n=\n=TT\n", {{"a", "=TT"}}},              // lines shorter than 2 are skipped
        {">a\r\n=AC\r\n", {{"a", "=AC"}}},
        {">a\n=AC\n>a\n=GG\n", {{"a", "=AC"}}},        // the first value stays
        {">a\n", {}},
        {"=AC\n>\n=GG\n", {}},
    };
    for (const Case& c : cases) {
        // A fresh map for each case: the loader keeps the first value of a name, so with a shared
        // map the "=AC" of the first case would hide later values for "a".
        std::unordered_map<std::string, std::string> refs;
        LoadRefSequences(WriteFile(dir.File("r.ref"), c.text), refs);
        EXPECT_EQ(refs, (std::unordered_map<std::string, std::string>(c.entries.begin(), c.entries.end()))) << c.text;
    }
}
