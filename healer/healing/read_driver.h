#pragma once
// Healing one read: a forward pass, a reverse pass that heals the read's start from its first
// trustworthy k-mer backwards, and a second forward pass when only the reverse pass achieved
// anything; then the input is restored if a pass gave up, a read that healing shortened is
// extended back, the result is judged and the outcome counted. Changes no base itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sequence.h"
#include "healer/healing/healing_scratch.h"
#include "healer/healing/healing_stats.h"
#include "healer/settings.h"

namespace Norvane::Program {

// How one read fared; the worker sends it where these say. readHasProblem: too many poor k-mers
// remain, the read is too short to heal, or its qualities do not match it. readWasAbandoned: a
// pass gave up and the result is the input. slowHealingRead: it took over a second.
struct ReadFate {
    bool changesMadeToRead = false;
    bool slowHealingRead = false;
    bool readHasProblem = false;
    bool readWasAbandoned = false;
};

// startingQuals are canonical, empty when the input has none; neither input is changed.
// healedRead and healedQuals receive the result. scratch is the calling worker's.
ReadFate HealARead(const HealSettings& settings, const CommonCode::Sequence& readHeader,
                   const CommonCode::Sequence& startingRead, const CommonCode::Sequence& startingQuals,
                   healingStats& threadStats, CommonCode::Sequence& healedRead, CommonCode::Sequence& healedQuals,
                   HealingScratch& scratch);

// Lengthens read (and quals unless empty) to wantedLength: bases the table predicts, then N
// with quality 1.
void ExtendShortFixedRead(const HealSettings& settings, CommonCode::Sequence& read, int32_t wantedLength,
                          CommonCode::Sequence& quals);

// Appends the base that carries at least 90 % of the depth of the last k-mer's four possible
// followers (quality replacementQual); false, both unchanged, when there is none.
bool ExtendReadByOneBase(const HealSettings& settings, CommonCode::Sequence& read, CommonCode::Sequence& quals);

// Milliseconds on a steady clock; the read driver times each read with it. Tests may put a
// clock of their own in its place.
using HealingClock = int64_t (*)();
int64_t SteadyMilliseconds();
inline HealingClock healingClock = &SteadyMilliseconds;

// One read healed through HealARead with settings, for callers that hold text rather than
// buffers (tests, benchmarks). Uses the calling thread's pools and a scratch of its own.
struct HealedRead {
    std::string read;
    std::string quals;
    bool changed = false;
    bool slow = false;
    bool hasProblem = false;
    bool abandoned = false;
};
HealedRead HealOneRead(const HealSettings& settings, std::string_view read, std::string_view quals,
                       healingStats& threadStats, std::string_view header = {},
                       FixPositions* fixPositions = nullptr);

}  // namespace Norvane::Program
