#pragma once
// Building a CompactMerTable, a part at a time. A part's entries are staged (mixed as its
// lookups mix them), sorted by home bucket with one counting pass and each home's few entries
// put in order, then written line after line. A loader that knows every part's entries before
// it builds any (a regular count file) lays all parts out in one block and builds them on
// several threads, one CompactPartBuilder each; one that reads a stream (a pipe, a device)
// hands its k-mers in ascending order to a CompactMerTableBuilder, which builds each part as
// the next begins. Either way the memory beside the table is one part's staging a thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "common/compact_mer_table.h"
#include "common/large_arrays.h"

namespace CommonCode {

using SideEntries = std::vector<std::pair<uint64_t, uint64_t>>;

class CompactPartBuilder {
public:
    void Stage(const CompactMerTable& table, uint64_t key, uint64_t value) {
        staged.push_back({table.Mix(key), value});
    }
    size_t StagedCount() const { return staged.size(); }
    void Clear() { staged.clear(); }

    // Lays the staged entries out as part part of table, planned as plan, in plan.buckets
    // lines at lines, and sets the part; what has to be kept whole goes to side. The staging
    // is emptied (its room kept for the next part).
    void Build(CompactMerTable& table, size_t part, CompactMerTable::Part plan, uint8_t* lines, SideEntries& side);

private:
    struct Entry {
        uint64_t mixed;
        uint64_t value;
    };
    std::vector<Entry> staged, sorted;
    std::vector<uint32_t> ends;  // of each home's entries in sorted
};

// A table from k-mers handed over in ascending order.
class CompactMerTableBuilder {
public:
    // expectedEntries plans the layout (below 0: not known), in parts of about partEntries.
    CompactMerTableBuilder(int32_t k, int64_t expectedEntries, int64_t partEntries = CompactMerTable::entriesPerPart);

    // key above the key added before it.
    void Add(uint64_t key, uint64_t value);
    // The table of what was added; the builder is spent.
    std::unique_ptr<CompactMerTable> Finish();

private:
    void ClosePart();
    uint8_t* Take(size_t bytes);

    std::unique_ptr<CompactMerTable> table;
    CompactPartBuilder builder;
    SideEntries side;
    size_t current = 0;  // the part being staged
    int64_t entries = 0;
    uint64_t previous = 0;
    uint8_t* free = nullptr;  // of the last block of lines
    size_t freeBytes = 0;
    size_t nextBlock = 0;
};

}  // namespace CommonCode
