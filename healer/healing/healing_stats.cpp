#include "healer/healing/healing_stats.h"

#include <iterator>
#include <stdexcept>

namespace Norvane {

// The table names every counter: a new field must join it. The seconds spent on abandoned
// reads take 8 bytes beside the counters.
static_assert(sizeof(healingStats) == (std::size(healingCounters) - maxFixTypes) * sizeof(int64_t) + sizeof(int64_t) +
                                          maxFixTypes * sizeof(int64_t));

healingStats& healingStats::operator+=(const healingStats& stats) {
    for (const HealingCounter& c : healingCounters) c.Of(*this) += c.Of(stats);
    abandonedTime += stats.abandonedTime;
    return *this;
}

const HealingCounter& HealingCounterOf(std::string_view key) {
    for (const HealingCounter& c : healingCounters)
        if (c.key == key) return c;
    throw std::logic_error("no healing counter " + std::string(key));
}

std::vector<std::pair<std::string, int64_t>> ReadFates(const healingStats& s) {
    return {{"sound", s.OKReads + s.OKReadsChecked},
            {"healed", s.healedReads},
            {"problem", s.readsNotHealedFully + s.readsNotHealedAtAll},
            {"abandoned", s.abandonedReads},
            {"skipped", s.shortReads + s.unbalancedReads + s.tooHighDepthReads + s.lowComplexityReads + s.singletonReads}};
}

}  // namespace Norvane
