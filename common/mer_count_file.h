#pragma once
// The k-mer count file: a little-endian 32-bit k, then 16-byte records (packed canonical
// k-mer, count as stored, count of its reverse complement) in strictly ascending k-mer
// order up to the end of the file. A table value holds the first count in its high 32 bits
// and the second in its low 32 bits.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "common/binary_reader.h"
#include "common/compact_mer_build.h"
#include "common/mer_table.h"

namespace CommonCode::MerStrings {

inline uint64_t CountPair(int32_t plusCount, int32_t rcCount) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(plusCount)) << 32) | static_cast<uint32_t>(rcCount);
}

// Which records a load keeps, and which of those its average depth is taken over.
struct CountFilter {
    int32_t minLoadReps = 0;  // the summed count a kept k-mer reaches
    int32_t minReps = 0;      // the summed count a kept k-mer reaches to count in the average
    bool Keeps(int64_t sum) const { return sum >= minLoadReps; }
};

// What a load kept: its k-mers and their summed counts, in all and of those reaching minReps.
struct CountTally {
    int64_t unique = 0, total = 0, passableUnique = 0, passableTotal = 0;
    void Count(int64_t sum, int32_t minReps) {
        unique++;
        total += sum;
        if (sum >= minReps) {
            passableUnique++;
            passableTotal += sum;
        }
    }
    void Add(const CountTally& t) {
        unique += t.unique;
        total += t.total;
        passableUnique += t.passableUnique;
        passableTotal += t.passableTotal;
    }
    // The mean summed count of the passable k-mers (0 when there are none). A summed count can
    // reach twice the largest 32-bit count: such depths read as the largest.
    int32_t AverageDepth() const {
        const int64_t average = passableUnique > 0 ? passableTotal / passableUnique : 0;
        return static_cast<int32_t>(std::min<int64_t>(average, INT32_MAX));
    }
};

// Loads countFN into a new table (merArray) of the k-mers filter keeps, sets tableMerSize to
// its k and tally to what was kept. Returns the number of k-mers kept. The table is in
// compact form (common/compact_mer_table.h), its parts sized for the kept k-mers; a regular
// file is loaded several parts at once, each built from its own stretch of the file.
// A bad file (cannot be read, too short for its header, k outside 1..32, cut inside a record,
// a negative count, a k-mer with nonzero unused low bits, k-mers not strictly ascending)
// throws UserError naming the file (and the record at fault), with every output zeroed and no
// table handed out.
// partEntries (the entries a part is planned for) exists so that tests can load tables of
// many parts from a few records, and threadLimit (0: one a core, at most 8) so that a
// fuzzer's thousands of loads of tiny files need not start threads.
int64_t LoadMerCountFile(const std::string& countFN, const CountFilter& filter,
                         std::unique_ptr<MerTable<uint64_t>>& merArray, int32_t& tableMerSize, CountTally& tally,
                         int64_t partEntries = CompactMerTable::entriesPerPart, unsigned threadLimit = 0);

// Reads the records of k-mers of merSize bases that follow the header, adds the ones filter
// keeps to mers and counts them in tally; a stream (pipe, device) is loaded this way. Refuses
// a bad file as LoadMerCountFile does.
void LoadMerCountRecords(BinaryReader& countFile, int32_t merSize, CompactMerTableBuilder& mers,
                         const CountFilter& filter, CountTally& tally);

}  // namespace CommonCode::MerStrings
