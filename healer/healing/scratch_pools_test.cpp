#include "healer/healing/scratch_pools.h"

#include "healer/healing/healing_scratch.h"

#include "healer/healing/allocation_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <new>
#include <random>
#include <set>
#include <thread>

using namespace Norvane;
using namespace Norvane::Program;
using CommonCode::Sequence;


namespace {

// Stands in for the depth record: the depth pool is kept by element type.
struct TestDepth {
    int32_t depth = 0;
    bool unbalanced = false;
};

// Pools belong to a thread, so each test starts on a new thread with empty pools.
template <class F>
void OnNewThread(F body) {
    std::thread thread(body);
    thread.join();
}

}  // namespace

// The free-list queue against a model under random puts and takes, through wrap-around and
// growth beyond its starting room.
TEST(ScratchPools, QueueIsFirstInFirstOut) {
    std::mt19937 rng(5);
    for (size_t room : {1, 3, 100}) {
        FifoPool<int> pool(room);
        std::deque<int> model;
        int next = 0;
        for (int step = 0; step < 20000; step++) {
            bool put = model.empty() || rng() % 100 < (step < 10000 ? 60u : 40u);
            if (put) {
                pool.Put(int(next));
                model.push_back(next++);
            } else {
                ASSERT_EQ(pool.Take(), model.front()) << "room " << room << " step " << step;
                model.pop_front();
            }
            ASSERT_EQ(pool.Count(), model.size());
        }
    }
}

TEST(ScratchPools, NewObjects) {
    OnNewThread([] {
        auto record = GetMerProperty();
        EXPECT_TRUE(*record == merProperties());
        EXPECT_EQ(GetMerVariants(100).size(), 100u);
        EXPECT_EQ(GetDepths<TestDepth>(8).size(), 8u);
        VariantSet set = GetVariantSet();
        EXPECT_TRUE(set.empty());
        EXPECT_EQ(set.capacity(), 10u);
        Sequence buffer = GetSequence();
        EXPECT_EQ(buffer.Capacity, 200);
        EXPECT_EQ(buffer.Length, 0);
        EXPECT_EQ(HealingScratch().merDepths.size(), 500u);
    });
}

// An array comes back as it was returned when long enough, and is enlarged to exactly the
// length asked for, its elements kept, when not.
template <class T, class Get, class Return>
static void ArraysGrowOnlyWhenShort(Get get, Return giveBack) {
    std::vector<T> first = get(8);
    ASSERT_EQ(first.size(), 8u);
    const T* address = first.data();
    for (size_t i = 0; i < 8; i++) first[i] = T(i + 1);
    giveBack(std::move(first));

    std::vector<T> again = get(5);
    EXPECT_EQ(again.data(), address);
    ASSERT_EQ(again.size(), 8u);
    EXPECT_EQ(again[7], T(8));
    giveBack(std::move(again));

    std::vector<T> longer = get(12);
    ASSERT_EQ(longer.size(), 12u);
    EXPECT_EQ(longer.capacity(), 12u);
    for (size_t i = 0; i < 8; i++) EXPECT_EQ(longer[i], T(i + 1)) << i;
    giveBack(std::move(longer));
    EXPECT_EQ(get(0).size(), 12u);
}

TEST(ScratchPools, BorrowedArraysGrowOnlyWhenShort) {
    OnNewThread([] {
        ArraysGrowOnlyWhenShort<uint64_t>(GetMerVariants, ReturnMerVariants);
        struct Deep : TestDepth {
            Deep(size_t d = 0) { depth = int32_t(d); }
            bool operator==(const Deep& o) const { return depth == o.depth; }
        };
        ArraysGrowOnlyWhenShort<Deep>(GetDepths<Deep>, ReturnDepths<Deep>);
    });
}

TEST(ScratchPools, MerDepthsGrowWithRoomToSpare) {
    HealingScratch scratch;
    scratch.merDepths[499] = 9;
    scratch.GrowMerDepths(500);
    EXPECT_EQ(scratch.merDepths.size(), 500u);
    scratch.GrowMerDepths(501);
    EXPECT_EQ(scratch.merDepths.size(), 551u);
    EXPECT_EQ(scratch.merDepths[499], 9);
    scratch.GrowMerDepths(10);
    EXPECT_EQ(scratch.merDepths.size(), 551u);
}

// Objects handed back in the order X, Y, Z are borrowed again in that order, for every pool.
TEST(ScratchPools, ReuseIsOldestFirst) {
    OnNewThread([] {
        std::vector<const void*> records, variants, sets, buffers;
        {
            std::vector<std::unique_ptr<merProperties>> r;
            std::vector<std::vector<uint64_t>> v;
            std::vector<VariantSet> s;
            std::vector<Sequence> b;
            for (int i = 0; i < 3; i++) {
                r.push_back(GetMerProperty());
                v.push_back(GetMerVariants(4));
                s.push_back(GetVariantSet());
                b.push_back(GetSequence());
            }
            for (int i : {2, 0, 1}) {
                records.push_back(r[i].get());
                variants.push_back(v[i].data());
                sets.push_back(s[i].data());
                buffers.push_back(b[i].Bases.data());
                ReturnMerProperty(std::move(r[i]));
                ReturnMerVariants(std::move(v[i]));
                ReturnVariantSet(std::move(s[i]));
                ReturnSequence(std::move(b[i]));
            }
        }
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(GetMerProperty().get(), records[i]) << i;
            EXPECT_EQ(GetMerVariants(4).data(), variants[i]) << i;
            EXPECT_EQ(GetVariantSet().data(), sets[i]) << i;
            EXPECT_EQ(GetSequence().Bases.data(), buffers[i]) << i;
        }
    });
}

// A record is reset when handed back, alone or with its list; a list comes back empty; read
// buffers come back as they were left.
TEST(ScratchPools, ReturnResetsRecordsAndEmptiesLists) {
    OnNewThread([] {
        auto record = GetMerProperty();
        const merProperties* address = record.get();
        record->goodFollowers = 7;
        record->fixType = fixSub;
        record->validVariant = false;
        record->variant = 12345;
        record->cached = true;
        ReturnMerProperty(std::move(record));
        record = GetMerProperty();
        EXPECT_EQ(record.get(), address);
        EXPECT_TRUE(*record == merProperties());

        VariantSet set = GetVariantSet();
        for (int i = 0; i < 3; i++) {
            set.push_back(GetMerProperty());
            set.back()->sum = 100 + i;
            set.back()->nextFixType = fixAbandon;
        }
        set.insert(set.begin(), std::move(record));
        ReturnMerProperty(std::move(set[2]));  // a record handed back on its own first
        ReturnVariantSet(std::move(set));
        EXPECT_TRUE(GetVariantSet().empty());
        ASSERT_EQ(merPropertyPool().Count(), 4u);
        for (int i = 0; i < 4; i++) EXPECT_TRUE(*GetMerProperty() == merProperties()) << i;

        Sequence buffer = GetSequence();
        buffer.CopyFrom("ACGTN");
        ReturnSequence(std::move(buffer));
        EXPECT_EQ(GetSequence().ToString(), "ACGTN");
    });
}

// Handles give their object back exactly once: moving passes the duty on, assigning over a
// handle gives back what it held, and a released object is the caller's.
TEST(ScratchPools, HandlesGiveBackOnce) {
    OnNewThread([] {
        {
            BorrowedSequence a = BorrowSequence();
            BorrowedSequence b = std::move(a);
            BorrowedSequence c = BorrowSequence();
            c = std::move(b);
            EXPECT_EQ(sequencePool().Count(), 1u);
            c->CopyFrom("AC");
            EXPECT_EQ((*c).Length, 2);
        }
        EXPECT_EQ(sequencePool().Count(), 2u);
        {
            BorrowedVariantSet set = BorrowVariantSet();
            BorrowedMerProperty record = BorrowMerProperty();
            record->depth = 30;
            set->push_back(record.Release());
            EXPECT_EQ((*set)[0]->depth, 30);
        }
        EXPECT_EQ(merPropertyPool().Count(), 1u);
        EXPECT_EQ(variantSetPool().Count(), 1u);
    });
}

namespace {

struct TreeTooLarge {};

// Borrows at every level what a repair does, and fails at the bottom when told to.
void Search(int level, const Sequence& read, bool fail = true) {
    BorrowedVariantSet set = BorrowVariantSet();
    BorrowedMerVariants variants = BorrowMerVariants(100);
    BorrowedDepths<TestDepth> depths = BorrowDepths<TestDepth>(100 + level);
    for (int i = 0; i < 12; i++) {
        BorrowedMerProperty record = BorrowMerProperty();
        record->sum = i;
        set->push_back(record.Release());
    }
    BorrowedSequence scratch = BorrowSequence();
    read.CopyTo(*scratch);
    scratch->Insert(level, 'A');
    BorrowedMerProperty best = BorrowMerProperty();
    if (level > 0) Search(level - 1, *scratch, fail);
    else if (fail) throw TreeTooLarge();
}

}  // namespace

TEST(ScratchPools, UnwindingGivesEverythingBack) {
    OnNewThread([] {
        Sequence read(std::string(300, 'C'));
        EXPECT_THROW(Search(4, read), TreeTooLarge);
        EXPECT_EQ(variantSetPool().Count(), 5u);
        EXPECT_EQ(merVariantsPool().Count(), 5u);
        EXPECT_EQ(depthsPool<TestDepth>().Count(), 5u);
        EXPECT_EQ(sequencePool().Count(), 5u);
        EXPECT_EQ(merPropertyPool().Count(), 5u * 13);
    });
}

// Once a thread has done a search, doing it again allocates nothing: the same objects come
// back with the room they grew to.
TEST(ScratchPools, WarmedUpBorrowingAllocatesNothing) {
    OnNewThread([] {
        Sequence read(std::string(300, 'C'));
        // Arrays come back in another order than they went out, so the first rounds still
        // enlarge some of them.
        EXPECT_THROW(Search(4, read), TreeTooLarge);
        for (int i = 0; i < 2; i++) Search(4, read, false);
        HealingScratch scratch;
        scratch.GrowMerDepths(700);
        int64_t before = Norvane::Testing::AllocationsOnThisThread();
        void* volatile probe = ::operator new(8);
        ::operator delete(probe);
        ASSERT_EQ(Norvane::Testing::AllocationsOnThisThread(), before + 1) << "allocations are not counted";
        // Throwing allocates the exception itself, so these searches end normally.
        for (int i = 0; i < 3; i++) {
            Search(4, read, false);
            scratch.GrowMerDepths(650);
        }
        EXPECT_EQ(Norvane::Testing::AllocationsOnThisThread() - before, 1);
    });
}

// Each thread only ever gets objects it made or handed back itself, also while other threads
// borrow and return at the same time.
TEST(ScratchPools, ThreadsKeepTheirOwnObjects) {
    auto worker = [](int seed) {
        std::mt19937 rng(seed);
        std::set<const void*> mine;
        std::vector<BorrowedMerProperty> held;
        for (int step = 0; step < 20000; step++) {
            if (held.empty() || rng() % 2 == 0) {
                bool fromPool = !merPropertyPool().Empty();
                held.push_back(BorrowMerProperty());
                const void* address = &*held.back();
                if (fromPool) {
                    EXPECT_TRUE(mine.count(address) == 1) << "object from another thread";
                }
                mine.insert(address);
                held.back()->depth = seed;
            } else {
                EXPECT_EQ(held.back()->depth, seed);
                held.pop_back();
            }
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    OnNewThread([] { EXPECT_TRUE(merPropertyPool().Empty()); });
}
