/*
 * Reads the 4-byte header value of the two table files and words the refusals of bad files. The
 * two header checks return a value once it is in range; the Refuse functions do not return, and
 * the inline record checks call them after a test has already failed. They repeat those tests just
 * to pick the message, so both sides must list the same faults.
 */
#include "common/mer_table_records.h"

#include <bit>

#include "common/errors.h"

namespace CommonCode::MerStrings {

int32_t CheckedMerSize(const std::string& name, const uint8_t* header, size_t got) {
    if (got < tableHeaderBytes) throw UserError(name + ": too short for a k-mer count file");
    const int32_t k = LoadLittleEndian32(header);
    // The upper limit comes from the packing: 32 bases of 2 bits fill the 64-bit word.
    if (k < 1 || k > 32) throw UserError(name + ": k-mer length " + std::to_string(k) + " is not between 1 and 32");
    return k;
}

int32_t CheckedPairGap(const std::string& name, const uint8_t* header, size_t got) {
    if (got < tableHeaderBytes) throw UserError("pairs file " + name + " is too short to hold its gap");
    const int32_t gap = LoadLittleEndian32(header);
    if (gap < 0) throw UserError("pairs file " + name + " has a negative gap (" + std::to_string(gap) + ")");
    return gap;
}

void RefuseCutCountRecord(const std::string& name, int64_t wholeRecords) {
    throw UserError(name + ": cut inside record " + std::to_string(wholeRecords + 1) +
                    " (a truncated k-mer count file)");
}

void RefuseCutPairRecord(const std::string& name, int64_t wholeRecords) {
    throw UserError("pairs file " + name + ": cut inside record " + std::to_string(wholeRecords + 1) +
                    " (a truncated pairs file)");
}

void RefuseCountRecord(const std::string& name, const CountRecord& r, int64_t recordNo, uint64_t unused) {
    const std::string record = std::to_string(recordNo + 1);
    if (r.plusCount < 0 || r.rcCount < 0) throw UserError(name + ": negative count in record " + record);
    // The mask alone gives k back: for k = 31 it is 3, popcount 2, and (64 - 2) / 2 = 31.
    if ((r.mer & unused) != 0)
        throw UserError(name + ": nonzero unused low bits in the k-mer of record " + record + " (k = " +
                        std::to_string((64 - std::popcount(unused)) / 2) + " leaves the low " +
                        std::to_string(std::popcount(unused)) + " bits zero)");
    // Order is the fault left over, so a new test in CheckedCountRecord needs its own branch above
    // this line.
    throw UserError(name + ": k-mers not in ascending order at record " + record);
}

void RefusePairRecord(const std::string& name, const PairRecord& r, int64_t recordNo) {
    const std::string record = std::to_string(recordNo + 1);
    if (r.count < 0) throw UserError("pairs file " + name + ": negative count in record " + record);
    throw UserError("pairs file " + name + ": pairs not in ascending order at record " + record);
}

}  // namespace CommonCode::MerStrings
