#pragma once
// What healing did: one record per worker, filled without locks, added into the run totals
// when the worker ends.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "healer/healing/fix_types.h"

namespace Norvane {

class healingStats {
public:
    int64_t reads = 0;
    int64_t shortReads = 0;
    int64_t OKReads = 0;
    int64_t OKReadsChecked = 0;
    int64_t healedReads = 0;
    int64_t readsNotHealedFully = 0;
    int64_t readsNotHealedAtAll = 0;
    int64_t singletonReads = 0;
    int64_t unbalancedReads = 0;
    int64_t lowComplexityReads = 0;
    int64_t tooHighDepthReads = 0;
    int64_t abandonedReads = 0;
    int64_t abandonedRewriting = 0;
    int64_t abandonedTree = 0;
    int64_t abandonedNs = 0;
    float abandonedTime = 0;  // seconds spent on abandoned reads
    int64_t RCHealedReads = 0;
    int64_t fwdHealedReads = 0;
    int64_t mers = 0;
    int64_t replacedMers = 0;
    int64_t slowHealings = 0;
    int64_t discarded = 0;
    int64_t extended = 0;
    int64_t variantBasesKept = 0;  // substituted, restored or removed bases put back as real variants
    int64_t readsKeptAsInput = 0;  // healed reads written as they came: not clearly better
    std::array<int64_t, maxFixTypes> fixesByType{};  // fixes applied, by kind

    // Adds every counter of stats into this record.
    healingStats& operator+=(const healingStats& stats);
};

// One counter of healingStats: its key in machine-readable reports, its label after the value
// in the statistics file and the console summary (empty for a counter not reported), and
// where the record keeps it: a field, or an entry of fixesByType.
struct HealingCounter {
    std::string_view key, label;
    int64_t healingStats::*field = nullptr;
    FixTypes fixKind = fixNone;  // when field is null

    bool Reported() const { return !label.empty(); }
    int64_t& Of(healingStats& s) const { return field != nullptr ? s.*field : s.fixesByType[fixKind]; }
    int64_t Of(const healingStats& s) const { return field != nullptr ? s.*field : s.fixesByType[fixKind]; }
};

// Every counter once, the reported ones in the report's order; adding, the statistics file,
// the console summary, the JSON and HTML reports and the tests all go by this table. The
// seconds spent on abandoned reads are no count: they follow the search's abandoned reads.
inline constexpr HealingCounter healingCounters[] = {
    {"reads", " reads", &healingStats::reads},
    {"reads_ok", " reads OK at the first look", &healingStats::OKReads},
    {"reads_ok_checked", " reads that looked faulty but were OK", &healingStats::OKReadsChecked},
    {"reads_short", " reads shorter than k, not healed", &healingStats::shortReads},
    {"reads_healed", " reads healed", &healingStats::healedReads},
    {"reads_healed_reverse", " reads healed by the reverse pass", &healingStats::RCHealedReads},
    {"reads_healed_second_forward", " reads healed by the second forward pass", &healingStats::fwdHealedReads},
    {"reads_still_problem", " reads changed but still with a problem", &healingStats::readsNotHealedFully},
    {"reads_not_changed", " reads with errors not changed", &healingStats::readsNotHealedAtAll},
    {"reads_abandoned_ns", " reads abandoned for too many Ns", &healingStats::abandonedNs},
    {"reads_abandoned_rewriting", " reads abandoned for too much rewriting", &healingStats::abandonedRewriting},
    {"reads_abandoned_search", " reads abandoned for too large a search", &healingStats::abandonedTree},
    {"reads_unbalanced", " reads skipped as unbalanced", &healingStats::unbalancedReads},
    {"reads_too_deep", " reads skipped as too deep", &healingStats::tooHighDepthReads},
    {"reads_low_complexity", " reads skipped as low complexity", &healingStats::lowComplexityReads},
    {"reads_no_kmer_in_table", " reads with no k-mer in the table", &healingStats::singletonReads},
    {"reads_slow", " reads that took over a second to heal", &healingStats::slowHealings},
    {"reads_kept_out", " reads kept out of the healed output", &healingStats::discarded},
    {"kmers_examined", " k-mers examined", &healingStats::mers},
    {"kmers_replaced", " k-mers replaced", &healingStats::replacedMers},
    {"substitutions", " substitutions", nullptr, fixSub},
    {"deletions_restored", " deletions restored", nullptr, fixDel},
    {"insertions_removed", " insertions removed", nullptr, fixIns},
    {"reads_extended", " healed reads extended to their length", &healingStats::extended},
    {"variant_bases_kept", " healed bases put back as real variants", &healingStats::variantBasesKept},
    {"reads_kept_as_input", " healed reads written as they came, not clearly better", &healingStats::readsKeptAsInput},
    // Counted but not reported: the fates add up the abandoned reads; the other fix kinds are
    // no fix of a read's bases that a reader of the report would count.
    {"reads_abandoned", "", &healingStats::abandonedReads},
    {"fixes_none", "", nullptr, fixNone},
    {"fixes_n", "", nullptr, fixN},
    {"fixes_abandon", "", nullptr, fixAbandon},
};
// The counter of key; a key not in the table is a programming error (std::logic_error).
const HealingCounter& HealingCounterOf(std::string_view key);

// What became of the reads, each read in exactly one fate: sound (at the first look, or after
// a look at a suspect), healed, problem (changed but still with a problem, or not changed),
// abandoned, skipped (too short, unbalanced, too deep, low complexity, no k-mer in the table).
// They add up to the reads the driver healed.
std::vector<std::pair<std::string, int64_t>> ReadFates(const healingStats& stats);

}  // namespace Norvane
