/*
 * Checks that FirstFailure keeps one exception, rethrows it with its type and members intact, and
 * prefers the lowest rank when several threads fail at once.
 */
#include "common/first_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"

using namespace CommonCode;

namespace {

std::exception_ptr Error(const std::string& what) { return std::make_exception_ptr(std::runtime_error(what)); }

TEST(FirstFailure, KeepsTheFirstAndThrowsItAgainAsItWas) {
    FirstFailure failure;
    EXPECT_FALSE(failure.Failed());
    EXPECT_NO_THROW(failure.RethrowIfFailed());
    EXPECT_EQ(failure.Message(), "");
    try {
        throw UserError("cannot read r.fq: cut short", 3);
    } catch (...) {
        // Has to be called inside the handler, as it takes the exception being handled.
        EXPECT_TRUE(failure.Record());
    }
    // Both failures are unranked, and an equal rank does not replace the one kept.
    EXPECT_FALSE(failure.Record(Error("later")));
    EXPECT_TRUE(failure.Failed());
    EXPECT_EQ(failure.Message(), "cannot read r.fq: cut short");
    try {
        failure.RethrowIfFailed();
        ADD_FAILURE() << "kept nothing";
    } catch (const UserError& e) {
        EXPECT_EQ(e.ExitStatus, 3) << "the exception itself, not a copy of its text";
    }
}

// Whatever order the threads fail in, the failure of the lowest rank is the one kept; an
// unranked failure gives way to any ranked one.
TEST(FirstFailure, KeepsTheLowestRankWhateverTheTiming) {
    for (int round = 0; round < 20; round++) {
        FirstFailure failure;
        failure.Record(Error("unranked"));
        std::vector<std::thread> threads;
        // The test compares before the decrement takes effect, so the body sees ranks 7 down to 2:
        // six threads, with 2 the lowest.
        for (uint64_t rank = 8; rank-- > 2;)
            threads.emplace_back([&failure, rank] { failure.Record(Error(std::to_string(rank)), rank); });
        for (auto& t : threads) t.join();
        // An equal rank is refused here too, so the message stays "2".
        EXPECT_FALSE(failure.Record(Error("2 again"), 2));
        EXPECT_EQ(failure.Message(), "2");
    }
}

}  // namespace
