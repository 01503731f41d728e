// Matches corrected reads with their true and original sequences by name and adds up how far
// each is from the truth before and after correction. Correctors may drop, trim, reorder or
// interleave reads: a read that does not come back counts as left unchanged and is reported.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/tools/edit_distance.h"

namespace AccuracyBench {

// What a read still off its truth after correction went wrong by, from where the first insertion
// or deletion lies in its edits before and after (a shift in the first bases is what a corrector
// leaves when it restores or removes a base where it should have substituted one).
enum LeftKind : int {
    kLeftSubstitutions,   // only substitutions remain, missed or false
    kLeftStartShiftSubs,  // had only substitutions, now shifted within its first bases
    kLeftStartShiftIndel, // had an indel in its first bases and is still shifted there
    kLeftSegmentShift,    // had only substitutions, now has an indel past its first bases
    kLeftIndel,           // had an indel and still has one, not at its start
    kLeftKinds
};
inline constexpr int kStartBases = 5;
inline const char* LeftKindName(int kind) {
    static const char* const names[kLeftKinds] = {"substitutions", "start-shift subs-only", "start-shift indel", "segment-shift", "indel-left"};
    return names[kind];
}
// firstIndel* as EditPath::firstIndel, -1 for a read without indels.
inline LeftKind KindOfLeft(int firstIndelBefore, int firstIndelAfter) {
    if (firstIndelAfter < 0) return kLeftSubstitutions;
    if (firstIndelBefore < 0) return firstIndelAfter < kStartBases ? kLeftStartShiftSubs : kLeftSegmentShift;
    if (firstIndelAfter < kStartBases && firstIndelBefore < kStartBases) return kLeftStartShiftIndel;
    return kLeftIndel;
}

struct AccuracyTotals {
    int64_t reads = 0;
    int64_t erroneousBefore = 0, erroneousAfter = 0;  // reads at a distance above 0
    EditCounts errorsBefore, errorsAfter;
    int64_t fixed = 0;          // erroneous before, exact after
    int64_t improved = 0;       // nearer the truth after than before (the fixed among them)
    int64_t worse = 0;          // farther from the truth after than before
    int64_t damaged = 0;        // of those, reads that were exact before
    int64_t lengthChanged = 0;  // corrected length differs from the original length
    int64_t missing = 0;        // not among the corrected reads (counted as unchanged)
    int64_t unknown = 0;        // corrected records whose name has no truth
    int64_t duplicated = 0;     // corrected records after the first of the same name
    int64_t leftReads[kLeftKinds] = {}, leftErrors[kLeftKinds] = {};  // reads off their truth after, by kind
    int64_t sites = 0;             // (read, variant site it covers) pairs given
    int64_t sitesKeptBefore = 0;   // of those, the read carrying the site's allele before correction
    int64_t sitesKept = 0;         // and after
    double SitesKeptPercent() const { return sites == 0 ? 0.0 : 100.0 * static_cast<double>(sitesKept) / static_cast<double>(sites); }
    double RemovedPercent() const {
        const int64_t before = errorsBefore.Total();
        return before == 0 ? 0.0 : 100.0 * static_cast<double>(before - errorsAfter.Total()) / static_cast<double>(before);
    }
};

class AccuracyTally {
   public:
    // Every corrected read still off its truth afterwards goes to `details` as a tab-separated
    // line: name, edits before and after (sub/ins/del/N), truth, original, corrected, kind. Set before
    // the originals are added: they are kept only for this.
    void WriteDetailsTo(std::FILE* details) { details_ = details; }

    void AddTruth(std::string_view name, std::string_view seq) {
        const auto index = static_cast<uint32_t>(reads_.size());
        if (!index_.emplace(std::string(name), index).second) throw std::runtime_error("read name twice in the truth: " + std::string(name));
        ReadEntry& read = reads_.emplace_back();
        read.offset = bases_.size();
        read.length = static_cast<uint32_t>(seq.size());
        bases_.append(seq);
    }

    // A variant site that a read covers: `offset` bases from the 5' end of its truth, where the
    // read should carry `allele`. Kept after correction when the corrected base aligned to that
    // truth base is the allele; a base gone from there loses it. Given after the truth and before
    // the originals, a read's sites together.
    void AddSite(std::string_view name, uint32_t offset, char allele) {
        if (originals_ != 0) throw std::runtime_error("variant sites come before the original reads");
        ReadEntry& read = Find(name, "variant site");
        if (offset >= read.length) throw std::runtime_error("variant site past the end of read " + std::string(name));
        if (read.sitesCount == 0)
            read.sitesBegin = static_cast<uint32_t>(sites_.size());
        else if (read.sitesBegin + read.sitesCount != sites_.size())
            throw std::runtime_error("variant sites of read " + std::string(name) + " are not together");
        sites_.push_back(Site{offset, allele});
        read.sitesCount++;
    }

    // The reads as given to the correctors; every truth read must appear exactly once.
    void AddOriginal(std::string_view name, std::string_view seq) {
        ReadEntry& read = Find(name, "original");
        if (read.originalLength != kNone) throw std::runtime_error("read name twice among the original reads: " + std::string(name));
        read.originalLength = static_cast<uint32_t>(seq.size());
        read.before = Pack(distance_.Compare(seq, Truth(read), &path_));
        read.firstIndelBefore = static_cast<int16_t>(std::min<int32_t>(path_.firstIndel, INT16_MAX));
        read.sitesKeptBefore = static_cast<uint16_t>(SitesKept(read, seq));
        if (details_ != nullptr) {
            read.originalOffset = originalBases_.size();
            originalBases_.append(seq);
        }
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
        const EditCounts after = distance_.Compare(seq, Truth(read), &path_);
        const EditCounts before = Unpack(read.before);
        Count(totals_, read, before, after, path_.firstIndel, SitesKept(read, seq));
        if (seq.size() != read.originalLength) totals_.lengthChanged++;
        if (details_ != nullptr && after.Total() > 0) WriteDetail(name, read, before, after, seq, KindOfLeft(read.firstIndelBefore, path_.firstIndel));
    }

    // Totals over every truth read; reads never corrected count as unchanged.
    AccuracyTotals Finish() {
        if (originals_ != reads_.size())
            throw std::runtime_error(std::to_string(reads_.size() - originals_) + " truth reads have no original read");
        AccuracyTotals totals = totals_;
        for (const ReadEntry& read : reads_) {
            if (read.corrected) continue;
            totals.missing++;
            Count(totals, read, Unpack(read.before), Unpack(read.before), read.firstIndelBefore, read.sitesKeptBefore);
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
        int16_t firstIndelBefore = -1;  // EditPath::firstIndel of the original read
        uint16_t sitesCount = 0, sitesKeptBefore = 0;
        uint32_t sitesBegin = 0;  // into sites_
        uint64_t originalOffset = 0;  // into originalBases_, when details are written
    };
    struct Site {
        uint32_t offset;
        char allele;
    };

    // Sites of `read` whose allele `seq` carries, by the path just taken against its truth.
    int SitesKept(const ReadEntry& read, std::string_view seq) const {
        int kept = 0;
        for (uint32_t s = read.sitesBegin; s < read.sitesBegin + read.sitesCount; s++) {
            const int32_t at = path_.readAt[sites_[s].offset];
            kept += at >= 0 && seq[static_cast<size_t>(at)] == sites_[s].allele;
        }
        return kept;
    }

    static std::string Show(const EditCounts& c) {
        return std::to_string(c.substitutions) + "/" + std::to_string(c.insertions) + "/" + std::to_string(c.deletions) + "/" +
               std::to_string(c.ns);
    }
    void WriteDetail(std::string_view name, const ReadEntry& read, const EditCounts& before, const EditCounts& after, std::string_view seq,
                     LeftKind kind) {
        const std::string_view original = std::string_view(originalBases_).substr(read.originalOffset, read.originalLength);
        const std::string_view truth = Truth(read);
        std::fprintf(details_, "%.*s\t%s\t%s\t%.*s\t%.*s\t%.*s\t%s\n", static_cast<int>(name.size()), name.data(), Show(before).c_str(),
                     Show(after).c_str(), static_cast<int>(truth.size()), truth.data(), static_cast<int>(original.size()), original.data(),
                     static_cast<int>(seq.size()), seq.data(), LeftKindName(kind));
    }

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

    static void Count(AccuracyTotals& t, const ReadEntry& read, const EditCounts& before, const EditCounts& after, int firstIndelAfter,
                      int sitesKept) {
        if (after.Total() > 0) {
            const LeftKind kind = KindOfLeft(read.firstIndelBefore, firstIndelAfter);
            t.leftReads[kind]++;
            t.leftErrors[kind] += after.Total();
        }
        t.sites += read.sitesCount;
        t.sitesKeptBefore += read.sitesKeptBefore;
        t.sitesKept += sitesKept;
        t.errorsBefore += before;
        t.errorsAfter += after;
        t.erroneousBefore += before.Total() > 0;
        t.erroneousAfter += after.Total() > 0;
        t.fixed += before.Total() > 0 && after.Total() == 0;
        t.improved += after.Total() < before.Total();
        t.worse += after.Total() > before.Total();
        t.damaged += before.Total() == 0 && after.Total() > 0;
    }

    std::unordered_map<std::string, uint32_t> index_;
    std::vector<ReadEntry> reads_;
    std::string bases_;
    std::string originalBases_;
    std::vector<Site> sites_;
    EditPath path_;  // of the read last compared
    std::FILE* details_ = nullptr;
    size_t originals_ = 0;
    AccuracyTotals totals_;
    EditDistance distance_;
};

}  // namespace AccuracyBench
