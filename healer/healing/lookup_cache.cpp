/*
 * Answers a batch of keys in chunks of at most 128, which bounds the stack arrays: hits are copied
 * out first, then the chunk's misses go to the table in one call.
 */
#include "healer/healing/lookup_cache.h"

#include <algorithm>

namespace Norvane::Program {

void LookupCache::Values(const Table& table, const uint64_t* keys, int32_t n, uint64_t* values, bool* found) {
    // Must precede the first probe, or entries of another table could pass the key test.
    Follow(table);
    constexpr int32_t chunk = 128;
    uint64_t missKeys[chunk];
    uint64_t missValues[chunk];
    bool missFound[chunk];
    int32_t missAt[chunk];
    for (int32_t start = 0; start < n; start += chunk) {
        const int32_t end = std::min(n, start + chunk);
        int32_t misses = 0;
        for (int32_t i = start; i < end; i++) {
            const Entry& e = entries[SlotOf(keys[i])];
            if (e.key == keys[i]) {
                values[i] = e.value;
                found[i] = e.found;
            } else {
                missKeys[misses] = keys[i];
                missAt[misses++] = i;
            }
        }
        if (misses == 0) continue;
        table.TryGetValues(missKeys, misses, missValues, missFound);
        for (int32_t j = 0; j < misses; j++) {
            const int32_t i = missAt[j];
            values[i] = missFound[j] ? missValues[j] : 0;
            found[i] = missFound[j];
            // Answers come from the miss arrays, not from this entry, so misses sharing a slot are
            // each answered correctly and the last keeps the slot.
            entries[SlotOf(keys[i])] = {keys[i], values[i], found[i]};
        }
    }
}

}  // namespace Norvane::Program
