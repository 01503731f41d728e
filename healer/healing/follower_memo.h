#pragma once
// The stretches of good followers that the walks of one flagged k-mer's search have walked, so
// that a walk that reaches one of them in the same state jumps to where it ended. The
// candidates of a k-mer differ only in its own bases, and the repairs nested under them walk
// the same read again with smaller budgets: past their own bases they all walk the read's own
// k-mers, and used to look each one up and test it once for each of them.
//
// Within one search the read before the search's k-mer never changes, and the bases a walk
// reads past the k-mer it stands on are the read's own (shifted by the restored or removed
// bases, which its k-mer count tells). Just past a good follower a walk carries nothing of
// where it came from: the next tests see that follower's depth and a run of no poor ones, and
// nothing in a run of good followers spends a budget. So when the read holds the k-mer a walk
// stands on (not an N the walk filled over) and no pairs table reaches back into the bases
// tried before, the k-mer, its position, the k-mer count and the substitutions-only flag
// decide every step up to the first follower that needs repair, or the end of the walk.
//
// The healing pass then goes on to the read's next flagged k-mer, whose search walks the same
// stretches again (the search before walked them under its nested repairs). The read it walks
// is the one the searches before tried, with their winners written in as they were tried: so
// within one pass the stretches are kept from search to search, as long as the pass changes
// the read in no other way (it fills Ns) and cuts no search's read short.
//
// One memo belongs to one thread; its arrays are fixed and marked with the stretch of searches
// they were filled in, so emptying them is at once and nothing is allocated while healing.
#include <array>
#include <cstdint>

#include "healer/healing/flagged_mer.h"

namespace Norvane::Program {

// Where a stretch of good followers stopped: at a follower that needs repair (with what its
// tests found) or where the walk ended. sum is the walk's depth sum before it.
struct WalkStop {
    int32_t pos = 0;
    bool flagged = false;
    FlaggedMer follower;  // when flagged
    int64_t sum = 0;
};

class FollowerMemo {
public:
    static constexpr int32_t span = 1024;     // positions past the search's k-mer that are kept
    static constexpr int32_t stretches = 2048;  // stretches kept in one search

    // A healing pass over one read: what is kept holds for its searches until Forget.
    void BeginPass() {
        inPass_ = true;
        Forget();
    }
    void EndPass() {
        inPass_ = false;
        Forget();
    }
    // The read changed otherwise than by a search's winner, or a search sees it cut short.
    void Forget() { fresh_ = true; }

    // A search, of the k-mer at m: what was kept stays only for another search of the same pass.
    void Begin(int32_t m);
    void End() { active_ = false; }
    bool Active() const { return active_; }

    // A stretch for a walk to record its good followers in; -1 when none is left.
    int32_t Open();
    // The good follower mer at pos of stretch, the walk's depth sum then.
    void Record(int32_t stretch, int32_t pos, uint64_t mer, int32_t merCount, bool subFixesOnly, int64_t sum);
    void Close(int32_t stretch, const WalkStop& stop);

    // A stretch recorded through the good follower mer at pos in the same state: its stop, and
    // in sumThere the depth sum its walk had at pos. Null when there is none.
    const WalkStop* Find(int32_t pos, uint64_t mer, int32_t merCount, bool subFixesOnly, int64_t& sumThere) const;

private:
    struct Step {
        uint32_t search = 0;  // the search the step was recorded in; 0 never is one
        int32_t merCount = 0;
        uint64_t mer = 0;
        int64_t sum = 0;
        int32_t stretch = 0;
        bool subFixesOnly = false;
    };
    struct Stretch {
        bool closed = false;
        WalkStop stop;
    };

    void Empty(int32_t from);

    uint32_t search_ = 0;
    bool active_ = false;
    bool inPass_ = false;
    bool fresh_ = true;
    int32_t from_ = 0;
    int32_t opened_ = 0;
    std::array<Step, span> steps_{};
    std::array<Stretch, stretches> stretches_{};
};

// The calling thread's memo.

// One healing pass: the thread's memo keeps stretches from search to search until it goes.
class FollowerMemoPass {
public:
    explicit FollowerMemoPass(FollowerMemo& memo) : memo_(memo) { memo_.BeginPass(); }
    ~FollowerMemoPass() { memo_.EndPass(); }
    FollowerMemoPass(const FollowerMemoPass&) = delete;
    FollowerMemoPass& operator=(const FollowerMemoPass&) = delete;

private:
    FollowerMemo& memo_;
};

// The search of one flagged k-mer at m, with memo (none when null): the memo is in use from
// here until the scope goes, also when the search unwinds. A walk outside such a search keeps
// nothing.
class FollowerMemoScope {
public:
    FollowerMemoScope(FollowerMemo* memo, int32_t m) : memo_(memo) {
        if (memo_ != nullptr) memo_->Begin(m);
    }
    ~FollowerMemoScope() {
        if (memo_ != nullptr) memo_->End();
    }
    FollowerMemoScope(const FollowerMemoScope&) = delete;
    FollowerMemoScope& operator=(const FollowerMemoScope&) = delete;

private:
    FollowerMemo* memo_;
};

}  // namespace Norvane::Program
