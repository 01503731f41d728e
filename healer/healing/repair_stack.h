#pragma once
// The repair search recurses one flagged k-mer per level, and every level is a call against
// the search's budget, so it never goes deeper than thmCallBudget levels, whatever the read's
// length. A level (mer repair, variant search, follower counting) takes up to about 1 KB of
// stack in an optimised build and about 5 KB under the address sanitizer: some 5 and 25 MB at
// the deepest, against the 8 MB a thread gets by default. Threads that heal reads run with
// repairStackBytes instead; it is only reserved, and just the pages used are ever touched.
#include <cstddef>
#include <functional>

namespace Norvane::Program {

inline constexpr size_t repairStackBytes = size_t{64} << 20;

// Runs task on a new thread with a stack of stackBytes and waits for it to end; an exception
// thrown by the task is thrown again here.
void RunWithLargeStack(const std::function<void()>& task, size_t stackBytes = repairStackBytes);

}  // namespace Norvane::Program
