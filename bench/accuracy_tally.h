// Matches corrected reads with their true and original sequences by name and adds up how far
// each is from the truth before and after correction. Correctors may drop, trim, reorder or
// interleave reads: a read that does not come back counts as left unchanged and is reported.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/edit_distance.h"

namespace AccuracyBench {

struct AccuracyTotals {
    int64_t reads = 0;
    int64_t erroneousBefore = 0, erroneousAfter = 0;  // reads at a distance above 0
    EditCounts errorsBefore, errorsAfter;
    int64_t fixed = 0;          // erroneous before, exact after
    int64_t worse = 0;          // farther from the truth after than before
    int64_t damaged = 0;        // of those, reads that were exact before
    int64_t lengthChanged = 0;  // corrected length differs from the original length
    int64_t missing = 0;        // not among the corrected reads (counted as unchanged)
    int64_t unknown = 0;        // corrected records whose name has no truth
    int64_t duplicated = 0;     // corrected records after the first of the same name
    double RemovedPercent() const {
        const int64_t before = errorsBefore.Total();
        return before == 0 ? 0.0 : 100.0 * static_cast<double>(before - errorsAfter.Total()) / static_cast<double>(before);
    }
};

class AccuracyTally {
   public:
    void AddTruth(std::string_view name, std::string_view seq) {
        const auto index = static_cast<uint32_t>(reads_.size());
        if (!index_.emplace(std::string(name), index).second) throw std::runtime_error("read name twice in the truth: " + std::string(name));
        ReadEntry& read = reads_.emplace_back();
        read.offset = bases_.size();
        read.length = static_cast<uint32_t>(seq.size());
        bases_.append(seq);
    }

    // The reads as given to the correctors; every truth read must appear exactly once.
    void AddOriginal(std::string_view name, std::string_view seq) {
        ReadEntry& read = Find(name, "original");
        if (read.originalLength != kNone) throw std::runtime_error("read name twice among the original reads: " + std::string(name));
        read.originalLength = static_cast<uint32_t>(seq.size());
        read.before = Pack(distance_.Compare(seq, Truth(read)));
        originals_++;
    }

    void AddCorrected(std::string_view name, std::string_view seq) {
        const auto it = index_.find(std::string(name));
        if (it == index_.end()) {
            totals_.unknown++;
            return;
        }
        ReadEntry& read = reads_[it->second];
        if (read.corrected) {
            totals_.duplicated++;
            return;
        }
        read.corrected = true;
        const EditCounts after = distance_.Compare(seq, Truth(read));
        const EditCounts before = Unpack(read.before);
        Count(totals_, before, after);
        if (seq.size() != read.originalLength) totals_.lengthChanged++;
    }

    // Totals over every truth read; reads never corrected count as unchanged.
    AccuracyTotals Finish() {
        if (originals_ != reads_.size())
            throw std::runtime_error(std::to_string(reads_.size() - originals_) + " truth reads have no original read");
        AccuracyTotals totals = totals_;
        for (const ReadEntry& read : reads_) {
            if (read.corrected) continue;
            totals.missing++;
            Count(totals, Unpack(read.before), Unpack(read.before));
        }
        totals.reads = static_cast<int64_t>(reads_.size());
        return totals;
    }

   private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct PackedCounts {  // per read, saturated at 65535 each
        uint16_t substitutions = 0, insertions = 0, deletions = 0, ns = 0;
    };
    struct ReadEntry {
        uint64_t offset = 0;
        uint32_t length = 0;
        uint32_t originalLength = kNone;
        PackedCounts before;
        bool corrected = false;
    };

    static uint16_t Saturate(int64_t v) { return static_cast<uint16_t>(std::min<int64_t>(v, UINT16_MAX)); }
    static PackedCounts Pack(const EditCounts& c) {
        return PackedCounts{Saturate(c.substitutions), Saturate(c.insertions), Saturate(c.deletions), Saturate(c.ns)};
    }
    static EditCounts Unpack(const PackedCounts& c) { return EditCounts{c.substitutions, c.insertions, c.deletions, c.ns}; }

    ReadEntry& Find(std::string_view name, const char* what) {
        const auto it = index_.find(std::string(name));
        if (it == index_.end()) throw std::runtime_error(std::string(what) + " read has no truth: " + std::string(name));
        return reads_[it->second];
    }
    std::string_view Truth(const ReadEntry& read) const { return std::string_view(bases_).substr(read.offset, read.length); }

    static void Count(AccuracyTotals& t, const EditCounts& before, const EditCounts& after) {
        t.errorsBefore += before;
        t.errorsAfter += after;
        t.erroneousBefore += before.Total() > 0;
        t.erroneousAfter += after.Total() > 0;
        t.fixed += before.Total() > 0 && after.Total() == 0;
        t.worse += after.Total() > before.Total();
        t.damaged += before.Total() == 0 && after.Total() > 0;
    }

    std::unordered_map<std::string, uint32_t> index_;
    std::vector<ReadEntry> reads_;
    std::string bases_;
    size_t originals_ = 0;
    AccuracyTotals totals_;
    EditDistance distance_;
};

}  // namespace AccuracyBench
