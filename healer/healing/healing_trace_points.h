#pragma once
// The points of a read's healing that the trace reports. The healing pass and the read driver
// call each one only while the run's traceLevel is above 0, so an untraced run pays one test per point;
// the trace (healer/trace/) defines them.
#include <cstdint>

#include "common/sequence.h"
#include "healer/healing/healing_enums.h"
#include "healer/healing/mer_properties.h"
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

// The read driver.
void RepeatedForwardPass();
enum class ReadOutcome { OK, tooDeep, lowComplexity, unbalanced, checkedOK, notHealedAtAll, healed, RCHealed,
                         fwdHealed, notHealedFully, singleton };
void Outcome(ReadOutcome outcome);
// The end of a read's trace.
void ReadHealed(float seconds, bool slow);

}  // namespace Norvane::Program::TracePoints
