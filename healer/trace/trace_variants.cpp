/*
 * Formats the scored candidates of one repair and the decision taken among them as lines for the
 * trace clump. Both functions build the text in a TraceText, share Followers so that the follower
 * counts look the same in either kind of line, and hand the finished line to TraceClumpAdd.
 */
#include "healer/trace/trace_variants.h"

#include "healer/trace/trace_clump.h"
#include "healer/trace/trace_names.h"
#include "healer/trace/trace_text.h"

namespace Norvane::Program {

namespace {

// good/all/max followers and the k-mers left in the read at the end of the branch.
void Followers(TraceText& t, const merProperties& r) {
    t << "good/all/max/mers=" << r.goodFollowers << traceCountSeparator << r.allFollowers << traceCountSeparator
      << r.maxFollowers << traceCountSeparator << r.healedMerCount;
}

}  // namespace

void TraceVariants(int32_t merSize, int32_t m, const VariantSet& variantSet, int32_t maxPossible, int32_t merCount,
                   int32_t readMerCount) {
    // Entries are dereferenced without a test, so the set must hold no null pointers. An empty set
    // adds no line.
    for (size_t i = 0; i < variantSet.size(); i++) {
        const merProperties& r = *variantSet[i];
        TraceText t;
        // The casts pick the int64_t overload of TraceText; a size_t matches none of its integer
        // overloads exactly and the call would be ambiguous.
        t << "candidate m=" << m << " #" << static_cast<int64_t>(i) << ' ' << FixTypeName(r.fixType)
          << " sum=" << static_cast<int64_t>(r.sum) << ' ';
        Followers(t, r);
        // maxPossible, merCount and readMerCount belong to the whole set and are repeated on each
        // line, so that a line can be read by itself.
        t << " fixes=" << r.fixes << " next=" << FixTypeName(r.nextFixType) << " after=" << r.mersToNextFix
          << " possible=" << maxPossible << " merCount=" << merCount << " readMers=" << readMerCount
          << " perfect=" << r.perfectFix << ' ';
        t.Mer(r.variant, merSize);
        TraceClumpAdd(t.Text());
    }
}

void TraceDecision(int32_t merSize, int32_t m, std::string_view reason, const merProperties& winner,
                   int32_t repairsLeft, CheckResult checkReason) {
    TraceText t;
    t << "chose m=" << m << " (" << reason << ") ";
    t.Mer(winner.variant, merSize);
    t << ' ' << FixTypeName(winner.fixType) << " sum=" << static_cast<int64_t>(winner.sum) << ' ';
    Followers(t, winner);
    // For a k-mer that was not flagged the name is empty, and the line ends in "flagged=".
    t << " next=" << FixTypeName(winner.nextFixType) << " after=" << winner.mersToNextFix
      << " fixes=" << winner.fixes << " repairsLeft=" << repairsLeft << " flagged=" << CheckResultName(checkReason);
    TraceClumpAdd(t.Text());
}

}  // namespace Norvane::Program
