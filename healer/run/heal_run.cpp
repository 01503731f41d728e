#include "healer/run/heal_run.h"

#include <pthread.h>

#include <chrono>
#include <iostream>
#include <thread>

#include "common/errors.h"
#include "common/mer_file_names.h"
#include "common/messages.h"
#include "common/read_formats.h"
#include "common/thread_group.h"
#include "healer/healing/repair_stack.h"
#include "healer/report/html_report.h"
#include "healer/report/json_report.h"
#include "healer/report/run_report.h"
#include "healer/run/rate_reporter.h"
#include "healer/run/run_paths.h"
#include "healer/trace/trace_clump.h"

namespace Norvane::Program {

namespace {

HtmlReportData HtmlData(const HealSettings& settings, const RunFiles& run, const RunSummary& summary,
                        const std::string& sample) {
    using CommonCode::MerStrings::fastaFormat;
    HtmlReportData data;
    data.title = sample;
    data.version = NORVANE_VERSION;
    data.commandLine = summary.commandLine;
    data.histogram.assign(run.threshold.histogram.begin(), run.threshold.histogram.end());
    data.threshold = settings.minReps;
    data.trough = run.threshold.valley;
    data.thresholdFromHistogram = settings.minRepsFromHistogram;
    data.fates = ReadFates(summary.totals);
    const auto fixRows = summary.fixPositions->Counts();
    for (size_t k = 0; k < FixPositions::kinds; k++) {
        data.fixesByPosition.emplace_back(std::string(FixPositions::kindNames[k]), fixRows[k]);
        data.fixesBeyond.push_back(summary.fixPositions->Beyond()[k]);
    }
    data.chartedPositions = FixPositions::maxPositions;
    auto yesNo = [](bool b) { return std::string(b ? "yes" : "no"); };
    std::string reads;
    for (const std::string& f : summary.readFiles) reads += (reads.empty() ? "" : ", ") + f;
    data.settings = {
        {"k-mer count file", summary.kmerFile},
        {"read files", reads},
        {"minimum depth (-m)", std::to_string(settings.minReps) +
                                   (settings.minRepsFromHistogram ? " (auto, from " + run.threshold.source + ")" : "")},
        {"k", std::to_string(settings.merSize)},
        {"threads", std::to_string(settings.threadCount)},
        {"format",
         settings.readsFormat == fastaFormat ? "FASTA" : "FASTQ, quality offset " + std::to_string(settings.qualBase)},
        {"paired", yesNo(settings.pairedReads) + (settings.interleavedReads ? ", interleaved" : "")},
        {"mate names checked", yesNo(settings.checkMateNames)},
        {"problem reads kept out (-p)",
         settings.problemReadsMode == ProblemReadsMode::problemReadsKeptOut ? "below " + std::to_string(100 - settings.maxPoorMersPct) + " % good k-mers"
                                        : "no"},
        {"real variants kept", yesNo(settings.keepVariants)},
        {"output tag", settings.outputTag},
    };
    data.timings = {{"healing", FormatSeconds(summary.healingSeconds) + " s"}};
    if (summary.timers) {
        data.timings.emplace_back("inside the read lock", FormatSeconds(summary.timers->readTimer.ElapsedSeconds()) + " s");
        data.timings.emplace_back("inside the write lock", FormatSeconds(summary.timers->writeTimer.ElapsedSeconds()) + " s");
    }
    data.timings.emplace_back("on abandoned reads", FormatSeconds(summary.totals.abandonedTime) + " s");
    for (const ReportCounter& c : ReportCounters(summary.totals)) {
        std::string_view label = c.label;
        if (!label.empty() && label.front() == ' ') label.remove_prefix(1);
        data.counters.emplace_back(std::string(label), c.value);
    }
    return data;
}

// The JSON report, its MultiQC content and the HTML page, those asked for.
void WriteReports(const HealSettings& settings, RunFiles& run, double healingSeconds, const HealingWork& work) {
    if (!run.jsonFile && !run.htmlFile) return;
    RunSummary summary;
    summary.commandLine = settings.commandLine;
    summary.kmerFile = run.kmerFileName;
    if (settings.merPairs) summary.pairsFile = CommonCode::MerStrings::PairsFileName(run.kmerFileName);
    summary.readFiles = run.readsFNs;
    auto names = [](const Writers& writers, std::vector<std::string>& into) {
        for (const auto& w : writers)
            if (w && (into.empty() || into.back() != w->Name())) into.push_back(w->Name());
    };
    names(run.healedReads, summary.healedOutputs);
    if (run.problemReads) names(*run.problemReads, summary.problemOutputs);
    if (run.singleReads) names(*run.singleReads, summary.singlesOutputs);
    summary.statisticsFile = run.statsFileName;
    summary.minRepsChosen = settings.minRepsFromHistogram;
    summary.healingSeconds = healingSeconds;
    summary.totals = work.totalStats;
    summary.timers = &work.timers;
    summary.fixPositions = &work.fixPositions;
    const std::string sample = ReportSampleName(run.statsFileName);
    auto write = [](const std::unique_ptr<CommonCode::TextWriter>& file, const std::string& text) {
        if (!file) return;
        file->Write(text);
        file->Close();
    };
    write(run.jsonFile, JsonReport(settings, summary));
    write(run.multiqcTableFile, MultiqcTable(settings, summary, sample));
    write(run.multiqcFatesFile, MultiqcFates(summary, sample));
    if (run.htmlFile) write(run.htmlFile, HtmlReport(HtmlData(settings, run, summary, sample)));
}

// Starts the workers, one after another, and returns once all have ended: a worker that
// cannot start stops the others at their next batch, and its reason is thrown.
void RunWorkers(const HealSettings& settings, RunFiles& run, HealingWork& work, RunProgress& progress,
                TraceSink& trace) {
    const int32_t threadCount = settings.threadCount;
    std::vector<CommonCode::BufferedReader*> readers;
    for (const auto& reader : run.bufferedReadsFiles) readers.push_back(reader.get());
    std::vector<healingThreadParams> params(static_cast<size_t>(threadCount));
    // Declared last, so that leaving by any way joins every worker first.
    CommonCode::ThreadGroup workers(repairStackBytes);
    for (int32_t t = 0; t < threadCount; t++) {
        healingThreadParams& p = params[static_cast<size_t>(t)];
        p.threadNumber = t + 1;
        p.settings = &settings;
        p.progress = &progress;
        p.bufferedReadsFiles = readers;
        p.readsFNs = &run.readsFNs;
        p.healedReads = &run.healedReads;
        p.healedQuals = &run.healedQuals;
        p.problemReads = run.problemReads ? &*run.problemReads : nullptr;
        p.problemQuals = run.problemQuals ? &*run.problemQuals : nullptr;
        p.singleReads = run.singleReads ? &*run.singleReads : nullptr;
        p.singleQuals = run.singleQuals ? &*run.singleQuals : nullptr;
        p.work = &work;
        try {
            // Every trace line of the worker starts with its number.
            workers.Start([&p, &trace, t] {
                pthread_setname_np(pthread_self(), std::to_string(t).c_str());
                SetTraceThread(&trace, std::to_string(t));
                HealingThread(p);
            });
        } catch (const std::exception& e) {
            work.Fail(e.what());  // the workers already running stop at their next batch
            throw;
        }
        // A pause after each start staggers the workers: they come to the read lock, and later
        // to the writer, one after another rather than all at once. It costs wall time only
        // (bench/speed/speed_figures.sh nets it out of its scaling), never output.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // A traced run heals on one worker at a time, so the lines of one read stay together.
        if (settings.traceLevel > 0) workers.Join();
    }
    workers.Join();
}

}  // namespace

HealSettings FreezeSettings(HealOptions options, RunFiles& run, RunTables& tables) {
    HealSettings settings;
    static_cast<HealOptions&>(settings) = std::move(options);
    settings.qualBase = run.qualBase;
    settings.commandLine = run.commandLine;
    settings.refSequences = std::move(run.refSequences);
    settings.merSize = tables.merSize;
    settings.averageDepth = tables.averageDepth;
    settings.noSolidMers = tables.averageDepth == 0;
    settings.pairGap = tables.pairGap;
    settings.pairFullLength = tables.pairFullLength;
    settings.uniqueMers = std::move(tables.uniqueMers);
    settings.merPairs = std::move(tables.merPairs);
    settings.lowComplexityTrap = std::move(tables.lowComplexityTrap);
    settings.traceFileName = tables.traceFileName;
    return settings;
}

void HealRun(RunFiles& run, HealOptions options, ReadHealer healRead, RunProgress& progress) {
    RunTables tables = LoadRunTables(options, run.commandLine, run.kmerFileName, run.minLoadReps, run.lineTerminator);
    // From here on nothing changes the settings: the workers share them.
    const HealSettings settings = FreezeSettings(std::move(options), run, tables);

    HealingWork work(healRead, settings.threadCount);
    work.tallyFixPositions = run.jsonFile != nullptr || run.htmlFile != nullptr;
    ProgressReporter reporter(std::cout, progress);
    progress.reportHealingProgress = true;
    const auto healingStart = std::chrono::steady_clock::now();
    // The workers trace into the run's own sink, which goes with the run however it ends.
    TraceSink trace(tables.traceFile.get());
    RunWorkers(settings, run, work, progress, trace);
    // Lines of a read a failing worker did not finish; none after a run that went well.
    if (settings.traceLevel > 0) {
        try {
            trace.WriteClump();
        } catch (const CommonCode::UserError& e) {
            work.Fail(e.what());
        }
    }
    progress.reportHealingProgress = false;

    // Every output is closed, also after a failure; the first failure is the one reported.
    std::string closeFailure;
    try {
        run.CloseOutputs();
    } catch (const CommonCode::UserError& e) {
        closeFailure = e.what();
    }
    work.RethrowFailure();
    if (!closeFailure.empty()) throw CommonCode::UserError(closeFailure);

    const double healingSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - healingStart).count();
    WriteStatistics(*run.statsFile, settings.commandLine, healingSeconds, work.totalStats, work.timers,
                    SettingsLine(settings));
    if (tables.traceFile) tables.traceFile->Close();
    run.statsFile->Close();
    WriteReports(settings, run, healingSeconds, work);
    run.CommitOutputs();
    reporter.Stop();
    WriteConsoleSummary(std::cout, healingSeconds, work.totalStats);
    if (work.tracedInputLeft.load(std::memory_order_relaxed))
        CommonCode::Messages::Warning("a traced run heals only the first 10,000 or so reads of each thread: " +
                                      std::to_string(work.totalStats.reads) +
                                      " reads were healed and written, any further input was not read");
}

}  // namespace Norvane::Program
