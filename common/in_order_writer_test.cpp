#include "common/in_order_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace CommonCode;

namespace {

// Many threads take numbers in turn and finish them out of order, with pauses that differ:
// the writes come one at a time, in number order, each item once, whether the items are put
// aside whole or written in turn by their own threads. A thread has three items out at most,
// as a healing worker has, so the window is three a thread.
TEST(InOrderWriter, WritesEveryItemOnceInNumberOrderOneAtATime) {
    constexpr int threads = 8, items = 2000;
    for (bool turns : {false, true}) {
        SCOPED_TRACE(turns ? "turns" : "hand-over");
        std::vector<int64_t> written;
        std::atomic<int> writing{0};
        std::atomic<bool> overlapped{false};
        auto note = [&](int64_t number, int64_t value) {
            if (writing.fetch_add(1) != 0) overlapped = true;
            EXPECT_EQ(value, number * 3);
            written.push_back(number);
            writing.fetch_sub(1);
        };
        InOrderWriter<int64_t> writer(3 * threads, [&](int64_t number, int64_t& value) { note(number, value); });
        std::mutex take;
        int64_t next = 0;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++)
            pool.emplace_back([&, t] {
                std::mt19937 rng(static_cast<unsigned>(t));
                int64_t out[3] = {-1, -1, -1};
                for (int i = 0;; i = (i + 1) % 3) {
                    ASSERT_TRUE(writer.AwaitWritten(out[i]));
                    int64_t number;
                    {
                        std::lock_guard<std::mutex> hold(take);
                        if (next == items) return;
                        number = out[i] = next++;
                    }
                    if (rng() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
                    if (!turns) {
                        writer.HandOver(number, number * 3);
                        continue;
                    }
                    ASSERT_TRUE(writer.AwaitTurn(number));
                    note(number, number * 3);
                    writer.TurnDone(number);
                }
            });
        for (auto& t : pool) t.join();
        ASSERT_EQ(written.size(), size_t{items});
        for (int64_t i = 0; i < items; i++) ASSERT_EQ(written[static_cast<size_t>(i)], i);
        EXPECT_FALSE(overlapped);
        EXPECT_TRUE(writer.Written(items - 1));
        EXPECT_FALSE(writer.Written(items));
    }
}

// An item waits for the ones before it; a number a whole window ahead of the next to write
// finds its slot taken, which is the caller's fault.
TEST(InOrderWriter, HoldsWhatComesEarlyAndRefusesNumbersBeyondItsWindow) {
    std::vector<int64_t> written;
    InOrderWriter<int> writer(3, [&](int64_t number, int&) { written.push_back(number); });
    writer.HandOver(2, 0);
    writer.HandOver(1, 0);
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(writer.Written(1));
    EXPECT_THROW(writer.Put(4, 0), std::logic_error);
    writer.HandOver(0, 0);
    EXPECT_EQ(written, (std::vector<int64_t>{0, 1, 2}));
    EXPECT_TRUE(writer.AwaitWritten(2));
    EXPECT_TRUE(writer.AwaitWritten(-1)) << "no item";
}

// Stop wakes every waiting thread, which then learns that its item will not be written; a
// write that throws stops the writer too, and the thread that wrote gets the exception.
TEST(InOrderWriter, StoppingOrAFailingWriteWakesEveryWaiter) {
    for (bool failingWrite : {false, true}) {
        SCOPED_TRACE(failingWrite ? "failing write" : "stop");
        InOrderWriter<int> writer(4, [](int64_t, int&) { throw std::runtime_error("disk full"); });
        std::vector<std::thread> waiters;
        std::atomic<int> refused{0};
        for (int64_t n = 1; n < 4; n++)
            waiters.emplace_back([&, n] {
                if (!(n % 2 ? writer.AwaitWritten(n) : writer.AwaitTurn(n))) refused++;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (failingWrite)
            EXPECT_THROW(writer.HandOver(0, 0), std::runtime_error);
        else
            writer.Stop();
        for (auto& t : waiters) t.join();
        EXPECT_EQ(refused.load(), 3);
        EXPECT_FALSE(writer.AwaitWritten(0));
        writer.HandOver(1, 0);  // dropped: nothing is written any more
    }
}

// A thread that goes takes back what it put; it waits while a write is under way, since that
// write may be reading what the thread is about to free.
TEST(InOrderWriter, WithdrawWaitsForTheWriteUnderWayAndTakesBackWhatWasPut) {
    std::atomic<bool> inWrite{false}, release{false};
    std::vector<int> written;
    InOrderWriter<int> writer(4, [&](int64_t, int& value) {
        inWrite = true;
        while (!release) std::this_thread::yield();
        written.push_back(value);
        inWrite = false;
    });
    writer.Put(2, 20);
    std::thread first([&] { writer.HandOver(0, 10); });
    while (!inWrite) std::this_thread::yield();
    std::atomic<bool> withdrawn{false};
    std::thread leaving([&] {
        writer.Withdraw([](int value) { return value == 20; });
        withdrawn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(withdrawn) << "withdrawn while a write was under way";
    release = true;
    first.join();
    leaving.join();
    writer.HandOver(1, 11);
    EXPECT_EQ(written, (std::vector<int>{10, 11})) << "item 2 was taken back";
    EXPECT_FALSE(writer.Written(2));
}

}  // namespace
