#include "healer/healing/healing_stats.h"

namespace Norvane {

healingStats& healingStats::operator+=(const healingStats& stats) {
    reads += stats.reads;
    shortReads += stats.shortReads;
    OKReads += stats.OKReads;
    OKReadsChecked += stats.OKReadsChecked;
    healedReads += stats.healedReads;
    readsNotHealedFully += stats.readsNotHealedFully;
    readsNotHealedAtAll += stats.readsNotHealedAtAll;
    singletonReads += stats.singletonReads;
    unbalancedReads += stats.unbalancedReads;
    lowComplexityReads += stats.lowComplexityReads;
    tooHighDepthReads += stats.tooHighDepthReads;
    abandonedReads += stats.abandonedReads;
    abandonedRewriting += stats.abandonedRewriting;
    abandonedTree += stats.abandonedTree;
    abandonedNs += stats.abandonedNs;
    abandonedTime += stats.abandonedTime;
    RCHealedReads += stats.RCHealedReads;
    fwdHealedReads += stats.fwdHealedReads;
    mers += stats.mers;
    replacedMers += stats.replacedMers;
    slowHealings += stats.slowHealings;
    discarded += stats.discarded;
    extended += stats.extended;
    variantBasesKept += stats.variantBasesKept;
    readsKeptAsInput += stats.readsKeptAsInput;
    for (int32_t kind = 0; kind < maxFixTypes; kind++) fixesByType[kind] += stats.fixesByType[kind];
    return *this;
}

std::vector<std::pair<std::string, int64_t>> ReadFates(const healingStats& s) {
    return {{"sound", s.OKReads + s.OKReadsChecked},
            {"healed", s.healedReads},
            {"problem", s.readsNotHealedFully + s.readsNotHealedAtAll},
            {"abandoned", s.abandonedReads},
            {"skipped", s.shortReads + s.unbalancedReads + s.tooHighDepthReads + s.lowComplexityReads + s.singletonReads}};
}

}  // namespace Norvane
