// The k-mer count file loader under libFuzzer: the input after its first byte is a count
// file, loaded from a regular file (in memory) by LoadMerCountFile (in many small parts or
// not) and read as a stream through LoadMerCountRecords into a table of many parts. Each load
// must give exactly one UserError of one line naming the file when the file breaks a rule (too
// short, k outside 1..32, cut inside a record, a negative count, nonzero unused low bits,
// k-mers not strictly ascending), and otherwise a table and totals equal to an independent
// reading of the file: every kept k-mer found with its value, and its one-base variants and
// reverse complement found only when they are kept too. Byte 0: the load's minimum summed
// count (bits 0-1), parts of three k-mers (bit 2), threads (bit 3: two load threads, as a run
// has several; else everything on this thread, as thread starts made most of an input's
// cost).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/binary_reader.h"
#include "common/errors.h"
#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "fuzz/fuzz_support.h"

using namespace CommonCode;
using NorvaneFuzz::Fail;

namespace {

struct Expected {
    bool valid = false;
    int32_t k = 0;
    std::vector<uint64_t> keys, values;  // the kept records
    int64_t total = 0, passableUnique = 0, passableTotal = 0;
};

uint64_t Get(const std::string& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

// The file's meaning, read apart from the loader.
Expected Interpret(const std::string& bytes, int32_t minSum, int32_t minReps) {
    Expected e;
    if (bytes.size() < 4) return e;
    const int32_t k = static_cast<int32_t>(Get(bytes, 0, 4));
    if (k < 1 || k > 32) return e;
    if ((bytes.size() - 4) % 16 != 0) return e;
    const uint64_t unused = k == 32 ? 0 : (uint64_t{1} << (64 - 2 * k)) - 1;
    const size_t records = (bytes.size() - 4) / 16;
    uint64_t previous = 0;
    for (size_t r = 0; r < records; r++) {
        const size_t at = 4 + 16 * r;
        const uint64_t mer = Get(bytes, at, 8);
        const int32_t plus = static_cast<int32_t>(Get(bytes, at + 8, 4));
        const int32_t rc = static_cast<int32_t>(Get(bytes, at + 12, 4));
        if (plus < 0 || rc < 0 || (mer & unused) != 0 || (r > 0 && mer <= previous)) return e;
        previous = mer;
        const int64_t sum = int64_t{plus} + rc;
        if (sum < minSum) continue;
        e.keys.push_back(mer);
        e.values.push_back(MerStrings::CountPair(plus, rc));
        e.total += sum;
        if (sum >= minReps) {
            e.passableUnique++;
            e.passableTotal += sum;
        }
    }
    e.valid = true;
    e.k = k;
    return e;
}

void CheckTable(const Expected& e, const MerTable<uint64_t>& table, int64_t unique, int64_t total, const char* how) {
    if (unique != static_cast<int64_t>(e.keys.size()) || total != e.total)
        Fail(std::string(how) + ": totals " + std::to_string(unique) + "/" + std::to_string(total) + ", expected " +
             std::to_string(e.keys.size()) + "/" + std::to_string(e.total));
    if (table.Count() != unique) Fail(std::string(how) + ": the table holds " + std::to_string(table.Count()));
    std::vector<uint64_t> asked;
    for (size_t i = 0; i < e.keys.size(); i++) {
        uint64_t v = 0;
        if (!table.TryGetValue(e.keys[i], v) || v != e.values[i]) Fail(std::string(how) + ": a k-mer lost or wrong");
        asked.push_back(MerStrings::ReverseComplementPacked(e.keys[i], e.k));
        for (int32_t b = 0; b < e.k; b++) asked.push_back(e.keys[i] ^ (uint64_t{1 + i % 3} << (62 - 2 * b)));
    }
    std::vector<uint64_t> values(asked.size());
    std::unique_ptr<bool[]> found(new bool[asked.size()]);
    table.TryGetValues(asked.data(), static_cast<int32_t>(asked.size()), values.data(), found.get());
    for (size_t i = 0; i < asked.size(); i++) {
        const auto at = std::lower_bound(e.keys.begin(), e.keys.end(), asked[i]);
        const bool kept = at != e.keys.end() && *at == asked[i];
        if (found[i] != kept || (kept && values[i] != e.values[static_cast<size_t>(at - e.keys.begin())]))
            Fail(std::string(how) + ": a variant of a k-mer answered wrongly");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    const int32_t minSum = data[0] & 3, minReps = 2;
    const int64_t partEntries = (data[0] & 4) != 0 ? 3 : CompactMerTable::entriesPerPart;
    const bool threads = (data[0] & 8) != 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    static NorvaneFuzz::MemoryFile file("t.kmers");
    const std::string& path = file.Write(bytes);
    const Expected e = Interpret(bytes, minSum, minReps);

    // A regular file, loaded by parts.
    try {
        std::unique_ptr<MerTable<uint64_t>> table;
        int32_t k = -1;
        MerStrings::CountTally loaded;
        MerStrings::LoadMerCountFile(path, {minSum, minReps}, table, k, loaded, partEntries, threads ? 2 : 1);
        if (!e.valid) Fail("loaded a file that breaks the rules");
        if (k != e.k || !table) Fail("wrong k or no table");
        CheckTable(e, *table, loaded.unique, loaded.total, "LoadMerCountFile");
        const int64_t wantAverage = e.passableUnique > 0 ? e.passableTotal / e.passableUnique : 0;
        if (loaded.AverageDepth() != static_cast<int32_t>(std::min<int64_t>(wantAverage, INT32_MAX)))
            Fail("wrong average depth");
    } catch (const UserError& u) {
        NorvaneFuzz::CheckMessage(u.what(), path);
        if (e.valid) Fail(std::string("refused a sound file: ") + u.what());
    }

    // The same records as a stream, into a table of many parts, through a small buffer.
    try {
        BinaryReader reader(path, 7);
        uint8_t header[4];
        if (reader.Read(header, 4) < 4) throw UserError(path + ": too short");
        const int32_t k = LoadLittleEndian32(header);
        if (k < 1 || k > 32) throw UserError(path + ": bad k");
        const int64_t records = std::max<int64_t>(reader.Length() / 16, 16);
        CompactMerTableBuilder builder(k, records, std::max<int64_t>(records / 16, 1));
        MerStrings::CountTally loaded;
        MerStrings::LoadMerCountRecords(reader, k, builder, {minSum, minReps}, loaded);
        if (!e.valid) Fail("LoadMerCountRecords loaded a file that breaks the rules");
        const MerTable<uint64_t> table(builder.Finish());
        CheckTable(e, table, loaded.unique, loaded.total, "LoadMerCountRecords");
        if (loaded.passableUnique != e.passableUnique || loaded.passableTotal != e.passableTotal)
            Fail("wrong passable totals");
    } catch (const UserError& u) {
        NorvaneFuzz::CheckMessage(u.what(), path);
        if (e.valid) Fail(std::string("LoadMerCountRecords refused a sound file: ") + u.what());
    }
    return 0;
}
