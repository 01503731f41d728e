/*
 * Checks streaming gzip decompression from both sides: valid data must come out as the exact text
 * whatever the sizes of the input pieces, and damaged data must end in a UserError that names the
 * file and the fault. Inputs are built in memory from generated reads, then joined, cut or altered
 * a bit or byte at a time. They all pass through InflateAll, which plays the file behind the
 * decoder's source callback; ErrorOf wraps it to turn the exception into text to search.
 */
#include "common/gzip_inflater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/errors.h"
#include "common/test_files.h"

using namespace CommonCode;
using namespace CommonCode::Testing;

namespace {

// Returns whole records, so the result is usually a little longer than n: a record takes 208 to
// 212 bytes, and n = 600 gives three. Taking rng() % k directly, without a library distribution,
// yields the same text for a seed everywhere.
std::string RandomReads(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += "@r" + std::to_string(rng() % 100000) + "\n";
        for (int i = 0; i < 100; ++i) s += "ACGT"[rng() % 4];
        s += "\n+\n";
        for (int i = 0; i < 100; ++i) s += static_cast<char>('#' + rng() % 40);
        s += "\n";
    }
    return s;
}

// Decompresses data handed over piece bytes at a time, in calls for up to out bytes of text;
// the first two bytes go in as the start, as the text reader gives them.
std::string InflateAll(const std::string& data, size_t piece, size_t chunk, size_t out = 4096,
                       uint64_t* used = nullptr) {
    // Shared with the source below, which carries on where the start ended. Handing those two
    // bytes out again would corrupt the header.
    size_t pos = std::min<size_t>(2, data.size());
    GzipInflater z(
        "in.gz",
        [&](uint8_t* dst, size_t n) {
            // Becomes 0 once pos reaches the end, which the decoder takes as the end of the file.
            // n is the decoder's chunk, so the smaller of piece and chunk decides how the input is
            // split.
            const size_t take = std::min({n, piece, data.size() - pos});
            std::copy_n(data.data() + pos, take, dst);
            pos += take;
            return take;
        },
        std::string_view(data).substr(0, pos), chunk);
    std::string text;
    std::vector<uint8_t> buf(out);
    while (size_t n = z.Inflate(buf.data(), buf.size())) text.append(reinterpret_cast<char*>(buf.data()), n);
    // The end is sticky: another call after the first 0 must give 0 again and not look for a new
    // member.
    EXPECT_EQ(z.Inflate(buf.data(), buf.size()), 0u);
    if (used) *used = z.CompressedBytesUsed();
    return text;
}

// Only UserError is turned into text; another exception type escapes and fails the test. "no
// error" holds none of the fragments the callers search for, so damage that goes unnoticed fails
// their checks.
std::string ErrorOf(const std::string& data, size_t piece = 1 << 20) {
    try {
        InflateAll(data, piece, GzipInflater::defaultChunk);
    } catch (const UserError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

// Member ends that fall anywhere in what the decoder has read ahead: the bytes after a member
// are handed back however the input came in, one byte at a time included.
TEST(GzipInflater, MembersOfEveryKindReadAsOneStream) {
    const std::string a = RandomReads(70000, 1), b = RandomReads(3000, 2), c = "@last\nAC\n+\nII\n";
    GzipHeader named;
    named.name = "reads.fq";
    named.comment = "from the sequencer";
    named.headerCrc = true;
    GzipHeader extra;
    // The explicit length keeps the zero byte inside the field: two id bytes, the length 3 in two
    // bytes with the low one first, then "abc".
    extra.extra = std::string("XY\x03\0abc", 7);
    struct Case {
        const char* what;
        std::string data, text;
    };
    // The text is longer than 60000 bytes, so it is split over two bgzip blocks, which hold at
    // most 64 KiB each. Among the 300 small members, those with i divisible by 13 are empty, so
    // empty members also occur in a row of others.
    const Case cases[] = {
        {"one member", GzipBytes(a), a},
        {"an empty file's member", GzipBytes(""), ""},
        {"members with an empty one between", GzipBytes(a) + GzipBytes("") + GzipBytes(b) + GzipBytes(c, 1), a + b + c},
        {"stored blocks", GzipBytes(b, 0) + GzipBytes(c, 0), b + c},
        {"name, comment and header CRC", GzipMember(b, named) + GzipMember(c, named), b + c},
        {"extra field", GzipMember(a, extra) + GzipBytes(c), a + c},
        {"bgzip blocks and its end-of-file block", BgzfBlock(a.substr(0, 60000)) + BgzfBlock(a.substr(60000)) + BgzfBlock(""),
         a},
        {"zero padding after the last member", GzipBytes(b) + GzipBytes(c) + std::string(1000, '\0'), b + c},
        {"many small members", [&] {
             std::string d;
             for (int i = 0; i < 300; ++i) d += GzipBytes(b.substr(static_cast<size_t>(i) * 7, static_cast<size_t>(i % 13)));
             return d;
         }(),
         [&] {
             std::string t;
             for (int i = 0; i < 300; ++i) t += b.substr(static_cast<size_t>(i) * 7, static_cast<size_t>(i % 13));
             return t;
         }()},
    };
    for (const Case& c : cases) {
        // With the large chunk, the two start bytes plus a piece of 8 end exactly at the ten-byte
        // fixed header, and 9 goes one byte past it. A chunk of 5 caps the larger pieces, so that
        // header always arrives in several parts.
        for (size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{9}, size_t{4096}, size_t{1} << 20}) {
            for (size_t chunk : {size_t{5}, GzipInflater::defaultChunk}) {
                SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << piece << ", chunk " << chunk);
                uint64_t used = 0;
                try {
                    EXPECT_EQ(InflateAll(c.data, piece, chunk, 1000, &used), c.text);
                } catch (const UserError& e) {
                    ADD_FAILURE() << e.what();
                }
                // At the end every byte counts as used, the start, trailers and zero padding
                // included; bytes still held as read-ahead would make the count fall short.
                EXPECT_EQ(used, c.data.size());
            }
        }
    }
    // Text asked for in one large call comes out whole too.
    EXPECT_EQ(InflateAll(GzipBytes(a) + GzipBytes(b), 1 << 20, GzipInflater::defaultChunk, 1 << 20), a + b);
}

TEST(GzipInflater, DamagedDataNamesTheFileAndTheFault) {
    const std::string text = RandomReads(20000, 3);
    const std::string gz = GzipBytes(text);
    // Changes the lowest bit, so the byte always differs. The trailer is four CRC bytes and then
    // four length bytes: size - 6 hits the CRC and size - 2 the length.
    auto flipped = [](std::string d, size_t at) {
        d.replace(at, 1, 1, static_cast<char>(d.at(at) ^ 0x01));
        return d;
    };
    GzipHeader named;
    named.name = "r.fq";
    named.headerCrc = true;
    // Ten fixed bytes and "r.fq" with its zero byte make 15. Flipping byte 11 turns the '.' into
    // '/', which leaves the name's length alone, so only the CRC can show the damage.
    const std::string withCrc = GzipMember(text, named);  // its header CRC at bytes 15 and 16
    struct Case {
        const char* what;
        std::string data;
        const char* says;
    };
    const Case cases[] = {
        {"cut in the middle", gz.substr(0, gz.size() / 2), "truncated"},
        {"cut in the header", gz.substr(0, 6), "truncated"},
        {"trailer cut", gz.substr(0, gz.size() - 3), "truncated"},
        {"second member cut", gz + gz.substr(0, 100), "truncated"},
        {"CRC wrong", flipped(gz, gz.size() - 6), "CRC or length"},
        {"length wrong", flipped(gz, gz.size() - 2), "CRC or length"},
        {"deflate data damaged", flipped(flipped(gz, 40), 41), "corrupt"},
        {"not deflate", [&] { std::string d = gz; d[2] = 7; return d; }(), "not deflate"},
        {"reserved flag", [&] { std::string d = gz; d[3] = static_cast<char>(0x20); return d; }(), "reserved flags"},
        {"header CRC wrong", flipped(withCrc, 16), "header: CRC mismatch"},
        {"name damaged under a header CRC", flipped(withCrc, 11), "header: CRC mismatch"},
        {"garbage after a member", gz + "these bytes are no gzip member", "after a member is not gzip"},
        {"a lone byte after a member", gz + "x", "after a member is not gzip"},
        {"magic then garbage", gz + "\x1f" + "abcdefghijklmnopqrstuvwxyz", "after a member is not gzip"},
        {"garbage after zero padding", gz + std::string(1000, '\0') + "x", "zero padding"},
        {"a member after zero padding", gz + std::string(10, '\0') + gz, "zero padding"},
        {"not gzip at all", "plain text\n", "not gzip data"},
    };
    for (const Case& c : cases) {
        // Byte by byte, the header is judged while incomplete; the fault reported must be the same
        // as when all the data is there at once.
        for (size_t piece : {size_t{1}, size_t{1} << 20}) {
            SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << piece);
            const std::string error = ErrorOf(c.data, piece);
            // rfind with position 0 matches only at the very beginning, so the message has to
            // start with the name InflateAll gave.
            EXPECT_EQ(error.rfind("in.gz: ", 0), 0u) << error;
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            EXPECT_NE(error.find("(gzip)"), std::string::npos) << error;
        }
    }
}

// Wherever a member is cut, the cut is found: no prefix of a member passes for whole data.
TEST(GzipInflater, EveryCutOfAMemberIsAnError) {
    const std::string text = RandomReads(600, 4);
    // The bgzip block adds an extra field, so cuts also fall inside its length and its content.
    for (const std::string& gz : {GzipBytes(text), BgzfBlock(text)}) {
        // A cut of 0 has no place here: empty input, or a whole member with nothing after it, ends
        // cleanly.
        for (size_t cut = 3; cut < gz.size(); ++cut) {
            SCOPED_TRACE(cut);
            EXPECT_NE(ErrorOf(gz.substr(0, cut)).find("truncated"), std::string::npos);
            EXPECT_NE(ErrorOf(gz + gz.substr(0, cut)).find("truncated"), std::string::npos);
        }
    }
}
