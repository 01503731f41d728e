#pragma once
// For tests: the counters of a statistics file's lines, by their keys (healingCounters), so a
// test picks a counter by name, whatever its place in the file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "healer/healing/healing_stats.h"

namespace Norvane::Testing {

// Each line "VALUE LABEL" whose label is a reported counter's, as key -> value.
inline std::map<std::string, int64_t> CountersByKey(const std::vector<std::string>& lines) {
    std::map<std::string, int64_t> counters;
    for (const std::string& line : lines) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        for (const HealingCounter& c : healingCounters)
            if (c.Reported() && line.compare(space, std::string::npos, c.label) == 0)
                counters[std::string(c.key)] = std::stoll(line.substr(0, space));
    }
    return counters;
}

}  // namespace Norvane::Testing
