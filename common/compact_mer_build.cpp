/*
 * Fills a table's parts with packed slots, in ascending part order when fed by a stream. Add
 * stages k-mers for the current part; a key of a later part, or Finish, makes ClosePart plan that
 * part from its exact count, take its lines from a shared block and have Build write them. Entries
 * that a slot cannot hold whole collect in one side list across all parts, which the table
 * receives at the end.
 */
#include "common/compact_mer_build.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace CommonCode {

namespace {

// Pipes give no size: their tables are laid out as for this many k-mers.
constexpr int64_t unknownEntries = int64_t{1} << 26;
constexpr size_t leastBlock = size_t{1} << 20;

// The high half of the product scales the mix to 0..buckets-1: a mix of 2^63 with 10 buckets gives
// home 5. Homes rise with the mix, so sorting within homes sorts the whole part.
uint64_t HomeOf(uint64_t mixed, uint32_t buckets) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(mixed) * buckets) >> 64);
}

}  // namespace

void CompactPartBuilder::Build(CompactMerTable& table, size_t part, CompactMerTable::Part plan, uint8_t* lines,
                               SideEntries& side) {
    constexpr int32_t line = CompactMerTable::lineBytes;
    const uint64_t buckets = plan.buckets;
    const size_t n = staged.size();
    plan.lines = lines;

    // By home: a counting pass, then each home's entries (eight or so) in order of their mix.
    ends.assign(buckets, 0);
    for (const Entry& e : staged) ends[HomeOf(e.mixed, plan.buckets)]++;
    uint32_t sum = 0;
    for (uint64_t h = 0; h < buckets; h++) {
        sum += ends[h];
        ends[h] = sum - ends[h];  // the start, until the entries are put in
    }
    if (sorted.size() < n) sorted.resize(std::max(n, sorted.size() + sorted.size() / 2));
    for (const Entry& e : staged) sorted[ends[HomeOf(e.mixed, plan.buckets)]++] = e;
    staged.clear();
    // Placing the entries moved each start in ends to its home's end, so a home begins where the
    // one before it ends.
    for (uint64_t h = 0, begin = 0; h < buckets; begin = ends[h], h++)
        for (uint64_t i = begin + 1; i < ends[h]; i++) {
            const Entry e = sorted[i];
            uint64_t j = i;
            for (; j > begin && sorted[j - 1].mixed > e.mixed; j--) sorted[j] = sorted[j - 1];
            sorted[j] = e;
        }

    // Line after line: each entry at the first free slot from its home on.
    const int32_t slots = table.GetLayout().slots, slotBytes = table.GetLayout().slotBytes;
    const int32_t tagShift = plan.restShift - CompactMerTable::distanceBits;
    const uint64_t mask = (uint64_t{1} << plan.countBits) - 1;
    std::memset(lines, 0xFF, buckets * line);
    uint64_t next = 0;  // the first free slot, counted over the part
    for (uint64_t h = 0, begin = 0; h < buckets; begin = ends[h], h++)
        for (uint64_t i = begin; i < ends[h]; i++) {
            const Entry& e = sorted[i];
            const uint64_t at = std::max(next, h * static_cast<uint64_t>(slots));
            const uint64_t bucket = at / static_cast<uint64_t>(slots);
            const uint64_t distance = bucket - h;
            uint64_t plus = e.value >> 32, rc = e.value & 0xFFFFFFFF;
            // An entry too far from home or past the last line lives in side alone and uses up no
            // slot. One with a large count goes there too but keeps a slot, both counts set to
            // mask: with 10 bits, 1022 still fits and 1023 does not.
            if (distance > CompactMerTable::furthest || bucket >= buckets || plus >= mask || rc >= mask)
                side.emplace_back(table.Unmix(e.mixed, part), e.value);
            if (distance > CompactMerTable::furthest || bucket >= buckets) continue;
            if (plus >= mask || rc >= mask) plus = rc = mask;
            // The low half of the product is the place within the home's range; its top bits, with
            // the home, identify the key.
            const uint64_t rest = static_cast<uint64_t>(static_cast<unsigned __int128>(e.mixed) * buckets) >> plan.restShift;
            const uint64_t word = ((CompactMerTable::furthest - distance) << (64 - CompactMerTable::distanceBits)) |
                                  (rest << tagShift) | (plus << (plan.countShift + plan.countBits)) |
                                  (rc << plan.countShift);
            const int32_t slot = static_cast<int32_t>(at % static_cast<uint64_t>(slots));
            uint8_t* to = lines + bucket * line + line - slotBytes * (slots - slot);
            // The fields fill the word from the top, so on a little-endian machine its last
            // slotBytes bytes hold them all.
            std::memcpy(to, reinterpret_cast<const uint8_t*>(&word) + 8 - slotBytes, slotBytes);
            next = at + 1;
        }
    table.SetPart(part, plan);
}

CompactMerTableBuilder::CompactMerTableBuilder(int32_t k, int64_t expectedEntries, int64_t partEntries) {
    const int64_t planned = expectedEntries >= 0 ? expectedEntries : unknownEntries;
    table = std::make_unique<CompactMerTable>(CompactMerTable::PlanLayout(k, planned, partEntries));
    // The first block is sized for what is expected (the parts' own rounding included).
    const CompactMerTable::Layout& l = table->GetLayout();
    const uint64_t expectedLines =
        static_cast<uint64_t>(std::max<int64_t>(expectedEntries, 0)) * 1000 / (l.slots * CompactMerTable::loadPerMille);
    // An unknown size counts as zero here, though the layout assumed many entries, so a short
    // stream does not reserve a large block.
    nextBlock = std::max<size_t>(leastBlock, (expectedLines + 2 * table->PartCount()) * CompactMerTable::lineBytes);
}

void CompactMerTableBuilder::Add(uint64_t key, uint64_t value) {
    if (entries > 0 && key <= previous) throw std::logic_error("CompactMerTableBuilder: keys not ascending");
    previous = key;
    // A single part has no prefix bits, and a shift by 64 would be undefined. Parts skipped by the
    // keys are closed empty, each still getting a line.
    const size_t part = table->PartCount() == 1 ? 0 : static_cast<size_t>(key >> (64 - table->GetLayout().prefixBits));
    while (current < part) ClosePart();
    builder.Stage(*table, key, value);
    entries++;
}

std::unique_ptr<CompactMerTable> CompactMerTableBuilder::Finish() {
    while (current < static_cast<size_t>(table->PartCount())) ClosePart();
    table->Finish(entries, side);
    return std::move(table);
}

void CompactMerTableBuilder::ClosePart() {
    const CompactMerTable::Part plan = table->PlanPart(static_cast<int64_t>(builder.StagedCount()));
    uint8_t* lines = Take(uint64_t{plan.buckets} * CompactMerTable::lineBytes);
    builder.Build(*table, current, plan, lines, side);
    current++;
}

uint8_t* CompactMerTableBuilder::Take(size_t bytes) {
    // What is left of the old block is abandoned, as a part's lines must be contiguous. The table
    // owns each block from Adopt on; free merely points into it.
    if (bytes > freeBytes) {
        size_t block = std::max(bytes, nextBlock);
        LargeArray<uint8_t> lines = AllocateLargeArray<uint8_t>(block, false, 0, &block);
        free = lines.get();
        freeBytes = block;
        table->Adopt(std::move(lines), block);
        // Blocks grow with the table: at 80 MiB held the next is 20 MiB, which keeps their number
        // low.
        nextBlock = std::max(leastBlock, table->MemoryBytes() / 4);
    }
    uint8_t* at = free;
    free += bytes;
    freeBytes -= bytes;
    return at;
}

}  // namespace CommonCode
