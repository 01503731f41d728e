#pragma once
// Streaming gzip decompression (ISA-L) of one file's bytes. Concatenated members read as one
// stream, whatever their headers carry (extra fields as bgzip writes them, names, comments,
// header CRCs); zero bytes after the last member end the data, as gzip takes them. Data that
// is not whole, valid gzip (a cut file, a bad CRC or length, bytes that are no member) throws
// UserError "NAME: WHAT (gzip)".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace CommonCode {

class GzipInflater {
public:
    // Fills dst with up to n compressed bytes; 0 at the end of the file.
    using Source = std::function<size_t(uint8_t* dst, size_t n)>;
    static constexpr size_t defaultChunk = 256 * 1024;

    // start: bytes of the file already taken from the source (its first bytes); name is
    // what messages call the file.
    GzipInflater(std::string name, Source source, std::string_view start = {}, size_t chunk = defaultChunk);
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // Up to n bytes of text; 0 only at the end of the data.
    size_t Inflate(uint8_t* dst, size_t n);
    // Bytes of the file that the text given so far was decompressed from.
    uint64_t CompressedBytesUsed() const;

private:
    struct State;
    std::unique_ptr<State> s_;

    bool Refill();                       // false at the end of the file
    bool StartMember();                  // false at the end of the data
    bool ReadHeader();                   // false while the member header is not whole
    void Consume(size_t n);              // header bytes
    [[noreturn]] void Fault(const char* what) const;
};

}  // namespace CommonCode
