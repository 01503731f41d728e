// The pairs file loader under libFuzzer: the input after its first byte is a pairs file,
// loaded by LoadMerPairs from a regular file (in memory) through a 61-byte buffer, so that
// records straddle its refills at every offset. The load must give exactly one UserError of
// one line naming the file when the file breaks a rule (too short for its gap, a negative
// gap, cut inside a record, a negative count, pairs not strictly ascending, a count table of
// k below 16), and otherwise a table equal to an independent reading of the file. Byte 0:
// the load's minimum count (bits 0-1), the count table's k (bits 2-5: 14 to 29, then 32),
// a small partition limit (bit 6), partitions built in the background as a run does (bit 7;
// as a thread starts for each, the small limit then gives a few partitions rather than
// hundreds; else they are built on this thread: thread starts made most of an input's cost).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fuzz/fuzz_support.h"
#include "healer/run/run_tables.h"

using NorvaneFuzz::Fail;

namespace {

uint64_t Get(const std::string& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    const int32_t minLoadReps = data[0] & 3;
    const int32_t k = ((data[0] >> 2) & 15) == 15 ? 32 : 14 + ((data[0] >> 2) & 15);
    const bool background = (data[0] & 128) != 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const int64_t tableSize = static_cast<int64_t>(bytes.size() / 12);
    const int64_t partitionLimit = (data[0] & 64) == 0 ? CommonCode::MerTable<int32_t>::maxPartitionEntries
                                   : background        ? std::max<int64_t>(tableSize / 4, 1)
                                                       : 2;
    static NorvaneFuzz::MemoryFile file("t.pairs");
    const std::string& path = file.Write(bytes);

    // The file's meaning, read apart from the loader.
    bool valid = k >= Norvane::Program::pairHalfBases && bytes.size() >= 4 &&
                 static_cast<int32_t>(Get(bytes, 0, 4)) >= 0 && (bytes.size() - 4) % 12 == 0;
    std::vector<std::pair<uint64_t, int32_t>> kept;
    const size_t records = bytes.size() >= 4 ? (bytes.size() - 4) / 12 : 0;
    for (size_t r = 0; valid && r < records; r++) {
        const uint64_t pair = Get(bytes, 4 + 12 * r, 8);
        const int32_t count = static_cast<int32_t>(Get(bytes, 12 + 12 * r, 4));
        if (count < 0 || (r > 0 && pair <= Get(bytes, 4 + 12 * (r - 1), 8))) valid = false;
        else if (count > minLoadReps) kept.emplace_back(pair, count);
    }

    int32_t gap = -1, fullLength = -1;
    int64_t read = -1, loaded = -1;
    try {
        std::unique_ptr<CommonCode::MerTable<int32_t>> pairs =
            Norvane::Program::LoadMerPairs(path, minLoadReps, k, gap, fullLength, read, loaded, partitionLimit, 61,
                                           background);
        if (!valid) Fail("loaded a pairs file that breaks the rules");
        const int64_t wantGap = static_cast<int32_t>(Get(bytes, 0, 4));
        if (gap != wantGap || fullLength != static_cast<int32_t>(std::min<int64_t>(wantGap + 32, INT32_MAX)))
            Fail("wrong gap or full length");
        if (read != static_cast<int64_t>(records) || loaded != static_cast<int64_t>(kept.size()) ||
            pairs->Count() != loaded)
            Fail("wrong counts: read " + std::to_string(read) + ", loaded " + std::to_string(loaded));
        for (const auto& [pair, count] : kept) {
            int32_t v = 0;
            if (!pairs->TryGetValue(pair, v) || v != count) Fail("a pair lost or wrong");
        }
    } catch (const CommonCode::UserError& u) {
        NorvaneFuzz::CheckMessage(u.what(), path);
        if (valid) Fail(std::string("refused a sound pairs file: ") + u.what());
        if (gap != 0 || fullLength != 0) Fail("a refused pairs file left its gap set");
    }
    return 0;
}
