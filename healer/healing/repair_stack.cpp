/*
 * Gives deeply recursive work a one-thread group.
 */
#include "healer/healing/repair_stack.h"

#include "common/thread_group.h"

namespace Norvane::Program {

void RunWithLargeStack(const std::function<void()>& task, size_t stackBytes) {
    // Capturing by reference requires RunThreads to join before returning.
    CommonCode::RunThreads(1, [&task](int) { task(); }, stackBytes);
}

}  // namespace Norvane::Program
