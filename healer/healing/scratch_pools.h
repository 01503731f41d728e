#pragma once
// The healer's per-thread scratch objects: candidate records, arrays of variant k-mers and of
// their depths, candidate lists and read buffers are borrowed from free lists of the calling
// thread and handed back, so a worker settles at the largest number it ever held at once and
// then heals without allocating. Each free list is first in, first out; nothing is freed back
// while the thread runs, and an object must go back to the thread that borrowed it.
//
// Two forms: Get.../Return... move the object out of and back into the pool; Borrow... wraps
// it in a handle that gives it back when it leaves scope, which is how the repair search keeps
// its objects when its tree-size failure unwinds through it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/sequence.h"
#include "healer/healing/mer_properties.h"

namespace Norvane {

// Depth arrays are pooled by element type, so this header needs no depth analysis: the pool
// for Depth comes into being where Depth is known.
struct Depth;

// A queue of free objects in a ring that only grows, so that steady borrowing and returning
// moves objects in and out without allocating.
template <class T>
class FifoPool {
public:
    explicit FifoPool(size_t room = 100) : slots(std::max<size_t>(room, 1)) {}

    bool Empty() const { return count == 0; }
    size_t Count() const { return count; }

    // The oldest free object; the pool must not be empty.
    T Take() {
        T object = std::move(slots[head]);
        if (++head == slots.size()) head = 0;
        count--;
        return object;
    }

    // Queues object as the newest; it is moved from only once room is assured.
    void Put(T&& object) {
        if (count == slots.size()) Grow();
        size_t tail = head + count;
        if (tail >= slots.size()) tail -= slots.size();
        slots[tail] = std::move(object);
        count++;
    }

private:
    void Grow() {
        std::vector<T> larger(slots.size() * 2);
        for (size_t i = 0; i < count; i++) larger[i] = std::move(slots[(head + i) % slots.size()]);
        slots.swap(larger);
        head = 0;
    }

    std::vector<T> slots;
    size_t head = 0;
    size_t count = 0;
};

// A borrowed object that goes back to its pool through Return when the handle leaves scope,
// also when an exception unwinds past it. Records are held by pointer; * and -> reach the
// record itself.
template <class Object, void (*Return)(Object&&)>
class Borrowed {
    template <class U>
    struct IsPointer : std::false_type {};
    template <class U>
    struct IsPointer<std::unique_ptr<U>> : std::true_type {};

public:
    explicit Borrowed(Object&& object) : object(std::move(object)) {}
    Borrowed(Borrowed&& other) noexcept : object(std::move(other.object)), held(std::exchange(other.held, false)) {}
    Borrowed& operator=(Borrowed&& other) noexcept {
        if (this != &other) {
            GiveBack();
            object = std::move(other.object);
            held = std::exchange(other.held, false);
        }
        return *this;
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    ~Borrowed() { GiveBack(); }

    auto& operator*() {
        if constexpr (IsPointer<Object>::value) return *object;
        else return object;
    }
    auto* operator->() {
        if constexpr (IsPointer<Object>::value) return object.get();
        else return &object;
    }

    // Hands the object to the caller, who then owns it (a record joining a candidate list).
    Object Release() {
        held = false;
        return std::move(object);
    }

private:
    void GiveBack() noexcept {
        if (!held) return;
        held = false;
        // Only a queue that cannot grow for want of memory throws; the object is then freed.
        try {
            Return(std::move(object));
        } catch (...) {
        }
    }

    Object object;
    bool held = true;
};

}  // namespace Norvane

namespace Norvane::Program {

// The candidates of one repair. It owns its records: handing the list back hands them back
// too, so the list is empty when borrowed again.
using VariantSet = std::vector<std::unique_ptr<merProperties>>;

// A record in the state of a new one: valid, everything else zero, false or fixNone.
std::unique_ptr<merProperties> GetMerProperty();
// Resets the record, then queues it; an empty pointer is ignored.
void ReturnMerProperty(std::unique_ptr<merProperties>&& merProperty);

// An array of at least noMerVariants packed k-mers, contents undefined.
std::vector<uint64_t> GetMerVariants(int32_t noMerVariants);
void ReturnMerVariants(std::vector<uint64_t>&& merVariants);

// An empty list (room for 10 when new).
VariantSet GetVariantSet();
// Hands back the records the list still holds, empties it, then queues it.
void ReturnVariantSet(VariantSet&& thisVariantSet);

// A read buffer (capacity 200 when new); a recycled one keeps its old content.
CommonCode::Sequence GetSequence();
void ReturnSequence(CommonCode::Sequence&& thisSequence);

// The calling thread's free lists.
FifoPool<std::unique_ptr<merProperties>>& merPropertyPool();
FifoPool<std::vector<uint64_t>>& merVariantsPool();
FifoPool<VariantSet>& variantSetPool();
FifoPool<CommonCode::Sequence>& sequencePool();


// The oldest free array of the pool, or a new one, enlarged to exactly noMerVariants elements
// when shorter (its elements kept); a longer array stays as long as it is.
template <class T>
std::vector<T> TakeArray(FifoPool<std::vector<T>>& pool, int32_t noMerVariants) {
    size_t wanted = static_cast<size_t>(std::max(noMerVariants, 0));
    std::vector<T> array = pool.Empty() ? std::vector<T>() : pool.Take();
    if (array.size() < wanted) {
        array.reserve(wanted);
        array.resize(wanted);
    }
    return array;
}

template <class D = Depth>
FifoPool<std::vector<D>>& depthsPool() {
    thread_local FifoPool<std::vector<D>> pool;
    return pool;
}

// An array of at least noMerVariants depths, contents undefined.
template <class D = Depth>
std::vector<D> GetDepths(int32_t noMerVariants) {
    return TakeArray(depthsPool<D>(), noMerVariants);
}

template <class D>
void ReturnDepths(std::vector<D>&& depths) {
    depthsPool<D>().Put(std::move(depths));
}

using BorrowedMerProperty = Borrowed<std::unique_ptr<merProperties>, &ReturnMerProperty>;
using BorrowedMerVariants = Borrowed<std::vector<uint64_t>, &ReturnMerVariants>;
using BorrowedVariantSet = Borrowed<VariantSet, &ReturnVariantSet>;
using BorrowedSequence = Borrowed<CommonCode::Sequence, &ReturnSequence>;
template <class D = Depth>
using BorrowedDepths = Borrowed<std::vector<D>, &ReturnDepths<D>>;

inline BorrowedMerProperty BorrowMerProperty() { return BorrowedMerProperty(GetMerProperty()); }
inline BorrowedMerVariants BorrowMerVariants(int32_t noMerVariants) {
    return BorrowedMerVariants(GetMerVariants(noMerVariants));
}
inline BorrowedVariantSet BorrowVariantSet() { return BorrowedVariantSet(GetVariantSet()); }
inline BorrowedSequence BorrowSequence() { return BorrowedSequence(GetSequence()); }
template <class D = Depth>
BorrowedDepths<D> BorrowDepths(int32_t noMerVariants) {
    return BorrowedDepths<D>(GetDepths<D>(noMerVariants));
}

}  // namespace Norvane::Program
