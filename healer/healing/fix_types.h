#pragma once
// The kinds of change a repair can make to a read. Values are fixed: they index the per-kind
// counters of the statistics and the trace's names.
#include <cstdint>

namespace Norvane {

enum FixTypes : int32_t {
    fixNone = 0,     // the k-mer stays as it is
    fixSub = 1,      // one base replaced by another
    fixDel = 2,      // the read lost a base: one is inserted (one more k-mer)
    fixIns = 3,      // the read gained a base: it is removed (one k-mer fewer)
    fixN = 4,        // an N replaced by the best-supported base
    fixAbandon = 5,  // follower counting ran out of repairs; never applied to a read
    maxFixTypes = 6  // number of kinds, the size of arrays indexed by kind
};

}  // namespace Norvane
