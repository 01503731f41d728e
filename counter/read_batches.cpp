#include "counter/read_batches.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/errors.h"

namespace NorvaneCount {

void ReadBatch::Append(const uint8_t* p, size_t n) {
    if (length + n > bases.size()) bases.resize(std::max(bases.size() * 2, length + n + 4096));
    std::memcpy(bases.data() + length, p, n);
    length += n;
}

FastxBatcher::FastxBatcher(CommonCode::TextReader& reader) : reader_(reader), buf_(1 << 22) {
    int first = reader_.Peek();
    if (first < 0) {
        empty_ = true;
    } else if (first == '@') {
        fastq_ = true;
    } else if (first != '>') {
        throw CommonCode::UserError(reader_.Name() + ": not a FASTQ or FASTA file (it must start with @ or >)");
    }
}

void FastxBatcher::Malformed(const char* what) const {
    throw CommonCode::UserError(reader_.Name() + " line " + std::to_string(lineNumber_) + ": " + what);
}

// The line stays valid until the next call; its LF and a CR before it are cut off.
bool FastxBatcher::NextLine(const uint8_t*& line, size_t& length) {
    for (;;) {
        const void* lf = pos_ < end_ ? std::memchr(buf_.data() + pos_, '\n', end_ - pos_) : nullptr;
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
        if (pos_ > 0) {
            std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
        size_t got = reader_.Read(buf_.data() + end_, buf_.size() - end_);
        if (got < buf_.size() - end_) eof_ = true;
        end_ += got;
    }
}

bool FastxBatcher::Next(ReadBatch& batch, size_t targetBytes) {
    batch.Clear();
    if (empty_) return false;
    return fastq_ ? NextFastq(batch, targetBytes) : NextFasta(batch, targetBytes);
}

bool FastxBatcher::NextFastq(ReadBatch& batch, size_t targetBytes) {
    static const uint8_t lf = '\n';
    const uint8_t* line;
    size_t length;
    while (batch.length < targetBytes) {
        if (!NextLine(line, length)) break;
        if (length == 0) continue;  // blank lines between records, as at the end of many files
        if (line[0] != '@') Malformed("FASTQ record expected (a header line starting with @)");
        const size_t before = batch.length;
        bool whole = NextLine(line, length);
        if (whole) {
            batch.Append(line, length);
            batch.Append(&lf, 1);
            whole = NextLine(line, length);
            if (whole && (length == 0 || line[0] != '+')) Malformed("FASTQ record has no + line after its bases");
            whole = whole && NextLine(line, length);
        }
        if (!whole) {
            // A file cut off inside its last record: what is whole is still counted.
            batch.length = before;
            std::printf("warning: %s line %lld: the last FASTQ record is cut short and is not counted\n",
                        reader_.Name().c_str(), static_cast<long long>(lineNumber_));
            break;
        }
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
            if (inRecord_) {
                batch.Append(&lf, 1);
                batch.reads++;
            }
            inRecord_ = true;
            if (batch.length >= targetBytes) return true;
        } else if (length > 0) {
            if (!inRecord_) Malformed("FASTA record expected (a header line starting with >)");
            batch.Append(line, length);
        }
    }
    if (inRecord_) {
        batch.Append(&lf, 1);
        batch.reads++;
        inRecord_ = false;
    }
    return batch.reads > 0;
}

}  // namespace NorvaneCount
