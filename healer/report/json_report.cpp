/*
 * Builds the machine-readable reports as text held in memory, writing no file itself. Values pass
 * through Members, which collects indented "key": value lines; a finished object becomes a value
 * of the next object out, so inner objects are filled first. JsonReport gives the whole run, while
 * the two Multiqc functions share CustomContent, which wraps one sample's values in a plot
 * description. Counters and lock times come from the helpers the statistics file uses, so both
 * reports show the same figures. Optional data of the run is left out by leaving out its keys.
 */
#include "healer/report/json_report.h"

#include <cstdio>

#include "common/read_formats.h"

namespace Norvane::Program {

namespace {

// A JSON array on one line. An empty list gives [], so its key can still be written.
std::string Strings(const std::vector<std::string>& values) {
    std::string text = "[";
    for (size_t i = 0; i < values.size(); i++) text += (i ? ", " : "") + JsonString(values[i]);
    return text + "]";
}

// "key": value lines of one object, indented.
class Members {
public:
    // The indent must be at least 4: Object() takes 4 off it for the closing brace, and substr
    // throws on a shorter pad.
    explicit Members(int indent) : pad(static_cast<size_t>(indent), ' ') {}
    // The value goes in as it stands, so it must already be valid JSON: a number, an array or a
    // nested Object(). Plain text goes through AddText, which quotes it.
    Members& Add(std::string_view key, const std::string& value) {
        text += (text.empty() ? "" : ",\n") + pad + JsonString(key) + ": " + value;
        return *this;
    }
    // Callers widen smaller integers with int64_t{...}, since a plain int converts equally well to
    // int64_t and bool and the call would be ambiguous.
    Members& Add(std::string_view key, int64_t value) { return Add(key, std::to_string(value)); }
    // The std::string(...) is needed: a bare const char* converts to bool before it converts to
    // std::string, so this overload would call itself without end.
    Members& Add(std::string_view key, bool value) { return Add(key, std::string(value ? "true" : "false")); }
    Members& AddText(std::string_view key, std::string_view value) { return Add(key, JsonString(value)); }
    // The closing brace stands 4 columns left of the members, under the key that holds the object:
    // members at 8 close at 4, and the outermost, at 4, close at 0.
    std::string Object() const { return "{\n" + text + "\n" + pad.substr(4) + "}"; }

private:
    std::string pad, text;
};

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that a UTF-8 byte such as 0xc3 compares as 195 and is copied; as a negative
    // char it would fall below 0x20 and be escaped.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Each section is a Members of its own at indent 8, placed in the outer object at indent 4 once it
// is filled. Keys appear in the order they are added.
std::string JsonReport(const HealSettings& s, const RunSummary& run) {
    using namespace CommonCode::MerStrings;
    Members settings(8);
    // good_percent is the complement of the stored limit: maxPoorMersPct 10 is reported as 90, the
    // same figure SettingsLine writes after -p.
    settings.Add("min_depth", int64_t{s.minReps})
        .Add("min_depth_from_histogram", run.minRepsChosen)
        .Add("k", int64_t{s.merSize})
        .Add("threads", int64_t{s.threadCount})
        .AddText("format", s.readsFormat == fastaFormat ? "fasta" : "fastq")
        .Add("quality_offset", int64_t{s.qualBase})
        .Add("paired", s.pairedReads)
        .Add("mate_name_check", s.checkMateNames)
        .AddText("error_model", s.errorModel == homopolymerErrorModel ? "homopolymer" : "standard")
        .Add("problem_reads_kept_out", s.problemReadsMode == ProblemReadsMode::problemReadsKeptOut)
        .Add("good_percent", int64_t{100 - s.maxPoorMersPct})
        .Add("save_problems", s.saveProblemReads)
        .Add("extend", s.extendHealedReads)
        .Add("keep_variants", s.keepVariants)
        .AddText("tag", s.outputTag);
    Members inputs(8);
    inputs.AddText("kmer_file", run.kmerFile);
    // Without a pairs file the key is absent, not an empty string.
    if (!run.pairsFile.empty()) inputs.AddText("pairs_file", run.pairsFile);
    inputs.Add("read_files", Strings(run.readFiles));
    Members outputs(8);
    outputs.Add("healed", Strings(run.healedOutputs))
        .Add("problems", Strings(run.problemOutputs))
        .Add("singles", Strings(run.singlesOutputs))
        .AddText("statistics", run.statisticsFile);
    Members timings(8);
    // FormatSeconds gives bare digits such as 1.500, which go in unquoted as a JSON number.
    timings.Add("healing_seconds", FormatSeconds(run.healingSeconds));
    if (run.timers) {
        // As the statistics file gives them, to the digit.
        const LockSeconds locks = ReportedLockSeconds(*run.timers);
        timings.Add("read_lock_seconds", FormatSeconds(locks.read))
            .Add("write_lock_seconds", FormatSeconds(locks.write))
            .Add("worker_read_lock_seconds", FormatSeconds(locks.workersAtRead))
            .Add("worker_write_lock_seconds", FormatSeconds(locks.workersAtWrite));
    }
    timings.Add("abandoned_reads_seconds", FormatSeconds(run.totals.abandonedTime));
    Members counters(8);
    // Taken from the list that also makes the statistics lines, so a counter newly reported there
    // appears here under its key.
    for (const ReportCounter& c : ReportCounters(run.totals)) counters.Add(c.key, c.value);
    Members positions(8), beyond(8);
    if (run.fixPositions) {
        const auto counts = run.fixPositions->Counts();
        // These names are matched to the rows of Counts() and Beyond() by index alone, so their
        // order must follow the kinds of FixPositions.
        const std::array<std::string_view, FixPositions::kinds> keys = {"substitutions", "restored", "removed",
                                                                        "n_filled"};
        // The first position the arrays do not cover, so a reader need not know the limit: with a
        // limit of 1000 it is 1001.
        beyond.Add("from_position", int64_t{FixPositions::maxPositions} + 1);
        for (size_t k = 0; k < keys.size(); k++) {
            std::string row = "[";
            for (size_t i = 0; i < counts[k].size(); i++) row += (i ? ", " : "") + std::to_string(counts[k][i]);
            positions.Add(keys[k], row + "]");
            beyond.Add(keys[k], run.fixPositions->Beyond()[k]);
        }
    }

    Members report(4);
    report.AddText("schema", "norvane-report")
        .Add("schema_version", int64_t{jsonReportSchemaVersion})
        .AddText("program", "norvane")
        .AddText("version", NORVANE_VERSION)
        .AddText("command_line", run.commandLine)
        .Add("settings", settings.Object())
        .Add("inputs", inputs.Object())
        .Add("outputs", outputs.Object())
        .Add("timings", timings.Object())
        .Add("counters", counters.Object());
    // The same condition as above: a run without a tally has neither key, which tells it from a
    // run whose tally is all zeros.
    if (run.fixPositions) {
        report.Add("fixes_by_position", positions.Object());
        report.Add("fixes_beyond_positions", beyond.Object());
    }
    return report.Object() + "\n";
}

namespace {

// Nests three levels: values, built at indent 12, sit under the sample's name in data at 8, which
// sits in content at 4. Callers must build values with 12 and pconfig with 8 for the braces to
// line up. The sample name is a key, so it is escaped like any other text.
std::string CustomContent(std::string_view id, std::string_view section, std::string_view description,
                          std::string_view plotType, const Members& pconfig, const std::string& sample,
                          const Members& values) {
    Members data(8);
    data.Add(sample, values.Object());
    Members content(4);
    content.AddText("id", id)
        .AddText("section_name", section)
        .AddText("description", description)
        .AddText("plot_type", plotType)
        .Add("pconfig", pconfig.Object())
        .Add("data", data.Object());
    return content.Object() + "\n";
}

}  // namespace

std::string MultiqcTable(const HealSettings& settings, const RunSummary& run, const std::string& sample) {
    // Indent 12, as the row ends up two objects deep in CustomContent.
    Members row(12);
    // The main counters, by their keys in the full report.
    for (std::string_view key : {"reads", "reads_healed", "reads_kept_out", "substitutions", "deletions_restored",
                                 "insertions_removed", "variant_bases_kept"})
        row.Add(key, HealingCounterOf(key).Of(run.totals));
    // The threshold and the time are no counters, so they are added by hand after them.
    row.Add("min_depth", int64_t{settings.minReps})
        .Add("healing_seconds", FormatSeconds(run.healingSeconds));
    Members pconfig(8);
    pconfig.AddText("id", "norvane_counters_table").AddText("namespace", "Norvane");
    return CustomContent("norvane_counters", "Norvane",
                         "k-mer based healing of sequencing errors: reads healed, fixes made, variants kept.", "table",
                         pconfig, sample, row);
}

std::string MultiqcFates(const RunSummary& run, const std::string& sample) {
    Members fates(12);
    // Each fate's name becomes a key beside its number of reads, in the order ReadFates gives
    // them.
    for (const auto& [fate, reads] : ReadFates(run.totals)) fates.Add(fate, reads);
    Members pconfig(8);
    pconfig.AddText("id", "norvane_read_fates_plot").AddText("title", "Norvane: what became of the reads").AddText("ylab", "reads");
    return CustomContent("norvane_read_fates", "Norvane read fates",
                         "Reads sound at the first look, healed, left with a problem, abandoned, or skipped.",
                         "bargraph", pconfig, sample, fates);
}

}  // namespace Norvane::Program
