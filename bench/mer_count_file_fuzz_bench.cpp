// Robustness check of the k-mer count file loader on damaged files.
//
//   mer_count_file_fuzz_bench [--rounds R] [--records N] [--seed S] [--dir DIR]
//
// Writes a valid count file of N random ascending records, then R damaged copies
// (truncated anywhere, random bytes overwritten, a bad k, negative counts, a duplicated or
// swapped record, random garbage, empty) plus a directory in place of a file. Each copy is
// loaded twice, by LoadMerCountFile and through LoadMerCountRecords into a 16-partition
// table; the outcome must be exactly one UserError naming the file when the file breaks a
// rule, else a load whose table and totals equal an independent reading of the file.
// Prints a summary and exits non-zero on the first disagreement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mer_count_file.h"
#include "common/mer_strings.h"

using namespace CommonCode;

namespace {

// What one load has to produce. A default-constructed value means the load must be refused, as
// main uses it for the directory and the missing file. The vectors run in parallel and count only
// when valid is true, since Interpret can return early with some keys already stored.
struct Expected {
    bool valid = false;
    int32_t k = 0;
    std::vector<uint64_t> keys;  // kept keys and their values
    std::vector<uint64_t> values;
    int64_t total = 0;
};

// Builds the value from the highest byte down, so the file's integers are little-endian whatever
// the host: bytes 19 00 00 00 in hex give 25. The cast to uint8_t stops a byte of 0x80 or above
// from being sign-extended over the bits already gathered.
uint32_t Get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}
uint64_t Get64(const std::string& b, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Put64(std::string& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; i++) b[at + i] = static_cast<char>(v >> (8 * i));
}

// The file's meaning, read independently of the loader.
Expected Interpret(const std::string& bytes, int32_t minSum) {
    Expected e;
    if (bytes.size() < 4) return e;
    int32_t k = static_cast<int32_t>(Get32(bytes, 0));
    if (k < 1 || k > 32) return e;
    // The division drops a partial record at the end, so a cut or padded file can still be valid:
    // 59 bytes leave 55 after the header, which makes 3 records and 7 ignored bytes.
    size_t records = (bytes.size() - 4) / 16;
    uint64_t previous = 0;
    for (size_t r = 0; r < records; r++) {
        size_t at = 4 + 16 * r;
        uint64_t mer = Get64(bytes, at);
        int32_t plus = static_cast<int32_t>(Get32(bytes, at + 8));
        int32_t rc = static_cast<int32_t>(Get32(bytes, at + 12));
        if (plus < 0 || rc < 0) return e;
        // Keys must strictly ascend, so an equal neighbour is refused too. The first record is
        // exempt because its key may be 0, the starting value of previous.
        if (r > 0 && mer <= previous) return e;
        // Set before the minSum test, so that records too rare to keep still take part in the
        // order check.
        previous = mer;
        // Summed in 64 bits, as two counts near INT32_MAX would overflow an int32_t.
        if (int64_t{plus} + rc < minSum) continue;
        e.keys.push_back(mer);
        e.values.push_back(MerStrings::CountPair(plus, rc));
        e.total += int64_t{plus} + rc;
    }
    e.valid = true;
    e.k = k;
    return e;
}

// Makes a file that Interpret accepts. Sorting and removing duplicates gives the strict order, and
// may leave fewer records than asked for: with k = 1 only 4 distinct keys exist.
std::string ValidFile(std::mt19937_64& rng, size_t records) {
    int32_t k = 1 + static_cast<int32_t>(rng() % 32);
    // Keeps the top 2k bits, two for each base: k = 3 leaves the upper 6 bits and clears the other
    // 58. k = 32 is handled apart because shifting a 64-bit value by 64 is undefined.
    uint64_t mask = k == 32 ? ~uint64_t{0} : ~(~uint64_t{0} >> (2 * k));
    std::vector<uint64_t> mers;
    for (size_t i = 0; i < records; i++) mers.push_back(rng() & mask);
    std::sort(mers.begin(), mers.end());
    mers.erase(std::unique(mers.begin(), mers.end()), mers.end());
    std::string b(4 + 16 * mers.size(), '\0');
    Put32(b, 0, static_cast<uint32_t>(k));
    for (size_t r = 0; r < mers.size(); r++) {
        Put64(b, 4 + 16 * r, mers[r]);
        Put32(b, 12 + 16 * r, static_cast<uint32_t>(rng() % 50));
        Put32(b, 16 + 16 * r, static_cast<uint32_t>(rng() % 50));
    }
    return b;
}

// Works on its own copy and reports the kind of damage through how, which is only a label: several
// kinds can leave a loadable file, and Interpret decides that from the resulting bytes. The input
// must hold at least the 4-byte header, or the unsigned subtraction below would wrap.
std::string Damage(std::string b, std::mt19937_64& rng, std::string& how) {
    size_t records = (b.size() - 4) / 16;
    auto rec = [&] { return records ? static_cast<size_t>(rng() % records) : 0; };
    switch (rng() % 10) {
        case 0:
            how = "truncated";
            // The new length can be anything from 0 to the full size, so the cut may fall inside
            // the header, inside a record or nowhere.
            b.resize(rng() % (b.size() + 1));
            break;
        case 1: {
            how = "random bytes";
            int n = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < n && !b.empty(); i++) b[rng() % b.size()] = static_cast<char>(rng());
            break;
        }
        case 2: {
            how = "bad k";
            const int32_t ks[] = {0, 33, -1, INT32_MAX, INT32_MIN, 64, 1000000};
            Put32(b, 0, static_cast<uint32_t>(ks[rng() % 7]));
            break;
        }
        case 3:
            how = "negative count";
            // Picks either of the record's two counts, at offset 8 or 12, and sets the top bit so
            // that it reads as negative.
            if (records) Put32(b, 4 + 16 * rec() + 8 + 4 * (rng() % 2), 0x80000000u | static_cast<uint32_t>(rng()));
            break;
        case 4:
            how = "duplicate";
            if (records > 1) {
                // Gives 1 to records - 1, so that record r - 1 exists. Copying that record's key
                // makes two equal neighbours.
                size_t r = 1 + rec() % (records - 1);
                Put64(b, 4 + 16 * r, Get64(b, 4 + 16 * (r - 1)));
            }
            break;
        case 5:
            how = "swapped";
            if (records > 1) {
                size_t r = 1 + rec() % (records - 1);
                std::string a = b.substr(4 + 16 * (r - 1), 16);
                b.replace(4 + 16 * (r - 1), 16, b.substr(4 + 16 * r, 16));
                b.replace(4 + 16 * r, 16, a);
            }
            break;
        case 6: {
            how = "garbage";
            b.resize(rng() % 4000);
            for (char& c : b) c = static_cast<char>(rng());
            // Half the time a k in range is written over the garbage, so that the loaders get past
            // the header and meet the random records.
            if (b.size() >= 4 && rng() % 2) Put32(b, 0, 1 + rng() % 32);
            break;
        }
        case 7:
            how = "empty";
            b.clear();
            break;
        case 8:
            how = "stray bytes";
            // At most 15 bytes, one short of a record, so the record count stays the same and the
            // file remains valid.
            b.append(1 + rng() % 15, static_cast<char>(rng()));
            break;
        default:
            how = "intact";
            break;
    }
    return b;
}

// Fail only counts and prints, so the remaining rounds still run; main turns a non-zero count into
// exit status 1.
int failures = 0;

void Fail(const std::string& file, const std::string& how, const std::string& what) {
    failures++;
    std::printf("FAIL %s (%s): %s\n", file.c_str(), how.c_str(), what.c_str());
}

// Runs one loader and compares its outcome with Expected, reporting at most one failure a call.
// The totals and k start at -1, which no valid file yields, so a loader that leaves one unset is
// noticed.
template <typename Load>
void CheckOutcome(const std::string& path, const std::string& how, const Expected& e, Load load) {
    try {
        std::unique_ptr<MerTable<uint64_t>> table;
        int64_t unique = -1, total = -1;
        int32_t k = -1;
        load(table, k, unique, total);
        if (!e.valid) return Fail(path, how, "loaded a file that breaks the rules");
        if (k != e.k || unique != static_cast<int64_t>(e.keys.size()) || total != e.total)
            return Fail(path, how, "wrong totals or k");
        if (table->Count() != unique) return Fail(path, how, "table count differs");
        // The expected keys are distinct and the table's count already matches, so finding each of
        // them also shows that the table holds no extra key.
        for (size_t i = 0; i < e.keys.size(); i++) {
            uint64_t v = 0;
            if (!table->TryGetValue(e.keys[i], v) || v != e.values[i]) return Fail(path, how, "key lost or wrong");
        }
    } catch (const UserError& u) {
        std::string m = u.what();
        if (e.valid) return Fail(path, how, "refused a valid file: " + m);
        if (m.find(path) == std::string::npos || m.find('\n') != std::string::npos)
            return Fail(path, how, "message not one line naming the file: " + m);
    } catch (const std::exception& x) {
        // Any other standard exception is a failure even when the file is broken, since a refusal
        // has to be a UserError.
        Fail(path, how, std::string("unexpected exception: ") + x.what());
    }
}

void CheckFile(const std::string& path, const std::string& how, const Expected& e, int32_t minSum) {
    CheckOutcome(path, how, e, [&](std::unique_ptr<MerTable<uint64_t>>& table, int32_t& k, int64_t& u, int64_t& t) {
        int32_t average = 0;
        MerStrings::LoadMerCountFile(path, minSum, 0, 0, 2, table, k, average, u, t);
    });
    // The same records into a partitioned table.
    CheckOutcome(path, how, e, [&](std::unique_ptr<MerTable<uint64_t>>& table, int32_t& k, int64_t& u, int64_t& t) {
        // The header is read and checked here, leaving the reader at the first record for
        // LoadMerCountRecords. Both errors carry the path because CheckOutcome looks for it in the
        // message.
        BinaryReader reader(path);
        uint8_t header[4];
        if (reader.Read(header, 4) < 4) throw UserError(path + ": short");
        k = LoadLittleEndian32(header);
        if (k < 1 || k > 32) throw UserError(path + ": bad k");
        // A Length of 48004, the size of a file with 3000 records, gives a size of 3000 and a
        // second argument of 187; the smallest files get 16 and 1.
        int64_t size = std::max<int64_t>(reader.Length() / 16, 16);
        table = std::make_unique<MerTable<uint64_t>>(size, std::max<int64_t>(size / 16, 1));
        int64_t pu = 0, pt = 0;
        // CheckOutcome passes these in as -1, so they are zeroed before the record loader receives
        // them.
        u = t = 0;
        MerStrings::LoadMerCountRecords(reader, *table, minSum, 0, 0, 2, u, t, pu, pt);
    });
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 300;
    size_t records = 3000;
    uint64_t seed = 1;
    std::string dir = std::filesystem::temp_directory_path() / ("mer_count_fuzz_" + std::to_string(getpid()));
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (a == "--records") records = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--dir") dir = argv[i + 1];
    }
    std::filesystem::create_directories(dir);
    // One generator drives the files, the damage and the thresholds, so a failing round can be
    // repeated with the same seed and record limit, although its file is deleted.
    std::mt19937_64 rng(seed);
    std::map<std::string, int> seen;
    for (int round = 0; round < rounds; round++) {
        std::string how;
        std::string bytes = Damage(ValidFile(rng, 1 + rng() % records), rng, how);
        std::string path = dir + "/round" + std::to_string(round) + ".kmers";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before CheckFile opens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Between 0 and 3. The same value must go to Interpret and to the loaders: a record with
        // counts 1 and 1 is kept at 2 but dropped at 3.
        int32_t minSum = static_cast<int32_t>(rng() % 4);
        CheckFile(path, how, Interpret(bytes, minSum), minSum);
        seen[how]++;
        std::filesystem::remove(path);
    }
    std::string sub = dir + "/a_directory.kmers";
    std::filesystem::create_directories(sub);
    CheckFile(sub, "directory", Expected{}, 0);
    CheckFile(dir + "/missing.kmers", "missing", Expected{}, 0);
    // Deletes the directory with everything in it, including one named by --dir.
    std::filesystem::remove_all(dir);
    for (auto& [how, n] : seen) std::printf("%-14s %d\n", how.c_str(), n);
    std::printf("%s\n", failures ? "DISAGREEMENTS FOUND" : "every damaged file refused cleanly or loaded correctly");
    return failures ? 1 : 0;
}
