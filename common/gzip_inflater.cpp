#include "common/gzip_inflater.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/errors.h"

namespace CommonCode {

namespace {

// The parts of a member header, in file order; all but the fixed part are optional.
enum class Stage { Fixed, ExtraLength, Extra, Name, Comment, HeaderCrc, Body };
constexpr uint8_t flagHeaderCrc = 2, flagExtra = 4, flagName = 8, flagComment = 16, flagsReserved = 0xe0;

bool Present(Stage stage, uint8_t flags) {
    switch (stage) {
        case Stage::ExtraLength:
        case Stage::Extra: return flags & flagExtra;
        case Stage::Name: return flags & flagName;
        case Stage::Comment: return flags & flagComment;
        case Stage::HeaderCrc: return flags & flagHeaderCrc;
        default: return true;
    }
}

Stage After(Stage stage, uint8_t flags) {
    do stage = static_cast<Stage>(static_cast<int>(stage) + 1);
    while (!Present(stage, flags));
    return stage;
}
}  // namespace

struct GzipInflater::State {
    std::string name;
    Source source;
    size_t chunk = 0;
    std::unique_ptr<uint8_t[]> in;  // one chunk
    uint64_t taken = 0;             // bytes from the source, the start included
    uint64_t memberStart = 0;       // file offset of the current or next member
    bool fileEnded = false;
    bool inMember = false;
    bool padding = false;  // zero bytes followed the last member
    bool ended = false;    // no more text
    int idleCalls = 0;     // decoding calls at the end of the file that gave nothing
    // The member header, read here: ISA-L 2.30 rejects a valid header CRC when the header
    // comes in more than one piece.
    Stage stage = Stage::Fixed;
    uint8_t fixed[10] = {};
    uint32_t got = 0;        // bytes of the fixed part or of a two-byte field
    uint32_t left = 0;       // bytes of the extra field still to skip
    uint32_t headerCrc = 0;  // CRC-32 of the header so far
    inflate_state z;

    uint64_t Offset() const { return taken - z.avail_in; }  // of next_in in the file
};

GzipInflater::GzipInflater(std::string name, Source source, std::string_view start, size_t chunk)
    : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.name = std::move(name);
    s.source = std::move(source);
    s.chunk = std::max({chunk, start.size(), size_t{1}});
    s.in = std::make_unique<uint8_t[]>(s.chunk);
    isal_inflate_init(&s.z);
    uint8_t* data = s.in.get();
    if (!start.empty()) std::memcpy(data, start.data(), start.size());
    s.taken = start.size();
    s.z.next_in = data;
    s.z.avail_in = static_cast<uint32_t>(start.size());
}

GzipInflater::~GzipInflater() = default;

void GzipInflater::Fault(const char* what) const { throw UserError(s_->name + ": " + what + " (gzip)"); }

bool GzipInflater::Refill() {
    State& s = *s_;
    if (s.fileEnded) return false;
    const size_t r = s.source(s.in.get(), s.chunk);
    s.taken += r;
    s.z.next_in = s.in.get();
    s.z.avail_in = static_cast<uint32_t>(r);
    if (r == 0) s.fileEnded = true;
    return r > 0;
}

bool GzipInflater::StartMember() {
    State& s = *s_;
    inflate_state& z = s.z;
    for (;;) {
        if (z.avail_in == 0 && !Refill()) return false;  // a clean end, between members
        if (!s.padding && *z.next_in != 0) break;
        // Zero bytes after the last member (left by tape and block-copy tools) end the data, as
        // gzip takes them; anything after the zeros is not data.
        while (z.avail_in > 0 && *z.next_in == 0) {
            z.next_in++;
            z.avail_in--;
        }
        if (z.avail_in > 0) Fault("corrupt compressed data after zero padding");
        s.padding = true;
    }
    s.memberStart = s.Offset();
    s.stage = Stage::Fixed;
    s.got = 0;
    s.headerCrc = 0;
    s.idleCalls = 0;
    return true;
}

void GzipInflater::Consume(size_t n) {
    State& s = *s_;
    s.headerCrc = crc32_gzip_refl(s.headerCrc, s.z.next_in, n);
    s.z.next_in += n;
    s.z.avail_in -= static_cast<uint32_t>(n);
}

bool GzipInflater::ReadHeader() {
    State& s = *s_;
    inflate_state& z = s.z;
    while (s.stage != Stage::Body && z.avail_in > 0) {
        switch (s.stage) {
            case Stage::Fixed: {
                const size_t take = std::min<size_t>(z.avail_in, sizeof s.fixed - s.got);
                std::memcpy(s.fixed + s.got, z.next_in, take);
                Consume(take);
                s.got += static_cast<uint32_t>(take);
                // Judged byte by byte, so that a few stray bytes are not taken for a cut header.
                if (s.fixed[0] != 0x1f || (s.got > 1 && s.fixed[1] != 0x8b))
                    Fault(s.memberStart == 0 ? "not gzip data" : "data after a member is not gzip");
                if (s.got > 2 && s.fixed[2] != 8) Fault("not a valid gzip header: not deflate");
                if (s.got > 3 && (s.fixed[3] & flagsReserved)) Fault("not a valid gzip header: reserved flags set");
                if (s.got < sizeof s.fixed) break;
                s.got = 0;
                s.left = 0;
                s.stage = After(Stage::Fixed, s.fixed[3]);
                break;
            }
            case Stage::ExtraLength:
                s.left |= static_cast<uint32_t>(*z.next_in) << (8 * s.got);
                Consume(1);
                if (++s.got < 2) break;
                s.got = 0;
                s.stage = s.left > 0 ? Stage::Extra : After(Stage::Extra, s.fixed[3]);
                break;
            case Stage::Extra: {
                const uint32_t take = std::min(z.avail_in, s.left);
                Consume(take);
                s.left -= take;
                if (s.left == 0) s.stage = After(Stage::Extra, s.fixed[3]);
                break;
            }
            case Stage::Name:
            case Stage::Comment: {
                const void* nul = std::memchr(z.next_in, 0, z.avail_in);
                if (nul == nullptr) {
                    Consume(z.avail_in);
                    break;
                }
                Consume(static_cast<const uint8_t*>(nul) - z.next_in + 1);
                s.stage = After(s.stage, s.fixed[3]);
                break;
            }
            case Stage::HeaderCrc: {
                if (s.got == 0) s.left = s.headerCrc & 0xffff;  // what the two bytes must say
                const uint32_t byte = *z.next_in;
                z.next_in++;
                z.avail_in--;
                if (byte != ((s.left >> (8 * s.got)) & 0xff)) Fault("corrupt gzip header: CRC mismatch");
                if (++s.got == 2) s.stage = Stage::Body;
                break;
            }
            case Stage::Body: break;
        }
    }
    if (s.stage != Stage::Body) return false;
    uint8_t* next = z.next_in;
    const uint32_t avail = z.avail_in;
    isal_inflate_reset(&z);
    z.next_in = next;
    z.avail_in = avail;
    z.crc_flag = ISAL_GZIP_NO_HDR_VER;  // the deflate data, then its CRC-32 and length checked
    return true;
}

size_t GzipInflater::Inflate(uint8_t* dst, size_t n) {
    State& s = *s_;
    inflate_state& z = s.z;
    if (s.ended || n == 0) return 0;
    n = std::min<size_t>(n, 1u << 30);
    for (;;) {
        if (!s.inMember) {
            if (!StartMember()) {
                s.ended = true;
                return 0;
            }
            s.inMember = true;
        }
        if (z.avail_in == 0) Refill();
        if (s.stage != Stage::Body && !ReadHeader()) {
            if (z.avail_in == 0 && s.fileEnded) Fault("truncated compressed data");
            continue;
        }
        z.next_out = dst;
        z.avail_out = static_cast<uint32_t>(n);
        const int r = isal_inflate(&z);
        const size_t produced = n - z.avail_out;
        if (r == ISAL_INCORRECT_CHECKSUM) Fault("corrupt compressed data: CRC or length mismatch");
        if (r != ISAL_DECOMP_OK) Fault("corrupt compressed data");
        if (z.block_state == ISAL_BLOCK_FINISH) {
            // ISA-L hands back what it read ahead past the member: the next one starts at next_in.
            if (z.read_in_length >= 8) throw std::logic_error("gzip decoder kept bytes past a member");
            s.inMember = false;
        } else if (produced == 0 && z.avail_in == 0 && s.fileEnded && ++s.idleCalls > 1) {
            Fault("truncated compressed data");
        }
        if (produced > 0) return produced;
    }
}

uint64_t GzipInflater::CompressedBytesUsed() const {
    const State& s = *s_;
    return s.taken - s.z.avail_in - static_cast<uint64_t>(std::max(s.z.read_in_length, 0)) / 8;  // read ahead
}

}  // namespace CommonCode
