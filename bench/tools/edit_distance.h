// Levenshtein distance between a read and its true sequence, with the edits split by kind.
//
// The dynamic programme runs in a diagonal band that doubles until it is wide enough: a path
// that leaves a band of half-width w needs more than w insertions or deletions, so a result of
// at most w found inside the band is the true distance. Most reads differ by a few edits, so
// the usual cost is a band of a few cells per base.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace AccuracyBench {

// Edits that turn the true sequence into the read.
struct EditCounts {
    int64_t substitutions = 0;  // a base read as another base
    int64_t insertions = 0;     // a base in the read that the truth lacks
    int64_t deletions = 0;      // a true base missing from the read
    int64_t ns = 0;             // a true base read as N (or any other non-base)
    int64_t Total() const { return substitutions + insertions + deletions + ns; }
    EditCounts& operator+=(const EditCounts& o) {
        substitutions += o.substitutions;
        insertions += o.insertions;
        deletions += o.deletions;
        ns += o.ns;
        return *this;
    }
};

inline bool IsBase(char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T'; }

// Where the edits lie, for the reads that are sorted or scored base by base. Of several optimal
// paths it takes edlib's: walking back from the 3' end, an insertion first, then a deletion, then
// a base against a base, which puts an indel in a run at the run's 3' end.
struct EditPath {
    std::vector<int32_t> readAt;  // for each true base, the read base aligned to it, -1 if deleted
    int32_t firstIndel = -1;      // aligned bases before the first insertion or deletion, -1 for none
};

class EditDistance {
   public:
    // One optimal set of edits (ties go to substitutions, then insertions, from the 3' end back),
    // and with `path` where one optimal path puts them (EditPath's ties, which may differ).
    EditCounts Compare(std::string_view read, std::string_view truth, EditPath* path = nullptr) {
        const int n = static_cast<int>(read.size()), m = static_cast<int>(truth.size());
        path_ = path;
        if (path_ != nullptr) {
            path_->readAt.assign(truth.size(), -1);
            path_->firstIndel = -1;
        }
        if (n == m) {
            // Equal lengths: the Hamming distance bounds the edit distance, so a band of that
            // width is enough, and a Hamming distance of 0 or 1 is the edit distance itself.
            int hamming = 0;
            for (int i = 0; i < n; i++) hamming += read[i] != truth[i];
            if (hamming <= 1) {
                if (path_ != nullptr)
                    for (int j = 0; j < m; j++) path_->readAt[static_cast<size_t>(j)] = j;
                return Mismatches(read, truth);
            }
            return Banded(read, truth, std::min(hamming, kFirstBand));
        }
        return Banded(read, truth, std::max(kFirstBand, std::abs(n - m)));
    }

   private:
    static constexpr int kFirstBand = 8;
    static constexpr uint32_t kFar = UINT32_MAX / 2;

    static void CountMismatch(char r, EditCounts& counts) {
        if (IsBase(r))
            counts.substitutions++;
        else
            counts.ns++;
    }

    static EditCounts Mismatches(std::string_view read, std::string_view truth) {
        EditCounts counts;
        for (size_t i = 0; i < read.size(); i++)
            if (read[i] != truth[i]) CountMismatch(read[i], counts);
        return counts;
    }

    EditCounts Banded(std::string_view read, std::string_view truth, int band) {
        const int n = static_cast<int>(read.size()), m = static_cast<int>(truth.size());
        for (;;) {
            const bool whole = band >= std::max(n, m);
            const uint32_t distance = Fill(read, truth, band);
            if (whole || distance <= static_cast<uint32_t>(band)) return Trace(read, truth, band);
            band *= 2;
        }
    }

    // Row i (read prefix length) holds columns j = i - band .. i + band at index j - i + band.
    uint32_t& Cell(int i, int j, int band) { return cells_[static_cast<size_t>(i) * Width(band) + static_cast<size_t>(j - i + band)]; }
    static size_t Width(int band) { return 2 * static_cast<size_t>(band) + 1; }
    uint32_t At(int i, int j, int band, int m) {
        if (j < 0 || j > m || j < i - band || j > i + band) return kFar;
        return Cell(i, j, band);
    }

    uint32_t Fill(std::string_view read, std::string_view truth, int band) {
        const int n = static_cast<int>(read.size()), m = static_cast<int>(truth.size());
        cells_.assign(static_cast<size_t>(n + 1) * Width(band), kFar);
        for (int i = 0; i <= n; i++) {
            const int lo = std::max(0, i - band), hi = std::min(m, i + band);
            for (int j = lo; j <= hi; j++) {
                uint32_t best;
                if (i == 0)
                    best = static_cast<uint32_t>(j);
                else if (j == 0)
                    best = static_cast<uint32_t>(i);
                else {
                    best = At(i - 1, j - 1, band, m) + (read[i - 1] != truth[j - 1]);
                    best = std::min(best, At(i - 1, j, band, m) + 1);
                    best = std::min(best, At(i, j - 1, band, m) + 1);
                }
                Cell(i, j, band) = best;
            }
        }
        return At(n, m, band, m);
    }

    EditCounts Trace(std::string_view read, std::string_view truth, int band) {
        const int m = static_cast<int>(truth.size());
        EditCounts counts;
        int i = static_cast<int>(read.size()), j = m;
        while (i > 0 || j > 0) {
            const uint32_t here = At(i, j, band, m);
            if (i > 0 && j > 0 && here == At(i - 1, j - 1, band, m) + (read[i - 1] != truth[j - 1])) {
                if (read[i - 1] != truth[j - 1]) CountMismatch(read[i - 1], counts);
                i--;
                j--;
            } else if (i > 0 && here == At(i - 1, j, band, m) + 1) {
                counts.insertions++;
                i--;
            } else {
                counts.deletions++;
                j--;
            }
        }
        if (path_ != nullptr) TracePath(read, truth, band);
        return counts;
    }

    void TracePath(std::string_view read, std::string_view truth, int band) {
        const int m = static_cast<int>(truth.size());
        int i = static_cast<int>(read.size()), j = m;
        int aligned = 0;  // aligned bases passed so far, walking from the 3' end
        int lastIndel = -1;
        while (i > 0 || j > 0) {
            const uint32_t here = At(i, j, band, m);
            if (i > 0 && here == At(i - 1, j, band, m) + 1) {
                i--;
            } else if (j > 0 && here == At(i, j - 1, band, m) + 1) {
                j--;
            } else {
                i--;
                j--;
                path_->readAt[static_cast<size_t>(j)] = i;
                aligned++;
                continue;
            }
            lastIndel = aligned;
        }
        // Walked from the end, the indel met last is the first one; its column counts from the start.
        if (lastIndel >= 0) path_->firstIndel = aligned - lastIndel;
    }

    std::vector<uint32_t> cells_;  // reused between reads
    EditPath* path_ = nullptr;
};

}  // namespace AccuracyBench
