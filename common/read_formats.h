#pragma once
// Read file formats: the format codes, detection of the FASTQ quality offset and of the line
// terminator, FASTA record reading (reads and separate quality files) and the canonical
// quality form (byte value = quality). Everything reads through TextReader, so gzip input
// works and a CR is never taken for a base or a quality.
//
// Absent strings (end of input, lines missing from a cut-short record) come back empty;
// the bool results say whether a record was there at all.
#include <cstdint>
#include <string>
#include <vector>

#include "common/sequence.h"
#include "common/text_reader.h"

namespace CommonCode::MerStrings {

// The format of read files; the values are fixed.
enum ReadFormat : int32_t { unknownFormat = 0, fastaFormat = 1, fastqFormat = 2 };

// The format a read file's first byte shows: '>' FASTA, '@' FASTQ, 0 for anything else, and
// -1 for firstByte -1, an empty file. The first byte decides: reading the whole first line
// would pull a file that is not reads at all (and so may hold no line end) into memory just
// to refuse it. The reader peeks at it, so a pipe loses nothing.
int32_t FormatShownBy(int firstByte);
inline int32_t FormatShownBy(TextReader& reads) { return FormatShownBy(reads.Peek()); }
// The one line for a read file whose first byte shows neither format.
std::string NeitherFormatMessage(const std::string& readsFN);
// The format reads shows; throws UserError naming the file when it is empty or shows neither.
ReadFormat DetectFormat(TextReader& reads);
// Throws UserError when reads starts with the other format's marker or anything else: a file
// read in the wrong format would be cut into garbage reads. An empty file simply holds none.
// source says where the run's format came from.
void CheckShownFormat(TextReader& reads, ReadFormat readsFormat, const std::string& source);

// The FASTQ quality offset: 33 at the first quality character below 64; 64 when characters
// above 'I' were seen and offsetEvidenceRecords records (or the whole file) hold none below
// 64; else 0, after a message on standard output. fullQualHeader is false once a quality
// header line of the examined records is the bare "+".
inline constexpr int64_t offsetEvidenceRecords = 10000;
int32_t ResolveFastqQualAmbiguity(const std::string& fastqReadsFN, bool& fullQualHeader);
// The same on a reader, which it reads from where it stands (a pipe: see TextReader::Remember).
int32_t ResolveFastqQualAmbiguity(TextReader& reads, bool& fullQualHeader);

// "\r\n" when the first line of the file ends in CR LF, else "\n".
std::string LFConvention(const std::string& readsFN);
std::string LFConvention(TextReader& reads);

// One FASTA record: its header line (with '>') and its sequence lines joined, with a space
// after each line when addSpace (quality files). False at end of input.
bool ReadFASTA(TextReader& reads, bool addSpace, std::string& readHeader, std::string& seq);

// One record of either format. FASTQ qualities come as in the file; FASTA qualities from
// qualsFile are converted to canonical form. False when no record is left (or for an
// unknown format); all outputs are then empty.
bool ReadRead(TextReader& readsFile, TextReader* qualsFile, ReadFormat readFormat, std::string& read,
              std::string& readHeader, std::string& qualHeader, std::string& quals);

// Up to readsWanted records into the caller's buffers (each array holds at least
// readsWanted Sequences). Quality headers and qualities are stored only when qualHeaders
// is given. Returns the number stored; fewer than readsWanted only at end of input.
int32_t ReadReads(int32_t readsWanted, TextReader& readsFile, TextReader* qualsFile, ReadFormat readsFormat,
                  std::vector<Sequence>& readHeaders, std::vector<Sequence>& readSeqs,
                  std::vector<Sequence>* qualHeaders, std::vector<Sequence>& quals);

// In place. FASTQ: subtracts qualBase from every byte. FASTA: the space-separated decimal
// values become one byte each; a value that is not a whole number 0..255 throws UserError
// naming fileName (when given) and the value.
void ConvertQualsToCanonicalForm(Sequence& quals, ReadFormat readsFormat, int32_t qualBase,
                                 const std::string& fileName = {});

}  // namespace CommonCode::MerStrings
