#pragma once
// How many keys (windows of a given number of bases: k-mers, or k-mer pairs with their gap)
// a counting pass will meet, judged before it starts, so that the pass can be laid out and a
// default budget fitted to the input. Each regular file's first block (decompressed when it
// is gzip) is read as records: its keys per byte of file, times the file's size. Reads of
// one length and a steady compression ratio make this close; the estimate counts windows
// over non-bases too, so it errs high.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace NorvaneCount {

struct InputEstimate {
    uint64_t keys = 0;  // in the files that could be looked at
    bool whole = true;  // false when a stream, a file that cannot be read or one whose start
                        // holds no record is among them
};

inline constexpr size_t estimateSampleBytes = 1 << 20;

// sampleBytes: text read from the start of each file (the whole file when it is smaller).
InputEstimate EstimateKeys(const std::vector<std::string>& files, int32_t window,
                           size_t sampleBytes = estimateSampleBytes);

}  // namespace NorvaneCount
