#pragma once
// Writing one healed read, and its qualities, in the layout of the input: FASTA (bases and
// decimal quality values 60 to a line, the qualities in their own file) or FASTQ (the four
// lines of a record, qualities encoded with qualBase). Lines end with the writer's terminator.
// Reads the run's readsFormat and qualBase. Takes no lock: callers serialise the writes to
// one output so that the lines of one record stay together.
//
// The buffers are left as they are (qualities stay canonical), so one healed read can be
// written to several outputs. A null writer is an output that is not wanted.
#include "common/sequence.h"
#include "common/text_buffer.h"
#include "common/text_writer.h"
#include "healer/settings.h"

namespace Norvane::Program {

inline constexpr int32_t fastaLineLength = 60;

// SaveHealedRead to healedReads, then SaveHealedQual to healedQuals. For FASTQ both are the
// same writer.
void SaveHealedReadAndQual(const HealSettings& settings, CommonCode::TextWriter* healedReads,
                           CommonCode::TextWriter* healedQuals, const CommonCode::Sequence& readHeader,
                           const CommonCode::Sequence& read, const CommonCode::Sequence& qualHeader,
                           const CommonCode::Sequence& quals);
// The same records laid out in memory, for handing to a writer later.
void FormatHealedReadAndQual(const HealSettings& settings, CommonCode::TextBuffer* healedReads,
                             CommonCode::TextBuffer* healedQuals, const CommonCode::Sequence& readHeader,
                             const CommonCode::Sequence& read, const CommonCode::Sequence& qualHeader,
                             const CommonCode::Sequence& quals);

// The header line (when readHeader is given, also an empty one), then the bases: FASTA in
// lines of 60 (an empty read writes no line), FASTQ as one line (an empty line for an
// empty read).
void SaveHealedRead(const HealSettings& settings, CommonCode::TextWriter* healedFile,
                    const CommonCode::Sequence* readHeader, const CommonCode::Sequence& healedRead);

// When the writer exists the quality record is always written, also for an empty read, so
// that every record stays framed. FASTA: the header line when not empty, then the values as
// decimal numbers each followed by a space, 60 to a line. FASTQ: the header line ("+" when
// none is given) and one line of the qualities plus qualBase, modulo 256, which is the exact
// inverse of the conversion to canonical form, so unchanged qualities come out as they came in.
void SaveHealedQual(const HealSettings& settings, CommonCode::TextWriter* healedQualFile,
                    const CommonCode::Sequence& qualHeader, const CommonCode::Sequence& healedQuals);

}  // namespace Norvane::Program
