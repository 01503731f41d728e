/*
 * Keeps walk results in two fixed arrays: steps indexed by position less from_, each naming its
 * stretch, and the stretches with their stops. Begin sets the window, Open, Record and Close fill
 * it, and Find goes from a step to its stretch's stop. Raising search_ empties all steps at once.
 */
#include "healer/healing/follower_memo.h"

namespace Norvane::Program {

void FollowerMemo::Begin(int32_t m) {
    // A search further on than half the span, or one left little room, starts afresh there.
    if (!inPass_ || fresh_ || m < from_ || m - from_ >= span / 2 || opened_ > stretches / 2) Empty(m);
    fresh_ = false;
    active_ = true;
}

void FollowerMemo::Empty(int32_t from) {
    if (++search_ == 0) {
        // After 2^32 emptyings the marks come round again: clear them once.
        for (Step& s : steps_) s.search = 0;
        search_ = 1;
    }
    from_ = from;
    opened_ = 0;
}

int32_t FollowerMemo::Open() {
    if (opened_ == stretches) return -1;
    stretches_[opened_].closed = false;
    return opened_++;
}

void FollowerMemo::Record(int32_t stretch, int32_t pos, uint64_t mer, int32_t merCount, bool subFixesOnly,
                          int64_t sum) {
    // Widened to 64 bits so the subtraction cannot overflow.
    const int64_t at = int64_t{pos} - from_;
    if (at < 0 || at >= span) return;
    // A later record at the same position replaces the earlier one.
    steps_[at] = {search_, merCount, mer, sum, stretch, subFixesOnly};
}

void FollowerMemo::Close(int32_t stretch, const WalkStop& stop) {
    stretches_[stretch].stop = stop;
    stretches_[stretch].closed = true;
}

const WalkStop* FollowerMemo::Find(int32_t pos, uint64_t mer, int32_t merCount, bool subFixesOnly,
                                   int64_t& sumThere) const {
    const int64_t at = int64_t{pos} - from_;
    if (at < 0 || at >= span) return nullptr;
    const Step& s = steps_[at];
    if (s.search != search_ || s.mer != mer || s.merCount != merCount || s.subFixesOnly != subFixesOnly)
        return nullptr;
    const Stretch& t = stretches_[s.stretch];
    // An open stretch has no stop yet to hand out.
    if (!t.closed) return nullptr;
    sumThere = s.sum;
    return &t.stop;
}

}  // namespace Norvane::Program
