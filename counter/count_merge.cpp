/*
 * Merges several count tables, and their pairs tables where present, into one set of output files.
 * All the checks on names and places come first, so that a bad command fails before any output is
 * opened. The k-mer tables are then merged and the histogram written from their totals, the pairs
 * tables go through the same merge with their own settings, and a single commit ends the work on
 * the files. The report comes last, as it names files that must be in place by then.
 */
#include "counter/count_merge.h"

#include <chrono>
#include <cstdio>

#include "common/cleanup_files.h"
#include "common/errors.h"
#include "common/same_file.h"
#include "common/standard_streams.h"
#include "counter/merge_inputs.h"
#include "counter/table_merge.h"
#include "counter/table_outputs.h"
#include "counter/table_report.h"

namespace NorvaneCount {

using CommonCode::UserError;

int RunMerge(const CountOptions& o) {
    const auto start = std::chrono::steady_clock::now();
    CommonCode::InstallCleanupHandler();
    const std::vector<MergeInput> inputs = ProbeMergeInputs(o.mergeInputs);
    // The first input speaks for all of them here, and again for merSize and pairGap below, so the
    // probe has to have refused inputs that differ in these.
    const bool withPairs = !inputs[0].pairs.name.empty();
    const TableNames names = TableNamesFor(o.output, withPairs);
    std::vector<std::string> inputNames;
    // Every output is compared with every input as a file, not by its name, so another spelling of
    // the same path is caught too. This must come before the outputs are opened.
    for (const MergeInput& in : inputs) {
        for (const std::string* out : {&names.count, &names.histogram, &names.pairs}) {
            if (out->empty()) continue;
            if (CommonCode::SameFile(in.countStat, *out)) throw UserError("output " + *out + " is the input " + in.count.name, 2);
            if (withPairs && CommonCode::SameFile(in.pairsStat, *out))
                throw UserError("output " + *out + " is the input " + in.pairs.name, 2);
        }
        inputNames.push_back(in.count.name);
        if (withPairs) inputNames.push_back(in.pairs.name);
    }
    CheckOutputPlaces(names);
    std::vector<CommonCode::RunFile> runFiles;
    for (const MergeInput& in : inputs) {
        runFiles.push_back({"the count file", in.count.name});
        if (withPairs) runFiles.push_back({"the pairs file", in.pairs.name});
    }
    for (const std::string* out : {&names.count, &names.histogram, &names.pairs}) runFiles.push_back({"the output", *out});
    CommonCode::CheckStandardOutput(STDOUT_FILENO, runFiles);
    MergeSettings s;
    s.merSize = inputs[0].merSize;
    // Zero or less means that no thread count was given.
    s.threads = o.threads > 0 ? o.threads : DefaultThreads();
    s.minCount = o.minCount;

    TableOutputs outputs(names);
    std::printf("merging %zu count files of %d-mers%s with %d threads into %s\n", inputs.size(), s.merSize,
                withPairs ? " and their pairs files" : "", s.threads, names.count.c_str());
    std::fflush(stdout);

    std::vector<MergeSource> sources;
    for (const MergeInput& in : inputs) sources.push_back(in.count);
    BinaryWriter& countFile = outputs.Count();
    // The header precedes the records, so it has to be written before MergeTables adds to the same
    // writer.
    countFile.WriteInt32(s.merSize);
    const CountTotals mers = MergeTables(sources, s, countFile);
    countFile.Close();
    mers.histogram.WriteTsv(outputs.Histogram());

    CountTotals pairTotals;
    if (BinaryWriter* pairsFile = outputs.Pairs()) {
        sources.clear();
        for (const MergeInput& in : inputs) sources.push_back(in.pairs);
        // Only the kind of record changes; k, threads and the minimum count carry over. The header
        // of a pairs file is the gap, not k.
        MergeSettings ps = s;
        ps.pairs = true;
        pairsFile->WriteInt32(inputs[0].pairGap);
        pairTotals = MergeTables(sources, ps, *pairsFile);
        pairsFile->Close();
    }
    // Reached only when both merges have succeeded: a fault in the pairs tables throws before
    // this, and the earlier output files stay as they were.
    outputs.Commit(inputNames);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TableReport report;
    // The report points at the totals held by this function, so it must be printed before they go
    // out of scope.
    report.histogram = &mers.histogram;
    report.countFN = names.count;
    report.histogramFN = names.histogram;
    if (withPairs) report.pairs = &pairTotals;
    report.pairsFN = names.pairs;
    report.pairGap = inputs[0].pairGap;
    report.summary = Printed("merged %zu count files: %lld k-mers, %lld distinct, %lld kept (count >= %d) in %s, histogram %s, %.1f s",
                             inputs.size(), static_cast<long long>(mers.occurrences),
                             static_cast<long long>(mers.distinct), static_cast<long long>(mers.kept), s.minCount,
                             names.count.c_str(), names.histogram.c_str(), seconds);
    report.threads = s.threads;
    report.readFiles = {"READS..."};  // the merge never saw them: the chunks' read files, all of them
    PrintTableReport(report);
    return 0;
}

}  // namespace NorvaneCount
