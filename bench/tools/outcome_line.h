#pragma once
// The read driver's outcome counters as one line, shared by the healing benchmarks so their
// figures read alike; each caller prints its own tail after it.
#include <cstdio>

#include "healer/healing/healing_stats.h"

namespace Norvane::Bench {

inline void PrintOutcomeCounters(const healingStats& stats) {
    auto n = [](auto v) { return static_cast<long long>(v); };
    std::printf("OK %lld, healed %lld (reverse %lld, second forward %lld), checked OK %lld, not healed %lld, "
                "not fully %lld, abandoned %lld (rewriting %lld, tree %lld, Ns %lld), extended %lld",
                n(stats.OKReads), n(stats.healedReads), n(stats.RCHealedReads), n(stats.fwdHealedReads),
                n(stats.OKReadsChecked), n(stats.readsNotHealedAtAll), n(stats.readsNotHealedFully),
                n(stats.abandonedReads), n(stats.abandonedRewriting), n(stats.abandonedTree), n(stats.abandonedNs),
                n(stats.extended));
}

}  // namespace Norvane::Bench
