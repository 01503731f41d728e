#pragma once
// Turns a FASTQ or FASTA file into batches of whole reads for the counting threads. A batch
// is the reads' bases one after another, each read ended by '\n', so a k-mer can never
// span two reads; headers and qualities are dropped, multi-line FASTA records are joined.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/fastq_framing.h"
#include "common/text_reader.h"

namespace NorvaneCount {

struct ReadBatch {
    std::vector<uint8_t> bases;  // bases[0 .. length) in use
    size_t length = 0;
    int64_t reads = 0;
    void Clear() {
        length = 0;
        reads = 0;
    }
    void Append(const uint8_t* p, size_t n);
};

class FastxBatcher {
public:
    // The first byte decides the format (MerStrings::FormatShownBy); an empty file holds no
    // reads. Anything else throws UserError naming the file.
    explicit FastxBatcher(CommonCode::TextReader& reader);
    // Clears the batch and fills it with whole reads until it holds at least targetBytes or
    // the file ends. False when the file held no further read. FASTQ is framed by the
    // rules the healer's readers share (FastqFraming); malformed records throw UserError
    // naming the file and the record or line, as do lines ending in CR alone.
    bool Next(ReadBatch& batch, size_t targetBytes);
    bool IsFastq() const { return fastq_; }

private:
    bool NextLine(const uint8_t*& line, size_t& length);
    [[noreturn]] void Malformed(const char* what) const;
    bool NextFastq(ReadBatch& batch, size_t targetBytes);
    bool NextFasta(ReadBatch& batch, size_t targetBytes);

    CommonCode::TextReader& reader_;
    std::unique_ptr<CommonCode::FastqFraming::RecordStream> fastqRecords_;
    bool fastq_ = false;
    bool empty_ = false;
    bool inRecord_ = false;  // FASTA: a header was read and its record is still open
    std::vector<uint8_t> buf_;  // FASTA lines
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    int64_t lineNumber_ = 0;
};

}  // namespace NorvaneCount
