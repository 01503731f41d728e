#pragma once
// The records of the two table files and the checks every reader makes of them, so that the
// healer's loaders and the counter's merge refuse the same faults in the same words.
//   count file: 32-bit k, then 16-byte records (packed canonical k-mer, count as stored,
//               count of its reverse complement), strictly ascending;
//   pairs file: 32-bit gap, then 12-byte records (packed canonical pair, count), strictly
//               ascending.
// All fields little-endian.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/binary_reader.h"

namespace CommonCode::MerStrings {

inline constexpr int64_t tableHeaderBytes = 4;
inline constexpr int64_t countRecordBytes = 16;
inline constexpr int64_t pairRecordBytes = 12;

// The low bits that a k-mer of k bases leaves unused in its 64-bit word (none for k = 32).
inline uint64_t UnusedMerBits(int32_t k) { return k >= 32 ? 0 : (uint64_t{1} << (64 - 2 * k)) - 1; }

// The k of a count file's header (got bytes of it read); throws UserError naming the file for
// a header cut short or a k outside 1..32.
int32_t CheckedMerSize(const std::string& name, const uint8_t* header, size_t got);
// The gap of a pairs file's header; throws UserError naming the file for a header cut short
// or a negative gap.
int32_t CheckedPairGap(const std::string& name, const uint8_t* header, size_t got);

// A file whose length leaves part of a record at its end was cut short: it is refused, as
// the records lost with the cut could be any number. wholeRecords is the number before it.
[[noreturn]] void RefuseCutCountRecord(const std::string& name, int64_t wholeRecords);
[[noreturn]] void RefuseCutPairRecord(const std::string& name, int64_t wholeRecords);

struct CountRecord {
    uint64_t mer;
    int32_t plusCount, rcCount;
};
struct PairRecord {
    uint64_t pair;
    int32_t count;
};

// Refusals of one record, recordNo counted from 0; kept out of line, off the readers' paths.
[[noreturn]] void RefuseCountRecord(const std::string& name, const CountRecord& r, int64_t recordNo, uint64_t unused);
[[noreturn]] void RefusePairRecord(const std::string& name, const PairRecord& r, int64_t recordNo);

// One record's fields, checked: counts not negative, the unused low bits zero, the key above
// previous (the key of record recordNo - 1; not looked at for the first record).
inline CountRecord CheckedCountRecord(const std::string& name, const uint8_t* rec, int64_t recordNo,
                                      uint64_t previous, uint64_t unused) {
    const CountRecord r{LoadLittleEndian64(rec), LoadLittleEndian32(rec + 8), LoadLittleEndian32(rec + 12)};
    if (r.plusCount < 0 || r.rcCount < 0 || (r.mer & unused) != 0 || (recordNo > 0 && r.mer <= previous))
        RefuseCountRecord(name, r, recordNo, unused);
    return r;
}
inline PairRecord CheckedPairRecord(const std::string& name, const uint8_t* rec, int64_t recordNo, uint64_t previous) {
    const PairRecord r{LoadLittleEndian64(rec), LoadLittleEndian32(rec + 8)};
    if (r.count < 0 || (recordNo > 0 && r.pair <= previous)) RefusePairRecord(name, r, recordNo);
    return r;
}

}  // namespace CommonCode::MerStrings
