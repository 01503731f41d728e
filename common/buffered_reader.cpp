#include "common/buffered_reader.h"

#include <cstdio>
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

inline void Store(Sequence& target, const uint8_t* block, int32_t idx, int32_t len) {
    // Headroom so that a batch of similar reads settles without further allocation.
    if (target.Capacity < len) target.Resize(len + 50);
    if (len > 0) std::memcpy(target.Bases.data(), block + idx, static_cast<size_t>(len));
    target.Length = len;
}

void CheckArrays(int32_t readsWanted, const std::vector<Sequence>& readHeaders, const std::vector<Sequence>& readSeqs,
                 const std::vector<Sequence>* qualHeaders, const std::vector<Sequence>& quals) {
    size_t n = static_cast<size_t>(readsWanted);
    if (readHeaders.size() < n || readSeqs.size() < n || (qualHeaders != nullptr && (qualHeaders->size() < n || quals.size() < n)))
        throw std::logic_error("BufferedReader::ReadReads: buffer arrays smaller than readsWanted");
}

}  // namespace

BufferedReader::BufferedReader(int32_t fileFormat, TextReader* readsFile, TextReader* qualsFile, int32_t blockSize)
    : fileFormat(fileFormat), readsFile(readsFile), qualsFile(qualsFile), blockSize(blockSize) {
    if (readsFile == nullptr) throw std::logic_error("BufferedReader: no reads file");
    if (blockSize < 2) throw std::logic_error("BufferedReader: block size too small");
    if (fileFormat != MerStrings::fastqFormat) return;
    buffers[0].resize(static_cast<size_t>(blockSize));
    buffers[1].resize(static_cast<size_t>(blockSize));
    StartFill(1, 0);
}

BufferedReader::~BufferedReader() {
    if (iarFillBuffer.valid()) iarFillBuffer.wait();
}

BufferedReader::FillResult BufferedReader::FillBuffer(TextReader* reads, uint8_t* currentBuffer,
                                                      const uint8_t* previousBuffer, int32_t leftoverIdx,
                                                      int32_t previousLength, int32_t blockSize) {
    // The unfinished record at the end of the previous block starts this one.
    int32_t copied = 0;
    if (leftoverIdx > 0 && leftoverIdx < previousLength) {
        copied = previousLength - leftoverIdx;
        std::memcpy(currentBuffer, previousBuffer + leftoverIdx, static_cast<size_t>(copied));
    }
    size_t wanted = static_cast<size_t>(blockSize - copied);
    size_t n = reads->Read(currentBuffer + copied, wanted);
    FillResult r{-1, copied + static_cast<int32_t>(n), n < wanted};
    int32_t bi = 0;
    while (bi < r.dataLength) bi = SkipOverNextRead(currentBuffer, r.dataLength, bi, r.eof, r.endOfLastRead);
    return r;
}

int32_t BufferedReader::SkipOverNextRead(const uint8_t* buffer, int32_t bufferLength, int32_t bi, bool atEof,
                                         int32_t& endOfLastRead) {
    const uint8_t* end = buffer + bufferLength;
    const uint8_t* p = buffer + bi;
    for (int line = 0; line < 4; line++) {
        const uint8_t* lf = FindLF(p, end);
        if (lf == nullptr) {
            // At the end of the file the end of the data also ends a non-empty quality line.
            if (line == 3 && atEof && p < end) {
                endOfLastRead = bufferLength;
            }
            return bufferLength;
        }
        p = lf + 1;
    }
    endOfLastRead = static_cast<int32_t>(p - buffer);
    return endOfLastRead;
}

int32_t BufferedReader::GetNextRead(const uint8_t* buffer, int32_t bufferLength, int32_t bi, RecordFields& f) {
    // Only called for records the fill found complete; still, nothing past the block's data
    // is looked at.
    const uint8_t* end = buffer + bufferLength;
    const uint8_t* p = buffer + bi;
    int32_t* idx[4] = {&f.readHeaderIdx, &f.readIdx, &f.qualHeaderIdx, &f.qualIdx};
    int32_t* len[4] = {&f.readHeaderLen, &f.readLen, &f.qualHeaderLen, &f.qualLen};
    for (int line = 0; line < 4; line++) {
        const uint8_t* lf = p < end ? FindLF(p, end) : nullptr;
        const uint8_t* stop = lf != nullptr ? lf : end;
        const uint8_t* content = stop;
        if (content > p && content[-1] == '\r') content--;
        *idx[line] = static_cast<int32_t>(p - buffer);
        *len[line] = static_cast<int32_t>(content - p);
        p = lf != nullptr ? lf + 1 : end;
    }
    return static_cast<int32_t>(p - buffer);
}

void BufferedReader::StartFill(int32_t bufferIdx, int32_t fromIdx) {
    int32_t other = 1 - bufferIdx;
    uint8_t* target = buffers[bufferIdx].data();
    const uint8_t* previous = buffers[other].data();
    int32_t previousLength = dataLength[other];
    blockOffset[bufferIdx] = blockOffset[other] + fromIdx;  // fromIdx is 0 only for the first fill
    fillingIdx = bufferIdx;
    iarFillBuffer = std::async(std::launch::async, FillBuffer, readsFile, target, previous, fromIdx, previousLength,
                               blockSize);
}

void BufferedReader::CollectFill() {
    FillResult r = iarFillBuffer.get();  // rethrows a read failure of the fill
    int32_t filled = fillingIdx;
    fillingIdx = -1;
    endOfLastRead[filled] = r.endOfLastRead;
    dataLength[filled] = r.dataLength;
    atEndOfFile = r.eof;
    if (!r.eof && r.endOfLastRead < 0) {
        // A full block without one complete record: the record at its start does not fit.
        throw UserError(readsFile->Name() + ": record " + std::to_string(recordsDelivered + 1) + " at byte offset " +
                        std::to_string(blockOffset[filled]) + " is longer than the " + std::to_string(blockSize) +
                        "-character limit of a FASTQ record");
    }
}

void BufferedReader::ReportDroppedTail() {
    if (tailReported) return;
    tailReported = true;
    int32_t cur = currentBufferIdx;
    int32_t from = endOfLastRead[cur] > 0 ? endOfLastRead[cur] : 0;
    const uint8_t* p = buffers[cur].data() + from;
    const uint8_t* end = buffers[cur].data() + dataLength[cur];
    int lines = 0;
    bool onlyLineEnds = true;
    for (const uint8_t* q = p; q < end; q++) {
        if (*q == '\n') {
            lines++;
        } else if (*q != '\r') {
            onlyLineEnds = false;
        }
    }
    if (p == end || onlyLineEnds) return;  // nothing, or blank lines after the last record
    if (end[-1] != '\n') lines++;
    std::printf("warning: %s ends in an incomplete record %lld (%d of 4 lines, %lld characters at byte offset %lld); "
                "dropped\n",
                readsFile->Name().c_str(), static_cast<long long>(recordsDelivered + 1), lines,
                static_cast<long long>(end - p), static_cast<long long>(blockOffset[cur] + from));
    std::fflush(stdout);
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
        RecordFields f{};
        while (i < readsWanted) {
            while (nextReadIdx >= endOfLastRead[currentBufferIdx]) {
                if (atEndOfFile) {
                    ReportDroppedTail();
                    return i;
                }
                CollectFill();
                if (!atEndOfFile) StartFill(currentBufferIdx, endOfLastRead[previousBufferIdx]);
                std::swap(currentBufferIdx, previousBufferIdx);
                nextReadIdx = 0;
            }
            const uint8_t* block = buffers[currentBufferIdx].data();
            nextReadIdx = GetNextRead(block, endOfLastRead[currentBufferIdx], nextReadIdx, f);
            // Four blank lines (at the end of a file, say) are no record: a read without header
            // or bases would be written out as a malformed record and put a pair out of step.
            if (f.readHeaderLen == 0 && f.readLen == 0 && f.qualHeaderLen == 0 && f.qualLen == 0) continue;
            if (f.qualLen != f.readLen) {
                throw UserError(readsFile->Name() + ": record " + std::to_string(recordsDelivered + 1) + " has " +
                                std::to_string(f.qualLen) + " quality characters for " + std::to_string(f.readLen) +
                                " bases");
            }
            Store(readHeaders[i], block, f.readHeaderIdx, f.readHeaderLen);
            Store(readSeqs[i], block, f.readIdx, f.readLen);
            if (qualHeaders != nullptr) {
                Store((*qualHeaders)[i], block, f.qualHeaderIdx, f.qualHeaderLen);
                Store(quals[i], block, f.qualIdx, f.qualLen);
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
