/*
 * Cuts four-line FASTQ records out of raw bytes, or says why none can be cut. FrameRecord works on
 * a buffer and keeps nothing between calls, so a record only partly there is framed again from its
 * header once more bytes have come; CheckLines applies the rules to lines already split.
 * RecordStream owns a buffer, refills it when FrameRecord answers NeedMore, and throws faults as a
 * UserError, mostly worded by Describe. Both framing functions share one quality scan, which on
 * x86-64 picks AVX2 or SSE2 at run time.
 */
#include "common/fastq_framing.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/errors.h"

namespace CommonCode::FastqFraming {

namespace {

inline bool IsLineEnd(uint8_t c) { return c == '\n' || c == '\r'; }

inline int64_t FirstLine(int64_t record) { return 4 * (record - 1) + 1; }

// The first byte of [p, end) below '!' (an LF, a CR or a quality character no file may
// hold), nullptr when there is none: on a quality line this one scan replaces the search for
// its LF. 64 bytes a round with AVX2 where the processor has it, else 16 with SSE2 (every
// x86-64), so that the check costs about what the search for the LF cost alone.
inline const uint8_t* FirstBelowQualitiesScalar(const uint8_t* p, const uint8_t* end) {
    for (; p < end; p++)
        if (*p < lowestQualityCharacter) return p;
    return nullptr;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// min(v, '!' - 1) == v exactly where v < '!', unsigned.
const uint8_t* FirstBelowQualitiesSse2(const uint8_t* p, const uint8_t* end) {
    const __m128i highestBelow = _mm_set1_epi8(static_cast<char>(lowestQualityCharacter - 1));
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bit i of the mask stands for byte i, so the lowest set bit is the first such byte: a
        // mask of binary 1001000 gives p + 3.
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, highestBelow), v)));
        if (found != 0) return p + __builtin_ctz(found);
    }
    // Fewer than 16 bytes are left here, and another full load would read past end.
    return FirstBelowQualitiesScalar(p, end);
}

__attribute__((target("avx2"))) const uint8_t* FirstBelowQualitiesAvx2(const uint8_t* p, const uint8_t* end) {
    const __m256i highestBelow = _mm256_set1_epi8(static_cast<char>(lowestQualityCharacter - 1));
    const auto below = [&highestBelow](const uint8_t* at) __attribute__((target("avx2"))) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, highestBelow), v)));
    };
    for (; end - p >= 64; p += 64) {
        // The second half's bits go above the first's, so the lowest set bit is still the first of
        // the 64 bytes. The widening has to come before the shift, since shifting a 32-bit value
        // by 32 is undefined.
        const uint64_t found = below(p) | uint64_t{below(p + 32)} << 32;
        if (found != 0) return p + __builtin_ctzll(found);
    }
    if (end - p >= 32) {
        if (const uint32_t found = below(p); found != 0) return p + __builtin_ctz(found);
        p += 32;
    }
    return FirstBelowQualitiesSse2(p, end);
}

// Asked once at startup, not for each quality line. Where it is false the AVX2 function must not
// be called, as the processor lacks its instructions.
const bool haveAvx2 = __builtin_cpu_supports("avx2");

inline const uint8_t* FirstBelowQualities(const uint8_t* p, const uint8_t* end) {
    return haveAvx2 ? FirstBelowQualitiesAvx2(p, end) : FirstBelowQualitiesSse2(p, end);
}
#else
inline const uint8_t* FirstBelowQualities(const uint8_t* p, const uint8_t* end) {
    return FirstBelowQualitiesScalar(p, end);
}
#endif

}  // namespace

// Goes line by line, with p at the start of the current line and lf at its LF; at may equal length
// but not exceed it. A record with both a wrong quality length and a low character comes back as
// QualLength, because the lengths are compared first.
Frame FrameRecord(const uint8_t* data, size_t length, size_t at, bool atEnd, Fields& f, bool checkQuals) {
    const uint8_t* end = data + length;
    const uint8_t* p = data + at;
    f.lines = 0;
    if (p == end) return atEnd ? Frame::End : Frame::NeedMore;
    if (*p != '@') {
        if (!IsLineEnd(*p)) return Frame::NoHeader;
        // Blank lines: harmless only when nothing but blank lines follows.
        while (p < end && IsLineEnd(*p)) p++;
        // Text after blank lines is a fault whether or not more input follows, while blank lines
        // that run to the end of unfinished data decide nothing yet.
        if (p < end) return Frame::BlankLine;
        return atEnd ? Frame::End : Frame::NeedMore;
    }
    const uint8_t* low = nullptr;  // the first quality character below '!'
    for (int line = 0; line < 4; line++) {
        // Only the first byte is needed, so a missing + is found before the line's LF is in the
        // data.
        if (line == 2 && p < end && *p != '+') {
            f.lines = 3;
            return Frame::NoPlus;
        }
        const uint8_t* lf;
        if (line == 3 && checkQuals) {
            // One pass finds the line's end and any quality character below '!' before it.
            lf = FirstBelowQualities(p, end);
            if (lf != nullptr && *lf != '\n') {
                if (*lf == '\r' && lf + 1 < end && lf[1] == '\n') {
                    lf++;  // CR LF
                } else if (*lf == '\r' && lf + 1 == end) {
                    lf = nullptr;  // a CR that ends the data: an LF may follow, or the end
                } else {
                    // Remembered rather than returned, since the whole line is needed to compare
                    // lengths first. A CR in the middle of the line lands here too. The search for
                    // the LF goes on from this byte.
                    low = lf;
                    lf = static_cast<const uint8_t*>(std::memchr(low, '\n', static_cast<size_t>(end - low)));
                }
            }
        } else {
            lf = p < end ? static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p))) : nullptr;
        }
        const uint8_t* stop = lf;
        if (lf == nullptr) {
            if (!atEnd) return Frame::NeedMore;
            // At the end of the input the end of the data also ends a quality line with content.
            if (line < 3 || p == end) {
                f.lines = line + (p < end ? 1 : 0);
                return HasLoneCR(data + at, length - at) ? Frame::CRAlone : Frame::Truncated;
            }
            stop = end;
        }
        const uint8_t* content = stop;
        // At most one CR is dropped, and content > p keeps an empty line from looking at the byte
        // before it.
        if (content > p && content[-1] == '\r') content--;
        f.idx[line] = static_cast<size_t>(p - data);
        f.len[line] = static_cast<size_t>(content - p);
        p = lf != nullptr ? lf + 1 : end;
    }
    f.lines = 4;
    f.next = static_cast<size_t>(p - data);
    if (f.len[3] != f.len[1]) return Frame::QualLength;
    if (low != nullptr) {
        f.lowColumn = static_cast<size_t>(low - (data + f.idx[3])) + 1;
        f.lowByte = *low;
        return Frame::LowQuality;
    }
    return Frame::Record;
}

// The lengths are set before any return, so they can be reported with every fault. idx, next and,
// unless a low character is found, lowColumn and lowByte are left as they were.
Frame CheckLines(const std::string* lines, int count, Fields& fields) {
    fields.lines = count;
    fields.len[1] = count > 1 ? lines[1].size() : 0;
    fields.len[3] = count > 3 ? lines[3].size() : 0;
    if (count == 0) return Frame::End;
    // Unlike FrameRecord, this does not look whether text follows, so a caller has to tell blank
    // lines at the end of the input apart itself.
    if (lines[0].empty()) return Frame::BlankLine;
    if (lines[0][0] != '@') return Frame::NoHeader;
    if (count >= 3 && (lines[2].empty() || lines[2][0] != '+')) return Frame::NoPlus;
    if (count < 4) {
        for (int i = 0; i < count; i++)
            if (HasLoneCR(reinterpret_cast<const uint8_t*>(lines[i].data()), lines[i].size())) return Frame::CRAlone;
        return Frame::Truncated;
    }
    if (lines[3].size() != lines[1].size()) return Frame::QualLength;
    const uint8_t* q = reinterpret_cast<const uint8_t*>(lines[3].data());
    const uint8_t* low = FirstBelowQualities(q, q + lines[3].size());
    if (low != nullptr) {
        fields.lowColumn = static_cast<size_t>(low - q) + 1;
        fields.lowByte = *low;
        return Frame::LowQuality;
    }
    return Frame::Record;
}

bool HasLoneCR(const uint8_t* data, size_t length) {
    const uint8_t* end = data + length;
    for (const uint8_t* p = data; p < end; p++) {
        p = static_cast<const uint8_t*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        if (p == nullptr) return false;
        // In a run of CRs only the last can count: in "A\r\rC" the first is followed by a CR and
        // is passed over, the second by C and gives true. A CR that is the last byte does not
        // count, since its successor is unknown.
        if (p + 1 < end && !IsLineEnd(p[1])) return true;
    }
    return false;
}

bool HoldsOnlyCRLineEnds(const uint8_t* data, size_t length) {
    return length >= crLineEndsEvidenceBytes && std::memchr(data, '\n', length) == nullptr && HasLoneCR(data, length);
}

std::string CRAloneMessage(const std::string& fileName) {
    return fileName + ": its lines end in CR alone (old Mac line ends); convert them to LF first, e.g. with tr '\\r' '\\n'";
}

std::string Describe(Frame f, const std::string& fileName, int64_t record, const Fields& fields, int64_t limit) {
    const std::string n = std::to_string(record);
    const std::string line = std::to_string(FirstLine(record));
    switch (f) {
        case Frame::NoHeader:
            return fileName + ": FASTQ record " + n + " (line " + line + ") does not start with @";
        case Frame::BlankLine:
            return fileName + ": blank line where FASTQ record " + n + " (line " + line + ") should start with @";
        case Frame::NoPlus:
            return fileName + ": FASTQ record " + n + " (line " + line + ") has no + line after its bases (line " +
                   std::to_string(FirstLine(record) + 2) + ")";
        case Frame::QualLength:
            return fileName + ": FASTQ record " + n + " (line " + line + ") has " + std::to_string(fields.len[3]) +
                   " quality characters for " + std::to_string(fields.len[1]) + " bases";
        case Frame::CRAlone:
            return CRAloneMessage(fileName);
        case Frame::Truncated:
            return fileName + ": cut inside FASTQ record " + n + " (line " + line + ", " + std::to_string(fields.lines) +
                   " of 4 lines; a truncated FASTQ file)";
        case Frame::LowQuality:
            return fileName + ": FASTQ record " + n + " (line " + line + ") has a quality character below '!' (byte " +
                   std::to_string(fields.lowByte) + " at column " + std::to_string(fields.lowColumn) + " of line " +
                   std::to_string(FirstLine(record) + 3) + ")";
        case Frame::NeedMore:
            return fileName + ": FASTQ record " + n + " (line " + line + ") is longer than the " +
                   std::to_string(limit) + "-character limit of a FASTQ record";
        default:
            return fileName + ": FASTQ record " + n + " (line " + line + ") is malformed";
    }
}

// The limit is raised to at least 2 before the cast, so that a negative one cannot become a huge
// size_t. Members are initialised in the order the class declares them, and size_ and buf_ each
// use the one before.
RecordStream::RecordStream(TextReader& reader, int32_t recordLimit)
    : reader_(reader),
      limit_(static_cast<size_t>(std::max(recordLimit, 2))),
      size_(std::min<size_t>(limit_, 4u << 20)),
      buf_(ByteBuffer::Starting(size_)) {}

// The bytes not yet handed out are [pos_, end_) of buf_. Each round frames at pos_ and either
// returns, throws or reads more and tries again.
bool RecordStream::Next(Fields& f) {
    if (done_) return false;
    for (;;) {
        Frame r = FrameRecord(buf_.data(), end_, pos_, eof_, f);
        if (r == Frame::Record) {
            // As a read-ahead block holds it: a last line without LF needs the end seen too.
            size_t need = f.next - pos_ + (buf_[f.next - 1] != '\n' ? 1 : 0);
            // With a limit of 64, a record of 64 bytes passes if it ends in LF and counts as 65 if
            // it does not.
            if (need > limit_) throw UserError(Describe(Frame::NeedMore, reader_.Name(), records_ + 1, f, static_cast<int64_t>(limit_)));
            pos_ = f.next;
            records_++;
            return true;
        }
        if (r == Frame::NeedMore) {
            if (end_ - pos_ >= limit_) {
                // No record fits: as long a line as a whole record, or lines ending in CR alone.
                if (HasLoneCR(buf_.data() + pos_, end_ - pos_)) throw UserError(CRAloneMessage(reader_.Name()));
                throw UserError(Describe(Frame::NeedMore, reader_.Name(), records_ + 1, f, static_cast<int64_t>(limit_)));
            }
            if (pos_ > 0) {
                // Moves the begun record to the front to free room behind it, which is why
                // positions from an earlier call no longer hold.
                std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
                end_ -= pos_;
                pos_ = 0;
            }
            if (end_ == buf_.size() && buf_.size() >= size_) {
                // A record longer than the buffer: it grows to hold it (lines ending in CR alone,
                // which look like one long line, are told apart first).
                if (HoldsOnlyCRLineEnds(buf_.data(), end_)) throw UserError(CRAloneMessage(reader_.Name()));
                // A full buffer of 4 MiB aims for 8, then 16, and so on up to the limit.
                size_ = std::min(limit_, 2 * buf_.size());
            }
            buf_.GrowToward(size_, end_);
            size_t wanted = buf_.size() - end_;
            size_t got = reader_.Read(buf_.data() + end_, wanted);
            end_ += got;
            // A short read is taken as the end of the input. Input that ends just where the buffer
            // fills shows its end only at the next read, which brings 0 bytes.
            if (got < wanted) eof_ = true;
            continue;
        }
        // Set before the throws below, so that a call after one of them returns false instead of
        // framing the same bytes again.
        done_ = true;
        if ((r == Frame::End || r == Frame::Truncated) && end_ - pos_ >= limit_)
            throw UserError(Describe(Frame::NeedMore, reader_.Name(), records_ + 1, f, static_cast<int64_t>(limit_)));
        if (r == Frame::End) return false;
        throw UserError(Describe(r, reader_.Name(), records_ + 1, f));
    }
}

}  // namespace CommonCode::FastqFraming
