#pragma once
// Read-ahead reader that feeds the healing workers batches of reads from one input file.
// FASTQ: the file is read in blocks on a background thread, one block ahead of the
// consumer, and whole four-line records are cut from the block straight into the caller's
// Sequences (no per-line strings). FASTA: records are read synchronously through
// MerStrings::ReadReads. Not safe for concurrent callers: workers take batches under a lock.
#include <cstdint>
#include <exception>
#include <future>
#include <vector>

#include "common/byte_buffer.h"
#include "common/fastq_framing.h"
#include "common/read_formats.h"
#include "common/sequence.h"
#include "common/text_reader.h"

namespace CommonCode {

class BufferedReader {
public:
    // A FASTQ record, all four lines with their terminators, is cut from one block: both
    // blocks grow (doubling) when one cannot hold a record, up to recordLimit.
    static constexpr int32_t defaultBlockSize = 1000000;

    // Starts the first fill at once for FASTQ. The readers stay owned by the caller and must
    // outlive this object. blockSize and recordLimit other than the defaults are for tests, as
    // is readAhead false: each block is then filled on the calling thread when it is needed,
    // so that a fuzzer's tiny blocks do not start a thread apiece.
    BufferedReader(MerStrings::ReadFormat fileFormat, TextReader* readsFile, TextReader* qualsFile,
                   int32_t blockSize = defaultBlockSize, bool readAhead = true,
                   int32_t recordLimit = FastqFraming::maxRecordBytes);
    ~BufferedReader();  // waits for a fill in flight (one not started is dropped)
    BufferedReader(const BufferedReader&) = delete;
    BufferedReader& operator=(const BufferedReader&) = delete;

    // Stores up to readsWanted records at indexes 0 .. result-1 (each array holds at least
    // readsWanted Sequences); fewer only at end of input, 0 once exhausted. Quality headers
    // and qualities are stored only when qualHeaders is given. FASTQ qualities come in their
    // file encoding, FASTA qualities in canonical form. FASTQ records are framed by the
    // rules of FastqFraming: a malformed record (a missing marker, a blank line between
    // records, qualities not as long as the read or below '!', a record longer than
    // recordLimit, lines ending in CR alone, a last record cut short) throws UserError naming
    // the file and the record, after the records before it were delivered.
    int32_t ReadReads(int32_t readsWanted, std::vector<Sequence>& readHeaders, std::vector<Sequence>& readSeqs,
                      std::vector<Sequence>* qualHeaders, std::vector<Sequence>& quals);

private:
    // What a fill leaves behind; taken over by the consumer only when it collects the fill.
    struct FillResult {
        int32_t endOfLastRead;  // just past the last complete record, -1 when none
        int32_t dataLength;     // characters in the block
        bool eof;               // the fill reached the end of the file
        FastqFraming::Frame stop;      // what follows the last complete record
        FastqFraming::Fields stopAt;   // and what was seen of it
    };

    static FillResult FillBuffer(TextReader* reads, uint8_t* currentBuffer, const uint8_t* previousBuffer,
                                 int32_t leftoverIdx, int32_t previousLength, int32_t blockSize);
    // The records of block[0 .. length), which the input ends with when eof.
    static FillResult FrameBlock(const uint8_t* block, int32_t length, bool eof);
    // Both blocks twice as large (up to recordLimit), the filled one keeping its length bytes
    // and filled on from the file: a collected block that held no whole record.
    FillResult GrowAndFill(int32_t filled, int32_t length);

    void StartFill(int32_t bufferIdx, int32_t fromIdx);
    void CollectFill();
    // At the end of the current block's records: throws for a fault (a cut-short last record
    // included).
    void HandleStop();
    int32_t ReadFastaReads(int32_t readsWanted, std::vector<Sequence>& readHeaders, std::vector<Sequence>& readSeqs,
                           std::vector<Sequence>* qualHeaders, std::vector<Sequence>& quals);

    MerStrings::ReadFormat fileFormat;
    TextReader* readsFile;
    TextReader* qualsFile;
    int32_t blockSize;
    bool readAhead;
    int32_t recordLimit;

    ByteBuffer buffers[2];
    int32_t endOfLastRead[2] = {-1, -1};
    int32_t dataLength[2] = {0, 0};
    FastqFraming::Frame stop[2] = {FastqFraming::Frame::NeedMore, FastqFraming::Frame::NeedMore};
    FastqFraming::Fields stopAt[2] = {};
    int64_t blockOffset[2] = {0, 0};  // file offset of each block's first character
    int32_t currentBufferIdx = 0;
    int32_t previousBufferIdx = 1;
    bool atEndOfFile = false;  // the last collected fill reached the end of the file (EOF is a macro)
    int32_t nextReadIdx = 0;

    std::future<FillResult> iarFillBuffer;  // the fill in flight, if any
    int32_t fillingIdx = -1;                // the block it writes
    std::exception_ptr fault;               // a failure that ended the input, raised again on every call
    int64_t recordsDelivered = 0;
};

}  // namespace CommonCode
