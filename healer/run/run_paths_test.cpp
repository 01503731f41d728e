/*
 * Checks the naming rules of a run, mostly from tables of inputs and expected results: splitting
 * paths, matching wildcards, expanding patterns into files, and deriving the output, reference and
 * statistics names. Most of it is plain string work, but the expansion test needs real files,
 * links and a FIFO in a temporary directory, because repeats are found by device and inode. That
 * test also replaces the process's standard input for a while and puts it back at its end.
 * Refusals are compared by their exact message.
 */
#include "healer/run/run_paths.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/errors.h"
#include "common/test_files.h"

using namespace Norvane::Program;
using CommonCode::Testing::TempDir;
using CommonCode::Testing::WriteFile;

namespace fs = std::filesystem;

TEST(RunPaths, GetPathFN) {
    struct Case {
        const char* name;
        std::string path, fnp;
    };
    // A name without a slash belongs to the directory the test runs in, so that expected value is
    // computed. A trailing slash leaves an empty file part.
    const Case cases[] = {
        {"dir/sub/r_*.fq", "dir/sub", "r_*.fq"},
        {"/r.fq", "/", "r.fq"},
        {"/data/r.fq", "/data", "r.fq"},
        {"r?.fq", fs::current_path().string(), "r?.fq"},
        {"dir/", "dir", ""},
    };
    for (const Case& c : cases) {
        std::string path, fnp;
        GetPathFN(c.name, path, fnp);
        EXPECT_EQ(path, c.path) << c.name;
        EXPECT_EQ(fnp, c.fnp) << c.name;
    }
    // The root already ends in a slash, so none is added.
    EXPECT_EQ(JoinPath("/", "r.fq"), "/r.fq");
    EXPECT_EQ(JoinPath("d", "r.fq"), "d/r.fq");
}

TEST(RunPaths, MatchesPattern) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    // "aXbYbc" against "a*b*c" exercises the backtracking: the second '*' first takes nothing and
    // 'c' meets 'Y', so the star grows to "Yb" before 'c' fits. In "m*iss*pi" the last star first
    // stops before "pp", fails on the second 'p', and takes one letter more.
    const Case cases[] = {
        {"r_1.fq", "r_*.fq", true},   {"r_.fq", "r_*.fq", true},      {"r_1.fa", "r_*.fq", false},
        {"r_1.fq", "r_?.fq", true},   {"r_12.fq", "r_?.fq", false},   {"r_.fq", "r_?.fq", false},
        {"abc", "*", true},           {"", "*", true},                {"abc", "a*b*c", true},
        {"aXbYbc", "a*b*c", true},    {"aXbYb", "a*b*c", false},      {"reads.fq", "reads.fq", true},
        {"reads.fq", "Reads.fq", false}, {"r.fq.gz", "*.fq", false},  {"r.fq.gz", "*.fq*", true},
        {"ab", "a??", false},         {"mississippi", "*sip*", true}, {"mississippi", "m*iss*pi", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(RunPaths, ExpandReadPatternsKeepsPatternOrderAndRefusesRepeats) {
    TempDir dir;
    for (const char* name : {"b_2.fq", "b_1.fq", "a.fq", "notes.txt", "c.fa"}) WriteFile(dir.File(name), "@r\nA\n+\nI\n");
    fs::create_directory(dir.File("sub.fq"));  // a directory is never a read file
    // From here a.fq has two more names and c.fa one. The .fastq endings keep the links to a.fq
    // out of the *.fq pattern below, so that each repeat is caused by the case that means to cause
    // it.
    fs::create_symlink(dir.File("a.fq"), dir.File("link.fastq"));
    fs::create_hard_link(dir.File("a.fq"), dir.File("hard.fastq"));
    fs::create_hard_link(dir.File("c.fa"), dir.File("c_hard.fa"));
    ASSERT_EQ(::mkfifo(dir.File("pipe.fq").c_str(), 0600), 0);  // skipped by patterns, read when named

    const std::string d = dir.File("");
    // Capture has to start before the call, since the warnings are written during it, one for each
    // pattern without a match and in the order given.
    testing::internal::CaptureStderr();
    std::vector<std::string> files = ExpandReadPatterns({
        dir.File("b_*.fq"),
        dir.File("nothing*.fq"),        // matches nothing: skipped with a warning
        dir.File("no-such-dir/*.fq"),   // directory missing: matches nothing
        dir.File("a.fq"),
    });
    // b_2.fq was created first, yet b_1.fq leads: names are sorted within a pattern. The patterns
    // keep their own order, so a.fq comes last.
    std::vector<std::string> expected = {dir.File("b_1.fq"), dir.File("b_2.fq"), dir.File("a.fq")};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "norvane: warning: no read files match " + dir.File("nothing*.fq") +
                                                          "\nnorvane: warning: no read files match " +
                                                          dir.File("no-such-dir/*.fq") + "\n");
    // Standard input, a FIFO or a device named as they stand: streams, read once.
    EXPECT_EQ(ExpandReadPatterns({"-", dir.File("pipe.fq"), "/dev/null"}),
              (std::vector<std::string>{"-", dir.File("pipe.fq"), "/dev/null"}));

    struct Failing {
        std::vector<std::string> patterns;
        std::string message;
    };
    // When nothing matches at all, the error is thrown before any warning for a single pattern.
    // For b_*.fq with *.fq, the second pattern first adds a.fq, which is new, and then meets
    // b_1.fq, which the first already holds, so b_1.fq is the file named. In the c*.fa case both
    // names come from one pattern, which has its own message because there are no two arguments to
    // show.
    const Failing failing[] = {
        {{dir.File("*.fasta"), dir.File("x?.fq")}, "no read files match the given names"},
        {{dir.File("a.fq"), dir.File("a_typo.fq")}, "read file not found: " + dir.File("a_typo.fq")},
        {{dir.File("sub.fq")}, "read file " + dir.File("sub.fq") + " is a directory"},
        {{"-", dir.File("a.fq"), "-"}, "standard input (-) is given twice"},
        // One file reached twice would be healed as its own mate: by name, by another spelling,
        // through a symbolic or a hard link, or as another pattern's match.
        {{dir.File("a.fq"), dir.File("a.fq")},
         "read file " + dir.File("a.fq") + " is given twice (as " + dir.File("a.fq") + " and " + dir.File("a.fq") + ")"},
        {{dir.File("a.fq"), d + "./a.fq"},
         "read file " + dir.File("a.fq") + " is given twice (as " + dir.File("a.fq") + " and " + d + "./a.fq)"},
        {{dir.File("link.fastq"), dir.File("a.fq")},
         "read file " + dir.File("link.fastq") + " is given twice (as " + dir.File("link.fastq") + " and " +
             dir.File("a.fq") + ")"},
        {{dir.File("a.fq"), dir.File("hard.fastq")},
         "read file " + dir.File("a.fq") + " is given twice (as " + dir.File("a.fq") + " and " +
             dir.File("hard.fastq") + ")"},
        {{dir.File("b_*.fq"), dir.File("*.fq")},
         "read file " + dir.File("b_1.fq") + " is given twice (as " + dir.File("b_*.fq") + " and " + dir.File("*.fq") +
             ")"},
        {{dir.File("c*.fa")},
         "read files " + dir.File("c.fa") + " and " + dir.File("c_hard.fa") + ", both matching " + dir.File("c*.fa") +
             ", are the same file"},
    };
    auto expectRefused = [](const Failing& f) {
        try {
            ExpandReadPatterns(f.patterns);
            // Reached only when nothing was thrown; the failure is recorded and the remaining
            // cases still run.
            ADD_FAILURE() << f.message;
        } catch (const CommonCode::UserError& e) {
            EXPECT_EQ(std::string(e.what()), f.message);
        }
    };
    for (const Failing& f : failing) expectRefused(f);

    // A file behind standard input is that file, given twice if it is named too.
    const int savedInput = ::dup(STDIN_FILENO);
    // Opened as a.fq but named hard.fastq in the first case below, so only device and inode can
    // show that the two are one file.
    const int file = ::open(dir.File("a.fq").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    // fstat on standard input now sees a regular file, the one kind that is compared with the
    // named files; a pipe or a terminal is not.
    ASSERT_EQ(::dup2(file, STDIN_FILENO), STDIN_FILENO);
    expectRefused({{dir.File("hard.fastq"), "-"},
                   "read file " + dir.File("hard.fastq") + " is given twice (as " + dir.File("hard.fastq") + " and -)"});
    // With "-" first, the message takes the file's path from the second argument and shows - only
    // in the list of what was given.
    expectRefused({{"-", dir.File("a.fq")},
                   "read file " + dir.File("a.fq") + " is given twice (as - and " + dir.File("a.fq") + ")"});
    // Standard input may stand beside a different file; only the same file is refused.
    EXPECT_EQ(ExpandReadPatterns({"-", dir.File("b_1.fq")}), (std::vector<std::string>{"-", dir.File("b_1.fq")}));
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
    ::close(file);
}

TEST(RunPaths, ReadFileNamesAndTheirOutputs) {
    struct Split {
        const char* name;
        const char* base;
        const char* ext;
    };
    // A last .gz is set aside before the last dot is looked for, so r.1.fa.gz is searched as
    // r.1.fa and splits into r.1 and .fa.gz. In reads.gz no dot is left after that, and the split
    // falls back to the dot of .gz itself.
    const Split splits[] = {
        {"reads.fastq", "reads", ".fastq"},   {"reads.fastq.gz", "reads", ".fastq.gz"},
        {"r.1.fq", "r.1", ".fq"},             {"reads.gz", "reads", ".gz"},
        {"reads", "reads", ""},               {"r.1.fa.gz", "r.1", ".fa.gz"},
    };
    for (const Split& s : splits) {
        std::string base, ext;
        SplitReadFileName(s.name, base, ext);
        EXPECT_EQ(base, s.base) << s.name;
        EXPECT_EQ(ext, s.ext) << s.name;
    }

    // outDir, base, ext, gzip, quals, problems, singles -> the six names.
    struct Naming {
        const char* outDir;
        const char* base;
        const char* ext;
        bool gzip, quals, problems, singles;
        OutputNames names;
    };
    // A quality name needs both quals and its read file: with quals set but problems and singles
    // off, only healedQuals is filled. There .qual takes the place of the read extension, so
    // .fa.gz with gzip gives .qual.gz.
    const Naming namings[] = {
        {"/in/", "r", ".fq", false, false, false, false, {"/in/r_T.fq", "", "", "", "", ""}},
        {"out/", "r", ".fq", false, false, true, true,
         {"out/r_T.fq", "", "out/r_T_problems.fq", "", "out/r_T_singles.fq", ""}},
        {"/in/", "r", ".fastq.gz", true, false, true, false,
         {"/in/r_T.fastq.gz", "", "/in/r_T_problems.fastq.gz", "", "", ""}},
        {"/in/", "r", ".fa", false, true, true, true,
         {"/in/r_T.fa", "/in/r_T.qual", "/in/r_T_problems.fa", "/in/r_T_problems.qual", "/in/r_T_singles.fa",
          "/in/r_T_singles.qual"}},
        {"/in/", "r", ".fa.gz", true, true, false, false, {"/in/r_T.fa.gz", "/in/r_T.qual.gz", "", "", "", ""}},
        // Compressed content under a plain name, and the other way round: names follow the content.
        {"/in/", "r", ".fq", true, false, false, false, {"/in/r_T.fq.gz", "", "", "", "", ""}},
        {"/in/", "r", ".fq.gz", false, false, false, false, {"/in/r_T.fq", "", "", "", "", ""}},
        {"/in/", "reads", "", false, false, false, false, {"/in/reads_T", "", "", "", "", ""}},
    };
    for (const Naming& n : namings) {
        OutputNames got = MakeOutputNames(n.outDir, n.base, n.ext, "T", n.gzip, n.quals, n.problems, n.singles);
        std::string shown = std::string(n.outDir) + n.base + n.ext;
        EXPECT_EQ(got.healedReads, n.names.healedReads) << shown;
        EXPECT_EQ(got.healedQuals, n.names.healedQuals) << shown;
        EXPECT_EQ(got.problemReads, n.names.problemReads) << shown;
        EXPECT_EQ(got.problemQuals, n.names.problemQuals) << shown;
        EXPECT_EQ(got.singleReads, n.names.singleReads) << shown;
        EXPECT_EQ(got.singleQuals, n.names.singleQuals) << shown;
    }

    // The reference file replaces the trailing extension only.
    EXPECT_EQ(ReferenceFileName("/data.fq/r.fq", ".fq"), "/data.fq/r.ref");
    // The extension is removed as one piece, .gz included. An empty one removes nothing, and .ref
    // is simply added.
    EXPECT_EQ(ReferenceFileName("/d/r.fastq.gz", ".fastq.gz"), "/d/r.ref");
    EXPECT_EQ(ReferenceFileName("/d/reads", ""), "/d/reads.ref");
}

TEST(RunPaths, DefaultStatsFileName) {
    struct Case {
        const char* fnp;
        const char* name;
    };
    // Traced for s*_R?_*.fastq.gz: .gz and then .fastq are cut, the wildcards become underscores
    // to give s__R___, and two collapsing passes give s_R__ and then s_R_. Adding the separator
    // and the tag doubles the underscore again, which the last pass over the whole name mends.
    const Case cases[] = {
        {"reads.fq", "reads_healed5_stats.txt"},
        {"r_?.fq", "r_healed5_stats.txt"},  // r__ collapses
        {"*.fq", "_healed5_stats.txt"},
        {"s*_R?_*.fastq.gz", "s_R_healed5_stats.txt"},
        {"reads.1.fq", "reads.1_healed5_stats.txt"},
        {"reads", "reads_healed5_stats.txt"},
        {"reads*", "reads_healed5_stats.txt"},
        {"a\\b.fq", "a_b_healed5_stats.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultStatsFileName(c.fnp, "healed5"), c.name) << c.fnp;
        // The reports name their sample after the statistics file, without its suffix.
        const std::string sample(c.name, std::string_view(c.name).size() - statsSuffix.size());
        // The directory part is dropped as well, since the sample name starts after the last
        // slash.
        EXPECT_EQ(ReportSampleName(std::string("out/") + c.name), sample) << c.fnp;
    }
}

TEST(RunPaths, OutputTagsStayInTheOutputDirectory) {
    struct Case {
        std::string tag;
        bool safe;
    };
    // Dots are refused only when "." or ".." is the whole tag, so "..." and ".x" pass. The NUL
    // case needs its explicit length 3: built from the bare literal, the string would end after
    // the 'a' and count as safe.
    const Case cases[] = {
        {"healed5", true}, {"-Run.1", true}, {"...", true},   {".x", true},       {"a\\b", true},
        {"", false},       {".", false},     {"..", false},   {"a/b", false},     {"/", false},
        {"../up", false},  {"x/", false},    {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafeOutputTag(c.tag), c.safe) << c.tag;
        if (c.safe) continue;
        // Set-up names its outputs only after the command line; a tag reaching it unchecked is still refused.
        for (const auto& name : {std::function<void()>([&] { DefaultStatsFileName("r.fq", c.tag); }),
                                 std::function<void()>([&] {
                                     MakeOutputNames("/in/", "r", ".fq", c.tag, false, false, false, false);
                                 })}) {
            // Both functions check the tag before they build any name, so each has to throw.
            try {
                name();
                ADD_FAILURE() << c.tag;
            } catch (const CommonCode::UserError& e) {
                EXPECT_EQ(std::string(e.what()), UnsafeOutputTagMessage(c.tag)) << c.tag;
                // The tag check passes this status itself, while the file errors tested above
                // leave it at the default.
                EXPECT_EQ(e.ExitStatus, 2) << c.tag;
            }
        }
    }
    EXPECT_EQ(UnsafeOutputTagMessage("a/b"), "the output tag must not hold '/' or be . or .., not: a/b");
    // The NUL appears as a backslash and a zero, so the text stays whole when it is read back
    // through what().
    EXPECT_EQ(UnsafeOutputTagMessage(std::string("a\0b", 3)), "the output tag must not hold '/' or be . or .., not: a\\0b");
}

TEST(RunPaths, MinLoadReps) {
    // A quarter of minReps by integer division, but at least 2: 4 / 4 = 1 is raised to 2, 9 / 4 is
    // already 2, and 13 / 4 truncates to 3.
    const std::pair<int32_t, int32_t> cases[] = {{1, 2}, {4, 2}, {8, 2}, {9, 2}, {12, 3}, {13, 3}, {100, 25}};
    for (auto [minReps, expected] : cases) EXPECT_EQ(MinLoadReps(minReps), expected) << minReps;
}
