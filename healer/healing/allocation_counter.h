#pragma once
// Test support: the heap allocations the calling thread has made, counted by a replaced
// operator new (or, under the address sanitizer, by its allocation hooks). Linked into the
// healer's test program once; every no-allocation test reads it.
#include <cstdint>

namespace Norvane::Testing {

int64_t AllocationsOnThisThread();

}  // namespace Norvane::Testing
