#pragma once
// What the healer concludes about a read and why it flags a k-mer. The values are fixed:
// they appear in traces and index statistics.
#include <cstdint>

namespace Norvane {

enum ReadState : int32_t {
    ReadOK = 0,                  // no suspect k-mer (before healing) / none below OKDepth (after)
    ReadHasErrors = 1,           // to be healed / still has k-mers below OKDepth
    ReadSkipDeep = 2,            // very deep read: left alone
    ReadSkipUnbalanced = 3,      // very deep and strand-unbalanced: left alone
    ReadSkipLowComplexity = 4,   // holds a low-complexity k-mer: left alone
    ReadAbandonedRewriting = 5,  // too many fixes close together
    ReadAbandonedTreeSize = 6,   // the repair search of one k-mer grew too large
    ReadAbandonedNs = 7,         // too many consecutive k-mers needed N filling
};

enum CheckResult : int32_t {
    checkNone = 0,   // not suspect
    checkDepth = 1,  // sharp drop against the previous k-mer, with strong last-base rivals
    checkHP = 2,     // a homopolymer run ends at its end (homopolymer error model only)
    checkAlt = 3,    // adequate depth, but the pair to its upstream context is missing or rare
    checkPoor = 4,   // below OKDepth, a low-repetition variant, or strand-unbalanced
    checkBad = 5,    // below minDepth
};

}  // namespace Norvane
