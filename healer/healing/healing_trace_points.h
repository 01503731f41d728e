#pragma once
// The points of a read's healing that the trace reports. The healing pass, its repair search
// and the read driver call each one only while the run's traceLevel is above 0 (the repair's
// candidates and decision only above 1), so an untraced run pays one test per point; the
// trace (healer/trace/) defines them.
#include <cstdint>
#include <string_view>

#include "common/sequence.h"
#include "healer/healing/healing_enums.h"
#include "healer/healing/mer_properties.h"
#include "healer/healing/scratch_pools.h"
#include "healer/settings.h"

namespace Norvane::Program::TracePoints {

// Before a pass heals (or returns a read it leaves alone): header, thresholds and the read.
void ReadProfiled(const HealSettings& settings, const CommonCode::Sequence& readHeader, int32_t OKDepth,
                  int32_t minDepth, const CommonCode::Sequence& read);
// A reverse pass walks the read turned round.
void ReversePassStarted(const CommonCode::Sequence& reversedRead);
// Before the walk: the reference of the read when its name is known, reverse-complemented for
// a reverse pass.
void ReferenceOfRead(const HealSettings& settings, const CommonCode::Sequence& readHeader, bool reverse);
void NsReplaced(const HealSettings& settings, int32_t m, uint64_t replacementMer,
                const CommonCode::Sequence& readWithNs);
void MerFixed(const HealSettings& settings, int32_t m, const merProperties& winner, uint64_t replacedMer,
              int32_t thmCalls, int32_t clusterFixes, int32_t allowedFixes);
void PassAbandoned(ReadState cause, const CommonCode::Sequence& startingRead);
void PassEnded(const HealSettings& settings, const CommonCode::Sequence& healedRead, int32_t charsTrimmed);

// The repair search. At the start of every repair call: the lines waiting go out first once
// too many have gathered, so a search that grows large does not hold them all.
void RepairStarted();
// The outer repair at m: its scored candidates, one line each in set order (maxPossible the
// k-mers after m), and then its decision (the deciding rule's reason text, the winner as
// handed back to the pass, the call's repair budget and why the k-mer was flagged).
void RepairCandidates(const HealSettings& settings, int32_t m, const VariantSet& set, int32_t maxPossible,
                      int32_t merCount, int32_t readMerCount);
void RepairDecision(const HealSettings& settings, int32_t m, std::string_view reason, const merProperties& winner,
                    int32_t repairsLeft, CheckResult checkReason);

// The read driver.
void RepeatedForwardPass();
enum class ReadOutcome { OK, tooDeep, lowComplexity, unbalanced, checkedOK, notHealedAtAll, healed, RCHealed,
                         fwdHealed, notHealedFully, singleton };
void Outcome(ReadOutcome outcome);
// The end of a read's trace.
void ReadHealed(float seconds, bool slow);

}  // namespace Norvane::Program::TracePoints
