/*
 * Cuts sequence text into batches of newline-ended reads, choosing the path once, in the
 * constructor, from the format found. FASTQ records come ready framed from a record stream, while
 * FASTA goes through a line buffer kept here, whose lines are joined until the next header or the
 * end of the file closes the read. Position, end-of-file state and the open-record flag live on
 * between calls to Next, so one batch takes up where the last one stopped.
 */
#include "counter/read_batches.h"

#include <cstring>
#include <string>

#include "common/errors.h"
#include "common/read_formats.h"

namespace NorvaneCount {

void ReadBatch::Append(const uint8_t* p, size_t n) {
    if (n == 0) return;  // an empty read into a batch not yet allocated
    // Growth at least doubles, which keeps many short appends cheap; 100 bytes into an unallocated
    // batch give 4196. Clear leaves the storage in place, so a reused batch soon stops allocating.
    if (length + n > bases.size()) bases.resize(std::max(bases.size() * 2, length + n + 4096));
    std::memcpy(bases.data() + length, p, n);
    length += n;
}

FastxBatcher::FastxBatcher(CommonCode::TextReader& reader) : reader_(reader) {
    namespace MS = CommonCode::MerStrings;
    const int32_t format = MS::FormatShownBy(reader_);
    if (format == -1) {
        empty_ = true;
    } else if (format == MS::fastqFormat) {
        fastq_ = true;
        fastqRecords_ = std::make_unique<CommonCode::FastqFraming::RecordStream>(reader_);
    } else if (format == MS::fastaFormat) {
        // Must not start empty: NextLine grows the buffer by doubling, and twice zero is still
        // zero.
        buf_.resize(1 << 22);
    } else {
        throw CommonCode::UserError(MS::NeitherFormatMessage(reader_.Name()));
    }
}

void FastxBatcher::Malformed(const char* what) const {
    throw CommonCode::UserError(reader_.Name() + " line " + std::to_string(lineNumber_) + ": " + what);
}

// The line stays valid until the next call; its LF and a CR before it are cut off.
bool FastxBatcher::NextLine(const uint8_t*& line, size_t& length) {
    for (;;) {
        const void* lf = pos_ < end_ ? std::memchr(buf_.data() + pos_, '\n', end_ - pos_) : nullptr;
        // At the end of the input, leftover bytes without an LF still count as a line.
        if (lf != nullptr || (eof_ && pos_ < end_)) {
            size_t stop = lf != nullptr ? static_cast<const uint8_t*>(lf) - buf_.data() : end_;
            line = buf_.data() + pos_;
            length = stop - pos_;
            pos_ = lf != nullptr ? stop + 1 : stop;
            if (length > 0 && line[length - 1] == '\r') length--;
            lineNumber_++;
            return true;
        }
        if (eof_) return false;
        // Moves the unfinished line to the front to make room for reading. This is what
        // invalidates the line handed out before.
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        if (end_ == buf_.size()) {
            // A line as long as the buffer: a long sequence line, or lines ending in CR alone.
            if (CommonCode::FastqFraming::HasLoneCR(buf_.data() + pos_, end_ - pos_))
                throw CommonCode::UserError(CommonCode::FastqFraming::CRAloneMessage(reader_.Name()));
            buf_.resize(buf_.size() * 2);
        }
        size_t got = reader_.Read(buf_.data() + end_, buf_.size() - end_);
        // A read shorter than asked for is taken as the end of the input.
        if (got < buf_.size() - end_) eof_ = true;
        end_ += got;
    }
}

bool FastxBatcher::Next(ReadBatch& batch, size_t targetBytes) {
    batch.Clear();
    // For an empty file neither the record stream nor the line buffer was set up, so neither path
    // may run.
    if (empty_) return false;
    return fastq_ ? NextFastq(batch, targetBytes) : NextFasta(batch, targetBytes);
}

bool FastxBatcher::NextFastq(ReadBatch& batch, size_t targetBytes) {
    static const uint8_t lf = '\n';
    CommonCode::FastqFraming::Fields f;
    // The target is checked between records, so a batch passes it by less than one read and its
    // newline.
    while (batch.length < targetBytes && fastqRecords_->Next(f)) {
        batch.Append(fastqRecords_->Data() + f.idx[1], f.len[1]);
        batch.Append(&lf, 1);
        batch.reads++;
    }
    return batch.reads > 0;
}

bool FastxBatcher::NextFasta(ReadBatch& batch, size_t targetBytes) {
    static const uint8_t lf = '\n';
    const uint8_t* line;
    size_t length;
    while (NextLine(line, length)) {
        if (length > 0 && line[0] == '>') {
            // NextLine has cut a final CR, so one found here lies inside the line. In a file with
            // CR line ends the header would otherwise swallow the bases after it.
            if (std::memchr(line, '\r', length) != nullptr)
                throw CommonCode::UserError(CommonCode::FastqFraming::CRAloneMessage(reader_.Name()));
            if (inRecord_) {
                batch.Append(&lf, 1);
                batch.reads++;
            }
            inRecord_ = true;
            // The new header is already consumed, so inRecord_ stays true for the next call. With
            // target 1, ">a\n>b\nAC\n" gives "\n" on the first call and "AC\n" on the second.
            if (batch.length >= targetBytes) return true;
        } else if (length > 0) {
            if (!inRecord_) Malformed("FASTA record expected (a header line starting with >)");
            batch.Append(line, length);
        }
    }
    // No header follows the last record, so the end of the file closes it. Clearing the flag makes
    // the next call return false instead of adding an empty read.
    if (inRecord_) {
        batch.Append(&lf, 1);
        batch.reads++;
        inRecord_ = false;
    }
    return batch.reads > 0;
}

}  // namespace NorvaneCount
