/*
 * Cuts FASTQ records out of two alternating blocks and passes FASTA input on to
 * MerStrings::ReadReads. FillBuffer and FrameBlock load a block and find where its last whole
 * record ends. ReadReads uses up the current block, collects the pending fill, starts the next one
 * into the block just used up and swaps the two indexes. The fill works on values passed to it and
 * returns a FillResult, which CollectFill stores on the calling thread. A failure is kept in fault
 * and ends the input for good.
 */
#include "common/buffered_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/errors.h"
#include "common/read_formats.h"

namespace CommonCode {

namespace {

inline const uint8_t* FindLF(const uint8_t* from, const uint8_t* end) {
    return static_cast<const uint8_t*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
}

// Length is set even for an empty field, so nothing of an earlier record stays in a reused target.
// Example: 150 characters for a Capacity of 100 resize it to 200.
inline void Store(Sequence& target, const uint8_t* block, size_t idx, size_t n) {
    // Headroom so that a batch of similar reads settles without further allocation. A field
    // is shorter than a block, so it fits an int32.
    int32_t len = static_cast<int32_t>(n);
    if (target.Capacity < len) target.Resize(len + 50);
    if (len > 0) std::memcpy(target.Bases.data(), block + idx, n);
    target.Length = len;
}

void CheckArrays(int32_t readsWanted, const std::vector<Sequence>& readHeaders, const std::vector<Sequence>& readSeqs,
                 const std::vector<Sequence>* qualHeaders, const std::vector<Sequence>& quals) {
    size_t n = static_cast<size_t>(readsWanted);
    if (readHeaders.size() < n || readSeqs.size() < n || (qualHeaders != nullptr && (qualHeaders->size() < n || quals.size() < n)))
        throw std::logic_error("BufferedReader::ReadReads: buffer arrays smaller than readsWanted");
}

}  // namespace

BufferedReader::BufferedReader(MerStrings::ReadFormat fileFormat, TextReader* readsFile, TextReader* qualsFile,
                               int32_t blockSize, bool readAhead, int32_t recordLimit)
    : fileFormat(fileFormat),
      readsFile(readsFile),
      qualsFile(qualsFile),
      blockSize(std::min(blockSize, recordLimit)),
      readAhead(readAhead),
      recordLimit(recordLimit) {
    if (readsFile == nullptr) throw std::logic_error("BufferedReader: no reads file");
    if (this->blockSize < 2) throw std::logic_error("BufferedReader: block size too small");
    if (fileFormat != MerStrings::fastqFormat) return;
    buffers[0] = ByteBuffer(static_cast<size_t>(blockSize));
    buffers[1] = ByteBuffer(static_cast<size_t>(blockSize));
    // Block 0 starts as the current one with endOfLastRead -1, so the first ReadReads finds it
    // used up and collects this fill of block 1.
    StartFill(1, 0);
}

BufferedReader::~BufferedReader() {
    // wait() would run a deferred fill, reading a block nobody wants; only a background fill,
    // which still writes into a buffer, is waited for.
    if (readAhead && iarFillBuffer.valid()) iarFillBuffer.wait();
}

BufferedReader::FillResult BufferedReader::FillBuffer(TextReader* reads, uint8_t* currentBuffer,
                                                      const uint8_t* previousBuffer, int32_t leftoverIdx,
                                                      int32_t previousLength, int32_t blockSize) {
    // The unfinished record at the end of the previous block starts this one.
    int32_t copied = 0;
    if (leftoverIdx > 0 && leftoverIdx < previousLength) {
        // Example: if the previous block holds 1000 characters and its last whole record ends at
        // 940, 60 are copied and a block of 1000 has room for 940 new ones.
        copied = previousLength - leftoverIdx;
        std::memcpy(currentBuffer, previousBuffer + leftoverIdx, static_cast<size_t>(copied));
    }
    size_t wanted = static_cast<size_t>(blockSize - copied);
    size_t n = reads->Read(currentBuffer + copied, wanted);
    // A short read is taken as the end of the file. A file that ends exactly with the block is
    // therefore recognized as ended only by the next fill, which reads 0 characters.
    return FrameBlock(currentBuffer, copied + static_cast<int32_t>(n), n < wanted);
}

// Example: records ending at 40 and 85 with half a record behind them give endOfLastRead 85, while
// stop and stopAt describe the half.
BufferedReader::FillResult BufferedReader::FrameBlock(const uint8_t* block, int32_t length, bool eof) {
    FillResult r{-1, length, eof, FastqFraming::Frame::NeedMore, {}};
    size_t at = 0;
    for (;;) {
        r.stop = FastqFraming::FrameRecord(block, static_cast<size_t>(r.dataLength), at, r.eof, r.stopAt);
        if (r.stop != FastqFraming::Frame::Record) break;
        at = r.stopAt.next;
        r.endOfLastRead = static_cast<int32_t>(at);
    }
    return r;
}

// Runs on the calling thread. The bytes keep their positions, so blockOffset stays valid. The
// doubling is done in 64 bits, so it cannot overflow before the limit applies: 120 under a limit
// of 500 goes to 240, 480, 500.
BufferedReader::FillResult BufferedReader::GrowAndFill(int32_t filled, int32_t length) {
    blockSize = static_cast<int32_t>(std::min<int64_t>(int64_t{blockSize} * 2, recordLimit));
    ByteBuffer grown(static_cast<size_t>(blockSize));
    std::memcpy(grown.data(), buffers[filled].data(), static_cast<size_t>(length));
    buffers[filled] = std::move(grown);
    // Every record of the other block was delivered; the next fill copies the rest of this one
    // into it, so it must be as large.
    buffers[1 - filled] = ByteBuffer(static_cast<size_t>(blockSize));
    const size_t wanted = static_cast<size_t>(blockSize - length);
    const size_t n = readsFile->Read(buffers[filled].data() + length, wanted);
    return FrameBlock(buffers[filled].data(), length + static_cast<int32_t>(n), n < wanted);
}

// The task gets bare pointers into both blocks, so neither block may be replaced, nor readsFile
// read elsewhere, until CollectFill. The consumer may read the other block meanwhile, as the fill
// only reads it too. Its dataLength must already be set.
void BufferedReader::StartFill(int32_t bufferIdx, int32_t fromIdx) {
    int32_t other = 1 - bufferIdx;
    uint8_t* target = buffers[bufferIdx].data();
    const uint8_t* previous = buffers[other].data();
    int32_t previousLength = dataLength[other];
    blockOffset[bufferIdx] = blockOffset[other] + fromIdx;  // fromIdx is 0 only for the first fill
    fillingIdx = bufferIdx;
    iarFillBuffer = std::async(readAhead ? std::launch::async : std::launch::deferred, FillBuffer, readsFile, target,
                               previous, fromIdx, previousLength, blockSize);
}

void BufferedReader::CollectFill() {
    FillResult r = iarFillBuffer.get();  // rethrows a read failure of the fill
    int32_t filled = fillingIdx;
    fillingIdx = -1;
    // A full block without one complete record: the record at its start does not fit, and
    // the blocks grow until it does (no fill is in flight, so both are free to).
    while (!r.eof && r.endOfLastRead < 0 && r.stop == FastqFraming::Frame::NeedMore) {
        const uint8_t* block = buffers[filled].data();
        // Tested before growing, since a file with such line ends could otherwise double the
        // blocks up to the limit and be reported as one long record.
        if (FastqFraming::HoldsOnlyCRLineEnds(block, static_cast<size_t>(r.dataLength)))
            throw UserError(FastqFraming::CRAloneMessage(readsFile->Name()));
        if (blockSize >= recordLimit)
            throw UserError(readsFile->Name() + ": FASTQ record " + std::to_string(recordsDelivered + 1) + " (line " +
                            std::to_string(4 * recordsDelivered + 1) + ", byte offset " +
                            std::to_string(blockOffset[filled]) + ") is longer than the " +
                            std::to_string(recordLimit) + "-character limit of a FASTQ record");
        r = GrowAndFill(filled, r.dataLength);
    }
    endOfLastRead[filled] = r.endOfLastRead;
    dataLength[filled] = r.dataLength;
    stop[filled] = r.stop;
    stopAt[filled] = r.stopAt;
    atEndOfFile = r.eof;
}

void BufferedReader::HandleStop() {
    FastqFraming::Frame f = stop[currentBufferIdx];
    if (FastqFraming::IsFault(f))
        throw UserError(FastqFraming::Describe(f, readsFile->Name(), recordsDelivered + 1, stopAt[currentBufferIdx]));
}

int32_t BufferedReader::ReadReads(int32_t readsWanted, std::vector<Sequence>& readHeaders,
                                  std::vector<Sequence>& readSeqs, std::vector<Sequence>* qualHeaders,
                                  std::vector<Sequence>& quals) {
    if (fault) std::rethrow_exception(fault);
    if (readsWanted <= 0) return 0;
    CheckArrays(readsWanted, readHeaders, readSeqs, qualHeaders, quals);
    try {
        if (fileFormat != MerStrings::fastqFormat) return ReadFastaReads(readsWanted, readHeaders, readSeqs, qualHeaders, quals);

        int32_t i = 0;
        FastqFraming::Fields f{};
        while (i < readsWanted) {
            // A loop, since a collected block can hold no record at all, as for an empty file; the
            // next pass then raises its fault or returns the count so far.
            while (nextReadIdx >= endOfLastRead[currentBufferIdx]) {
                HandleStop();
                if (atEndOfFile) return i;
                CollectFill();
                // The used-up current block becomes the target and the block just collected
                // supplies the leftover, so this comes before the swap. No fill starts after the
                // end of the file or a fault, and none is missed, because HandleStop or the
                // atEndOfFile test leaves the loop first.
                if (!atEndOfFile && !FastqFraming::IsFault(stop[previousBufferIdx])) StartFill(currentBufferIdx, endOfLastRead[previousBufferIdx]);
                std::swap(currentBufferIdx, previousBufferIdx);
                nextReadIdx = 0;
            }
            const uint8_t* block = buffers[currentBufferIdx].data();
            // The fill framed (and checked) this record already; framing it again finds its fields.
            FastqFraming::FrameRecord(block, static_cast<size_t>(endOfLastRead[currentBufferIdx]),
                                      static_cast<size_t>(nextReadIdx), true, f, false);
            nextReadIdx = static_cast<int32_t>(f.next);
            Store(readHeaders[i], block, f.idx[0], f.len[0]);
            Store(readSeqs[i], block, f.idx[1], f.len[1]);
            if (qualHeaders != nullptr) {
                Store((*qualHeaders)[i], block, f.idx[2], f.len[2]);
                Store(quals[i], block, f.idx[3], f.len[3]);
            }
            recordsDelivered++;
            i++;
        }
        return i;
    } catch (...) {
        fault = std::current_exception();
        throw;
    }
}

int32_t BufferedReader::ReadFastaReads(int32_t readsWanted, std::vector<Sequence>& readHeaders,
                                       std::vector<Sequence>& readSeqs, std::vector<Sequence>* qualHeaders,
                                       std::vector<Sequence>& quals) {
    int32_t n = MerStrings::ReadReads(readsWanted, *readsFile, qualsFile, fileFormat, readHeaders, readSeqs,
                                      qualHeaders, quals);
    // Without qualHeaders the counts are not compared. recordsDelivered still excludes this batch,
    // so index 0 after one delivered record is record 2.
    if (qualsFile != nullptr && qualHeaders != nullptr) {
        for (int32_t i = 0; i < n; i++) {
            if (quals[i].Length != readSeqs[i].Length) {
                throw UserError(qualsFile->Name() + ": record " + std::to_string(recordsDelivered + i + 1) + " has " +
                                std::to_string(quals[i].Length) + " quality values for " +
                                std::to_string(readSeqs[i].Length) + " bases of " + readsFile->Name());
            }
        }
    }
    recordsDelivered += n;
    return n;
}

}  // namespace CommonCode
