/*
 * Lends scratch objects from free lists that are thread_local and so need no lock. Records and
 * candidate lists are cleaned on return, so a Get can hand them out as they are; arrays and read
 * buffers keep old content.
 */
#include "healer/healing/scratch_pools.h"

namespace Norvane::Program {

namespace {

thread_local FifoPool<std::unique_ptr<merProperties>> freeMerProperties;
thread_local FifoPool<std::vector<uint64_t>> freeMerVariants;
thread_local FifoPool<VariantSet> freeVariantSets;
thread_local FifoPool<CommonCode::Sequence> freeSequences;

}  // namespace

FifoPool<std::unique_ptr<merProperties>>& merPropertyPool() { return freeMerProperties; }
FifoPool<std::vector<uint64_t>>& merVariantsPool() { return freeMerVariants; }
FifoPool<VariantSet>& variantSetPool() { return freeVariantSets; }
FifoPool<CommonCode::Sequence>& sequencePool() { return freeSequences; }

std::unique_ptr<merProperties> GetMerProperty() {
    return freeMerProperties.Empty() ? std::make_unique<merProperties>() : freeMerProperties.Take();
}

void ReturnMerProperty(std::unique_ptr<merProperties>&& merProperty) {
    if (!merProperty) return;
    merProperty->Reset();
    freeMerProperties.Put(std::move(merProperty));
}

// The size may exceed the request: with an array of 8 queued first, asking for 5 gives 8 elements,
// so callers must keep their own count.
std::vector<uint64_t> GetMerVariants(int32_t noMerVariants) { return TakeArray(freeMerVariants, noMerVariants); }

void ReturnMerVariants(std::vector<uint64_t>&& merVariants) { freeMerVariants.Put(std::move(merVariants)); }

VariantSet GetVariantSet() {
    if (!freeVariantSets.Empty()) return freeVariantSets.Take();
    VariantSet set;
    set.reserve(10);
    return set;
}

void ReturnVariantSet(VariantSet&& thisVariantSet) {
    // Records must leave before clear(), which would free them; slots already moved from are null
    // and skipped. clear() keeps the capacity for the next borrower.
    for (auto& record : thisVariantSet) ReturnMerProperty(std::move(record));
    thisVariantSet.clear();
    freeVariantSets.Put(std::move(thisVariantSet));
}

CommonCode::Sequence GetSequence() {
    return freeSequences.Empty() ? CommonCode::Sequence(200) : freeSequences.Take();
}

void ReturnSequence(CommonCode::Sequence&& thisSequence) { freeSequences.Put(std::move(thisSequence)); }


}  // namespace Norvane::Program
