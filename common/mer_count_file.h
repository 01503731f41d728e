#pragma once
// The k-mer count file: a little-endian 32-bit k, then 16-byte records (packed canonical
// k-mer, count as stored, count of its reverse complement) in strictly ascending k-mer
// order up to the end of the file. A table value holds the first count in its high 32 bits
// and the second in its low 32 bits.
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

// Loads countFN into a new table, keeping k-mers whose summed count reaches minLoadReps,
// whose stored count reaches minAsRead and whose reverse-complement count reaches minRC.
// averageDepth is the mean summed count of the kept k-mers whose sum reaches minReps.
// Returns the number of k-mers kept. The table is in compact form
// (common/compact_mer_table.h), its parts sized for the kept k-mers; a regular file is loaded
// several parts at once, each built from its own stretch of the file.
// A bad file (cannot be read, too short for its header, k outside 1..32, cut inside a record,
// a negative count, a k-mer with nonzero unused low bits, k-mers not strictly ascending)
// throws UserError naming the file (and the record at fault), with every output zeroed and no
// table handed out.
// partEntries (the entries a part is planned for) exists so that tests can load tables of
// many parts from a few records, and threadLimit (0: one a core, at most 8) so that a
// fuzzer's thousands of loads of tiny files need not start threads.
int64_t LoadMerCountFile(const std::string& countFN, int32_t minLoadReps, int32_t minAsRead, int32_t minRC,
                         int32_t minReps, std::unique_ptr<MerTable<uint64_t>>& merArray, int32_t& tableMerSize,
                         int32_t& averageDepth, int64_t& loadedUniqueMers, int64_t& loadedTotalMers,
                         int64_t partEntries = CompactMerTable::entriesPerPart, unsigned threadLimit = 0);

// Reads the records of k-mers of merSize bases that follow the header and adds the kept ones
// to mers; a stream (pipe, device) is loaded this way. Refuses a bad file as LoadMerCountFile
// does.
void LoadMerCountRecords(BinaryReader& countFile, int32_t merSize, CompactMerTableBuilder& mers, int32_t minSum,
                         int32_t minAsRead, int32_t minRC, int32_t minReps, int64_t& uniqueMersRead,
                         int64_t& totalMersRead, int64_t& passableUniqueMersRead, int64_t& passableTotalMersRead);

}  // namespace CommonCode::MerStrings
