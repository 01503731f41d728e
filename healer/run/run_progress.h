#pragma once
// What the workers and the progress reporter of one run share while it heals: owned by the
// run, handed to both.
#include <atomic>
#include <cstdint>

namespace Norvane::Program {

struct RunProgress {
    std::atomic<int64_t> readsRead{0};
    std::atomic<int64_t> readsHealed{0};
    std::atomic<bool> stopReporting{false};
    std::atomic<bool> reportHealingProgress{false};
};

}  // namespace Norvane::Program
