#pragma once
// Sequential reader of a binary file through one large buffer (default 8 MiB), for the
// k-mer tables' record files. Open and read failures are user errors naming the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace CommonCode {

class BinaryReader {
public:
    static constexpr size_t defaultBufferSize = 8u << 20;

    // Throws UserError "cannot open FILE: REASON".
    explicit BinaryReader(const std::string& path, size_t bufferSize = defaultBufferSize);
    ~BinaryReader();
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    const std::string& Name() const { return name; }
    // Length of the file when opened (0 for a pipe or device).
    int64_t Length() const { return length; }

    // Copies the next n bytes; fewer only at end of file. Throws UserError "cannot read FILE: REASON".
    size_t Read(void* dst, size_t n) {
        if (static_cast<size_t>(end - pos) >= n) {
            std::memcpy(dst, pos, n);
            pos += n;
            return n;
        }
        return ReadSlow(static_cast<uint8_t*>(dst), n);
    }

    void Close();

private:
    size_t ReadSlow(uint8_t* dst, size_t n);
    bool Fill();

    std::string name;
    int fd = -1;
    int64_t length = 0;
    size_t capacity;
    std::unique_ptr<uint8_t[]> buffer;
    uint8_t* pos = nullptr;
    uint8_t* end = nullptr;
};

// Little-endian field decoding, whatever the host order.
inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}
inline int32_t LoadLittleEndian32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace CommonCode
