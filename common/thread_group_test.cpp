#include "common/thread_group.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace CommonCode;

namespace {

// The stack size the calling thread was given, as the system reports it.
size_t OwnStackBytes() {
    pthread_attr_t attributes;
    size_t bytes = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    pthread_attr_getstacksize(&attributes, &bytes);
    pthread_attr_destroy(&attributes);
    return bytes;
}

TEST(RunThreads, RunsEveryIndexOnceEachOnItsOwnThread) {
    for (int count : {1, 2, 7, 32}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        std::vector<std::thread::id> ids(static_cast<size_t>(count));
        RunThreads(count, [&](int i) {
            runs[static_cast<size_t>(i)]++;
            ids[static_cast<size_t>(i)] = std::this_thread::get_id();
        });
        for (int i = 0; i < count; i++) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "index " << i;
        for (int i = 0; i < count; i++) {
            EXPECT_NE(ids[static_cast<size_t>(i)], std::this_thread::get_id());
            for (int j = 0; j < i; j++) EXPECT_NE(ids[static_cast<size_t>(i)], ids[static_cast<size_t>(j)]);
        }
    }
    bool ran = false;
    RunThreads(0, [&](int) { ran = true; });
    EXPECT_FALSE(ran);
}

// Read back inside the thread: a large stack is only reserved, so a deep recursion proves
// nothing unless it would overflow the default one, and that depends on the build.
TEST(RunThreads, GivesEachThreadTheStackAskedFor) {
    const size_t defaultBytes = [] {
        size_t bytes = 0;
        RunThreads(1, [&](int) { bytes = OwnStackBytes(); });
        return bytes;
    }();
    ASSERT_GT(defaultBytes, 0u);
    for (size_t asked : {defaultBytes + (size_t{8} << 20), size_t{64} << 20, size_t{256} << 20}) {
        SCOPED_TRACE(asked);
        std::vector<size_t> seen(3, 0);
        RunThreads(3, [&](int i) { seen[static_cast<size_t>(i)] = OwnStackBytes(); }, asked);
        for (size_t bytes : seen) {
            EXPECT_GE(bytes, asked);
            EXPECT_LT(bytes, asked + (size_t{1} << 20));
        }
    }
}

TEST(ThreadGroup, JoinWaitsForAllThenThrowsTheEarliestStartedThreadsFailure) {
    constexpr int count = 6;
    std::atomic<bool> lateOneThrew{false};
    std::atomic<int> finished{0};
    ThreadGroup group;
    for (int i = 0; i < count; i++) {
        group.Start([&, i] {
            if (i == 4) {
                lateOneThrew = true;
                throw std::runtime_error("thread 4");
            }
            // The others end only after a failure is on its way, and thread 1 fails last.
            while (!lateOneThrew) std::this_thread::yield();
            if (i == 1) throw std::invalid_argument("thread 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished++;
        });
    }
    try {
        group.Join();
        ADD_FAILURE() << "no failure came through";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "thread 1");
    }
    EXPECT_EQ(finished.load(), count - 2);
    // The failures were taken: a later Join has nothing to wait for and nothing to throw.
    EXPECT_NO_THROW(group.Join());
}

TEST(ThreadGroup, StartsAgainAfterAJoinAndJoinsOnDestruction) {
    std::atomic<int> runs{0};
    {
        ThreadGroup group;
        group.Start([&] { runs++; });
        group.Join();
        EXPECT_EQ(runs.load(), 1);
        group.Start([&] { runs++; });
        group.Start([&] { throw std::runtime_error("dropped with the group"); });
    }
    EXPECT_EQ(runs.load(), 2);
}

struct RefusedStack {
    const char* name;
    size_t bytes;
    int error;
    const char* line;
};

// Below the smallest stack the system allows the size itself is refused; beyond the address
// space it is taken, and the thread is what cannot be had.
TEST(ThreadGroup, ARefusedStackIsASystemErrorAndTheThreadsAlreadyRunningGoOn) {
    const RefusedStack cases[] = {
        {"too small", 1, EINVAL, "cannot give a thread a stack of 1 bytes: "},
        {"too large", size_t{1} << 50, EAGAIN, "cannot start a thread with a stack of 1073741824 MB: "},
    };
    for (const RefusedStack& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> release{false};
        std::atomic<int> runs{0};
        ThreadGroup group;
        group.Start([&] {
            while (!release) std::this_thread::yield();
            runs++;
        });
        ThreadGroup refusing(c.bytes);
        try {
            refusing.Start([&] { runs += 100; });
            ADD_FAILURE() << "the stack was not refused";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.error);
            EXPECT_EQ(std::string(e.what()).rfind(c.line, 0), 0u) << e.what();
        }
        EXPECT_THROW(RunThreads(3, [&](int) { runs += 100; }, c.bytes), std::system_error);
        release = true;
        group.Join();
        EXPECT_EQ(runs.load(), 1);
    }
}

}  // namespace

namespace {

// Every job runs once, on as many threads as asked for at most.
TEST(RunJobs, RunsEveryJobOnceOnTheThreadsAskedFor) {
    for (int threads : {1, 3, 16}) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> runs(100);
        std::vector<std::atomic<int>> byWorker(static_cast<size_t>(threads));
        RunJobs(runs.size(), threads, [&](int worker, size_t job) {
            runs[job]++;
            byWorker[static_cast<size_t>(worker)]++;
            return true;
        });
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
        int total = 0;
        for (const auto& w : byWorker) total += w.load();
        EXPECT_EQ(total, 100);
    }
}

// The lowest job that fails is the one reported, even when a later job fails first; and the
// jobs not started yet are skipped, as after a job that asks to stop.
TEST(RunJobs, ThrowsTheLowestFailingJobAndSkipsTheRest) {
    std::atomic<bool> laterFailed{false};
    std::atomic<int> ran{0};
    try {
        RunJobs(1000, 4, [&](int, size_t job) {
            ran++;
            if (job == 7) {
                laterFailed = true;
                throw std::runtime_error("job 7");
            }
            if (job == 3) {
                while (!laterFailed) std::this_thread::yield();
                throw std::runtime_error("job 3");
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            return true;
        });
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job 3");
    }
    EXPECT_LT(ran.load(), 100);
    ran = 0;
    RunJobs(1000, 1, [&](int, size_t job) {
        ran++;
        return job < 9;
    });
    EXPECT_EQ(ran.load(), 10);
}

}  // namespace
