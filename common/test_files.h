#pragma once
// Fixture helpers for tests and benchmarks: a temporary directory removed on destruction, files
// written plain or gzip-compressed (zlib) inside it, and files read back as the readers see them.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/temporary_files.h"
#include "common/text_reader.h"

namespace CommonCode::Testing {

class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "norvane-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The temporaries this process has made of finalPath (TemporaryFile names beside it).
inline std::vector<std::string> TemporariesOf(const std::string& finalPath) {
    const std::filesystem::path path(finalPath);
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        const auto owner = OwnerOfTemporary(entry.path().filename().string());
        if (owner && owner->stemName == path.filename().string() && owner->pid == ::getpid())
            found.push_back(entry.path().string());
    }
    return found;
}

// text deflated by zlib: windowBits 16 + MAX_WBITS wraps it in a gzip member, -MAX_WBITS
// leaves the raw deflate data.
inline std::string Deflated(std::string_view text, int level, int windowBits) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&s, text.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// One complete gzip member holding text.
inline std::string GzipBytes(std::string_view text, int level = 6) { return Deflated(text, level, 16 + MAX_WBITS); }

// What a gzip header may carry besides the magic: bgzip puts its block size in an extra
// subfield "BC"; gzip itself stores the file name.
struct GzipHeader {
    std::string extra;  // the whole extra field (subfields), present when not empty
    std::string name, comment;
    bool headerCrc = false;
};

// One gzip member of text with the given header, deflated by zlib.
inline std::string GzipMember(std::string_view text, const GzipHeader& h, int level = 6) {
    std::string out = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
    uint8_t flags = 0;
    if (h.headerCrc) flags |= 2;
    if (!h.extra.empty()) {
        flags |= 4;
        out += static_cast<char>(h.extra.size() & 0xff);
        out += static_cast<char>(h.extra.size() >> 8);
        out += h.extra;
    }
    if (!h.name.empty()) flags |= 8, out += h.name + '\0';
    if (!h.comment.empty()) flags |= 16, out += h.comment + '\0';
    out[3] = static_cast<char>(flags);
    auto le32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    if (h.headerCrc) {
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
        out += static_cast<char>(crc & 0xff);
        out += static_cast<char>((crc >> 8) & 0xff);
    }
    out += Deflated(text, level, -MAX_WBITS);
    le32(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    le32(static_cast<uint32_t>(text.size()));
    return out;
}

// A BGZF block as bgzip writes it: the extra subfield BC holds the block size less one.
inline std::string BgzfBlock(std::string_view text) {
    GzipHeader h;
    h.extra = std::string("BC\x02\0\0\0", 6);
    std::string block = GzipMember(text, h);
    const size_t size = block.size() - 1;
    block[16] = static_cast<char>(size & 0xff);
    block[17] = static_cast<char>(size >> 8);
    return block;
}

inline std::string WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write fixture " + path);
    return path;
}

inline std::string WriteGzip(const std::string& path, std::string_view text) {
    return WriteFile(path, GzipBytes(text));
}

// A file's contents as the readers see them: gzip decompressed, CRs kept.
inline std::string FileContents(const std::string& path) {
    TextReader reader(path);
    std::string text;
    uint8_t chunk[65536];
    while (size_t n = reader.Read(chunk, sizeof chunk)) text.append(reinterpret_cast<char*>(chunk), n);
    return text;
}

// text cut at its LFs, which are dropped; no empty last line after a final LF.
inline std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace CommonCode::Testing
