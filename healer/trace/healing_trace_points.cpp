// The trace lines of a read's healing: what each pass saw, every fix it made and why it gave
// up, and the driver's verdict. Texts that show a read, a reference or a fixed k-mer start in
// the same column, so a fix at position m stands under base m of the read above it.
#include "healer/healing/healing_trace_points.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/mer_strings.h"
#include "healer/trace/trace_clump.h"
#include "healer/trace/trace_names.h"
#include "healer/trace/trace_read.h"
#include "healer/trace/trace_text.h"
#include "healer/trace/trace_variants.h"

namespace Norvane::Program::TracePoints {

using CommonCode::Sequence;

namespace {

// Width of the label before a read's text.
constexpr size_t labelWidth = 7;

// Pads to seven characters, so "start" gets two spaces and "S" gets six. A label of seven or more
// still gets one space, which pushes its text out of the common column.
std::string Label(std::string_view label) {
    std::string s(label);
    s.resize(std::max(labelWidth, s.size() + 1), ' ');
    return s;
}

// The read's name: the header's first word without its first character (the @ or >);
// empty for an empty header or one whose first word is that character alone.
std::string_view ReadName(const Sequence& readHeader) {
    // The result points into the header's own characters, so it must not outlive the header.
    std::string_view header = readHeader.View();
    // For "@r1 x" this is 3, the first word is "@r1" and the name "r1". Without a blank it is
    // npos, and substr takes the whole header.
    const size_t end = header.find_first_of(" \t");
    std::string_view word = header.substr(0, end);
    return word.size() > 1 ? word.substr(1) : std::string_view();
}

}  // namespace

// Writes the header line with the two depth limits first, then the read through TraceRead.
void ReadProfiled(const HealSettings& settings, const Sequence& readHeader, int32_t OKDepth, int32_t minDepth,
                  const Sequence& read) {
    TraceText t;
    t << "header " << readHeader << " OKDepth=" << OKDepth << " minDepth=" << minDepth;
    TraceClumpAdd(t.Text());
    TraceRead(settings, Label("start"), read);
}

// Fixes traced after this line give positions in the reversed read, so it is shown here for them
// to line up with.
void ReversePassStarted(const Sequence& reversedRead) {
    TraceClumpAdd("pass reverse: positions count along the reverse complement");
    TraceText t;
    t << Label("rc") << reversedRead;
    TraceClumpAdd(t.Text());
}

// Writes nothing when the read has no name or no reference is stored under it. For the reverse
// pass the reference is turned round as well, so it still lines up with the read of that pass.
void ReferenceOfRead(const HealSettings& settings, const Sequence& readHeader, bool reverse) {
    const auto& refSequences = settings.refSequences;
    const std::string_view name = ReadName(readHeader);
    // A reference may be stored under an empty name; without this test every nameless read would
    // be shown that one.
    if (name.empty()) return;
    const auto found = refSequences.find(std::string(name));
    if (found == refSequences.end()) return;
    // Stored as its line in the reference file, marker included.
    std::string_view reference = found->second;
    // The marker has to go before the complement is taken, and it would also shift the bases one
    // column to the right.
    if (!reference.empty() && reference.front() == '=') reference.remove_prefix(1);
    TraceText t;
    t << Label("ref") << (reverse ? CommonCode::MerStrings::ReverseComplement(reference) : std::string(reference));
    TraceClumpAdd(t.Text());
}

// Expects the read as it was before filling, since the text after "was=" is cut from it. With m at
// 16 the new k-mer follows the label and 16 spaces, under base 16.
void NsReplaced(const HealSettings& settings, int32_t m, uint64_t replacementMer, const Sequence& readWithNs) {
    const int32_t merSize = settings.merSize;
    TraceText t;
    t << Label(std::string(1, FixTypeLetter(fixN)));
    t.Spaces(m).Mer(replacementMer, merSize);
    // The cut starts at m and is one k-mer long; substr throws if m lies beyond the end of the
    // read.
    t << " was=" << readWithNs.View().substr(static_cast<size_t>(m), static_cast<size_t>(merSize)) << " at=" << m;
    TraceClumpAdd(t.Text());
}

// Shows the winning variant under the bases it replaces, then the numbers that describe it. The
// replaced k-mer comes after them, outside the aligned column, with the position, the call count
// and the fixes in the cluster against those allowed.
void MerFixed(const HealSettings& settings, int32_t m, const merProperties& winner, uint64_t replacedMer,
              int32_t thmCalls, int32_t clusterFixes, int32_t allowedFixes) {
    TraceText t;
    t << Label(std::string(1, FixTypeLetter(winner.fixType)));
    t.Spaces(m).Mer(winner.variant, settings.merSize);
    t << " good/all/max/mers=" << winner.goodFollowers << traceCountSeparator << winner.allFollowers
      << traceCountSeparator << winner.maxFollowers << traceCountSeparator << winner.healedMerCount
      << " fixes=" << winner.fixes << " sum=" << static_cast<int64_t>(winner.sum) << " was=";
    t.Mer(replacedMer, settings.merSize);
    t << " at=" << m << " calls=" << thmCalls << " cluster=" << clusterFixes << traceCountSeparator << allowedFixes;
    TraceClumpAdd(t.Text());
}

// Shows the read the pass began with, not the partly repaired one. The letter stands in the label
// column like a fix letter; a cause not listed below gives "?" and an empty explanation.
void PassAbandoned(ReadState cause, const Sequence& startingRead) {
    std::string_view letter = "?", why = "";
    switch (cause) {
        // The comma joins both assignments into one statement, so letter and explanation are set
        // together.
        case ReadAbandonedRewriting: letter = "R", why = "too many fixes close together"; break;
        case ReadAbandonedTreeSize: letter = "T", why = "repair search too large"; break;
        case ReadAbandonedNs: letter = "X", why = "too many k-mers in a row needed N filling"; break;
        default: break;
    }
    TraceText t;
    t << Label(letter) << startingRead << " abandoned: " << why;
    TraceClumpAdd(t.Text());
}

// The read is traced at any level that reaches here, the trimmed count only from the detailed
// level up.
void PassEnded(const HealSettings& settings, const Sequence& healedRead, int32_t charsTrimmed) {
    TraceRead(settings, Label("result"), healedRead);
    if (settings.traceLevel >= traceDetailed) {
        TraceText t;
        t << "trimmed " << charsTrimmed;
        TraceClumpAdd(t.Text());
    }
}

void RepairStarted() { WriteLargeTraceClump(); }

void RepairCandidates(const HealSettings& settings, int32_t m, const VariantSet& set, int32_t maxPossible,
                      int32_t merCount, int32_t readMerCount) {
    TraceVariants(settings.merSize, m, set, maxPossible, merCount, readMerCount);
}

// Passes on the k-mer size alone from the settings, with the reason and the winner left for
// TraceDecision to lay out.
void RepairDecision(const HealSettings& settings, int32_t m, std::string_view reason, const merProperties& winner,
                    int32_t repairsLeft, CheckResult checkReason) {
    TraceDecision(settings.merSize, m, reason, winner, repairsLeft, checkReason);
}

void RepeatedForwardPass() { TraceClumpAdd("pass forward again: the reverse pass changed the read and left errors"); }

// One line with the driver's verdict on the read. A value outside the list would show as "?". The
// switch has no default, so compilers that check enum switches can warn when a new outcome lacks a
// name.
void Outcome(ReadOutcome outcome) {
    std::string_view name = "?";
    switch (outcome) {
        case ReadOutcome::OK: name = "sound"; break;
        case ReadOutcome::tooDeep: name = "too deep, left alone"; break;
        case ReadOutcome::lowComplexity: name = "low complexity, left alone"; break;
        case ReadOutcome::unbalanced: name = "strand-unbalanced, left alone"; break;
        case ReadOutcome::checkedOK: name = "suspect but sound"; break;
        case ReadOutcome::notHealedAtAll: name = "not healed"; break;
        case ReadOutcome::healed: name = "healed"; break;
        case ReadOutcome::RCHealed: name = "healed by the reverse pass"; break;
        case ReadOutcome::fwdHealed: name = "healed by the second forward pass"; break;
        case ReadOutcome::notHealedFully: name = "changed but not healed fully"; break;
        case ReadOutcome::singleton: name = "singleton: every k-mer has depth zero"; break;
    }
    TraceText t;
    t << "outcome " << name;
    TraceClumpAdd(t.Text());
}

// Has to be the last trace call for a read: it adds the time line and then ends the read's trace,
// so a line added later would no longer belong to this read.
void ReadHealed(float seconds, bool slow) {
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", static_cast<double>(seconds));
    TraceText t;
    t << "time " << time << "s" << (slow ? " SLOW" : "");
    TraceClumpAdd(t.Text());
    EndReadTrace();
}

}  // namespace Norvane::Program::TracePoints
