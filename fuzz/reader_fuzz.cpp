// The read side under libFuzzer: the input is a FASTQ or FASTA file (with a FASTA quality
// file split off its end), plain or compressed with zlib here, written to a memory file and
// read through BufferedReader with small or default blocks, through MerStrings::ReadReads
// (line by line), through the counter's FastxBatcher, by the quality-offset and line-end
// detection, and the delivered reads are packed into k-mers. Every path must end in records
// or a UserError of one line: never a crash, a hang, a leak or another exception. When the
// file is intact (its bytes are what the readers decompress, which only a plain text
// starting with the gzip magic breaks), the records must be those of the simple reference
// parsers below: the readers stop with an error exactly where those say the file breaks a
// rule, after the records before it.
//
// Layout of the fuzz input: byte 0 and byte 1 are flags (below), bytes 2-3 the length of the
// reads text when a FASTA quality file follows it, then the text.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/buffered_reader.h"
#include "common/errors.h"
#include "common/mer_strings.h"
#include "common/read_formats.h"
#include "common/sequence.h"
#include "common/text_reader.h"
#include "counter/read_batches.h"
#include "fuzz/fuzz_support.h"

using namespace CommonCode;
using NorvaneFuzz::Fail;


namespace {

struct Rec {
    std::string h, s, qh, q;
    bool operator==(const Rec&) const = default;
};

std::string Show(std::string_view s) { return NorvaneFuzz::Show(s); }
std::string Show(const Rec& r) { return "{" + Show(r.h) + "|" + Show(r.s) + "|" + Show(r.qh) + "|" + Show(r.q) + "}"; }

// ---- reference parsers, written apart from the readers ----

// Lines as a line reader gives them: split at LF, one CR before the LF dropped; a final
// piece without LF is a line when it holds anything (a lone CR then reads as empty).
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t stop = lf == std::string::npos ? text.size() : lf;
        std::string line = text.substr(pos, stop - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return lines;
}

// Lines ending in CR alone: a CR followed by anything but CR or LF.
bool LoneCR(const std::string& t) {
    for (size_t i = 0; i + 1 < t.size(); i++)
        if (t[i] == '\r' && t[i + 1] != '\r' && t[i + 1] != '\n') return true;
    return false;
}

// FASTQ as every reader must frame it: four lines a record (header with '@', bases, a line
// with '+', as many qualities as bases, none below '!'), blank lines (of CR and LF only)
// accepted after the last record alone, a last quality line with content needing no LF. A
// record cut short by the end is an error, as is any other broken rule. spans say how much
// text a read-ahead block must hold to frame each record, and the tail (blank lines) needs
// tailSpan.
struct FastqModel {
    std::vector<Rec> recs;      // up to the stop
    std::vector<size_t> spans;  // of each record, terminators included (or the end seen)
    bool fault = false;         // record recs.size() stops the readers with an error
    size_t tailSpan = 0;        // without a fault: the text after the last record
};

FastqModel ModelFastq(const std::string& text) {
    FastqModel m;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t firstText = text.find_first_not_of("\r\n", pos);
        if (firstText == std::string::npos) {
            m.tailSpan = text.size() - pos;
            return m;
        }
        if (firstText > pos || text[pos] != '@') {
            m.fault = true;  // a blank line before a record, or no '@'
            return m;
        }
        std::string f[4];
        size_t p = pos;
        int found = 0;
        for (; found < 4; found++) {
            if (found == 2 && p < text.size() && text[p] != '+') {
                m.fault = true;
                return m;
            }
            size_t lf = text.find('\n', p);
            if (lf == std::string::npos && !(found == 3 && p < text.size())) break;
            size_t stop = lf == std::string::npos ? text.size() : lf;
            f[found] = text.substr(p, stop - p);
            if (!f[found].empty() && f[found].back() == '\r') f[found].pop_back();
            p = lf == std::string::npos ? text.size() : lf + 1;
        }
        if (found < 4 || f[3].size() != f[1].size()) {
            m.fault = true;  // cut short by the end (lines ending in CR alone among them), or quality length
            return m;
        }
        for (unsigned char c : f[3]) {
            if (c < '!') {
                m.fault = true;
                return m;
            }
        }
        m.recs.push_back({f[0], f[1], f[2], f[3]});
        m.spans.push_back(p - pos + (text[p - 1] != '\n' ? 1 : 0));  // without a last LF the end must be seen
        pos = p;
    }
    return m;
}

// What a reader taking records of at most limit characters (0: no limit) must do with the
// text: the records before its stop, and whether the stop is an error. A record longer than
// the limit, or a tail as long as it, is an error at that record. The readers' blocks grow to
// the limit, so the block size a reader starts with does not matter.
struct Expected {
    std::vector<Rec> recs;
    bool error;
};

Expected ExpectFastq(const FastqModel& m, size_t limit) {
    for (size_t i = 0; i < m.recs.size(); i++)
        if (limit > 0 && m.spans[i] > limit)
            return {std::vector<Rec>(m.recs.begin(), m.recs.begin() + static_cast<std::ptrdiff_t>(i)), true};
    if (m.fault) return {m.recs, true};
    if (limit > 0 && m.tailSpan >= limit) return {m.recs, true};
    return {m.recs, false};
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
void TrimEnd(std::string& s) {
    while (!s.empty() && IsSpace(s.back())) s.pop_back();
}

// FASTA records: a header line, then lines up to the next line starting with '>'.
std::vector<std::pair<std::string, std::string>> ModelFasta(const std::string& text, bool addSpace) {
    std::vector<std::string> lines = Lines(text);
    std::vector<std::pair<std::string, std::string>> recs;
    size_t i = 0;
    while (i < lines.size()) {
        std::string header = lines[i++];
        if (!header.empty() && header.back() == ' ' && header.find('\r') == std::string::npos) TrimEnd(header);
        std::string seq;
        bool first = true;
        while (i < lines.size() && !(lines[i].size() > 0 && lines[i][0] == '>')) {
            std::string line = lines[i++];
            if (!first && !line.empty() && line.back() == ' ') TrimEnd(line);
            first = false;
            if (!line.empty()) {
                seq += line;
                if (addSpace) seq += ' ';
            }
        }
        recs.emplace_back(header, seq);
    }
    return recs;
}

// Space-separated whole numbers 0..255, one byte each; nullopt for any other token.
std::optional<std::string> ModelQualValues(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            i++;
            continue;
        }
        size_t j = i;
        int value = 0;
        bool ok = true;
        for (; j < text.size() && text[j] != ' '; j++) {
            if (text[j] < '0' || text[j] > '9') ok = false;
            else value = std::min(value * 10 + (text[j] - '0'), 1000);
        }
        if (!ok || value > 255) return std::nullopt;
        out += static_cast<char>(value);
        i = j;
    }
    return out;
}

struct FastaModel {
    std::vector<Rec> recs;  // qualities canonical, as bytes
    int64_t errorAt = -1;   // first record that must stop the reader
};

FastaModel ModelFastaRun(const std::string& reads, const std::string* quals, bool lengthChecked) {
    FastaModel m;
    auto r = ModelFasta(reads, false);
    std::vector<std::pair<std::string, std::string>> q;
    if (quals != nullptr) q = ModelFasta(*quals, true);
    for (size_t i = 0; i < r.size(); i++) {
        Rec rec{r[i].first, r[i].second, "", ""};
        if (r[i].first.find('\r') != std::string::npos ||
            (quals != nullptr && i < q.size() && q[i].first.find('\r') != std::string::npos)) {
            m.errorAt = static_cast<int64_t>(i);  // lines ending in CR alone
            return m;
        }
        if (quals != nullptr && i < q.size()) {
            rec.qh = q[i].first;
            auto values = ModelQualValues(q[i].second);
            if (!values) {
                m.errorAt = static_cast<int64_t>(i);
                return m;
            }
            rec.q = *values;
        }
        if (quals != nullptr && lengthChecked && rec.q.size() != rec.s.size()) {
            m.errorAt = static_cast<int64_t>(i);
            return m;
        }
        m.recs.push_back(rec);
    }
    return m;
}

// ---- running the readers ----

struct Seen {
    std::vector<Rec> recs;
    std::optional<std::string> error;  // the UserError's message
};

Seen RunBuffered(MerStrings::ReadFormat format, const std::string& readsFN, const std::string* qualsFN,
                 int32_t blockSize, int32_t batch, size_t textBuffer, bool withQuals) {
    Seen seen;
    try {
        TextReader reads(readsFN, textBuffer);
        std::unique_ptr<TextReader> quals;
        if (qualsFN != nullptr) quals = std::make_unique<TextReader>(*qualsFN, textBuffer);
        // Small blocks are filled on this thread: a thread a block made them the cost of an input.
        BufferedReader reader(format, &reads, quals.get(), blockSize, blockSize >= 65536);
        std::vector<Sequence> h(static_cast<size_t>(batch)), s(h.size()), qh(h.size()), q(h.size());
        for (;;) {
            int32_t n = 0;
            try {
                n = reader.ReadReads(batch, h, s, withQuals ? &qh : nullptr, q);
            } catch (const UserError&) {
                // The stop holds: asking again raises it again.
                try {
                    reader.ReadReads(batch, h, s, withQuals ? &qh : nullptr, q);
                    Fail("a reader that stopped delivered again");
                } catch (const UserError&) {
                }
                throw;
            }
            if (n < 0 || n > batch) Fail("ReadReads returned " + std::to_string(n));
            for (int32_t i = 0; i < n; i++) {
                Rec r{h[i].ToString(), s[i].ToString(), "", ""};
                if (withQuals) {
                    r.qh = qh[i].ToString();
                    r.q = q[i].ToString();
                }
                seen.recs.push_back(r);
            }
            if (n == 0) {
                if (reader.ReadReads(batch, h, s, withQuals ? &qh : nullptr, q) != 0) Fail("exhausted reader delivered again");
                break;
            }
        }
    } catch (const UserError& e) {
        NorvaneFuzz::CheckMessage(e.what());
        seen.error = e.what();
    }
    return seen;
}

Seen RunLineReads(MerStrings::ReadFormat format, const std::string& readsFN, const std::string* qualsFN,
                  int32_t batch, size_t textBuffer) {
    Seen seen;
    try {
        TextReader reads(readsFN, textBuffer);
        std::unique_ptr<TextReader> quals;
        if (qualsFN != nullptr) quals = std::make_unique<TextReader>(*qualsFN, textBuffer);
        std::vector<Sequence> h(static_cast<size_t>(batch)), s(h.size()), qh(h.size()), q(h.size());
        for (;;) {
            int32_t n = MerStrings::ReadReads(batch, reads, quals.get(), format, h, s, &qh, q);
            if (n < 0 || n > batch) Fail("MerStrings::ReadReads returned " + std::to_string(n));
            for (int32_t i = 0; i < n; i++) seen.recs.push_back({h[i].ToString(), s[i].ToString(), qh[i].ToString(), q[i].ToString()});
            if (n < batch) break;
        }
    } catch (const UserError& e) {
        NorvaneFuzz::CheckMessage(e.what());
        seen.error = e.what();
    }
    return seen;
}

void ExpectSame(const std::vector<Rec>& got, const std::vector<Rec>& want, const std::string& what) {
    size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; i++)
        if (!(got[i] == want[i])) Fail(what + ": record " + std::to_string(i) + " is " + Show(got[i]) + ", expected " + Show(want[i]));
    if (got.size() != want.size())
        Fail(what + ": " + std::to_string(got.size()) + " records, expected " + std::to_string(want.size()));
}

// Records delivered before a stop at record errorAt: a prefix, ending in errorAt's batch.
void ExpectStopAt(const Seen& seen, const std::vector<Rec>& want, int64_t errorAt, int32_t batch, const std::string& what) {
    if (!seen.error) Fail(what + ": no error, expected a stop at record " + std::to_string(errorAt));
    int64_t d = static_cast<int64_t>(seen.recs.size());
    if (d > errorAt || errorAt >= d + batch)
        Fail(what + ": stopped after " + std::to_string(d) + " records, the fault is record " + std::to_string(errorAt));
    ExpectSame(seen.recs, std::vector<Rec>(want.begin(), want.begin() + d), what);
}

std::vector<Rec> WithoutQuals(std::vector<Rec> recs) {
    for (Rec& r : recs) r.qh.clear(), r.q.clear();
    return recs;
}

bool IsBase(char c) { return std::string_view("ACGTacgt").find(c) != std::string_view::npos; }

// Packing the windows of delivered reads, whatever bytes they hold: sliding agrees with
// packing afresh, and a window of bases expands back to itself and reverse-complements
// like its text.
void CheckPacking(int32_t k, const std::vector<Rec>& recs) {
    for (size_t r = 0; r < recs.size() && r < 20; r++) {
        Sequence read(recs[r].s);
        uint64_t previous = 0;
        bool previousOk = false;
        for (int32_t m = 0; m + k <= read.Length; m++) {
            uint64_t fresh = 0;
            bool ok = MerStrings::CondenseMer(read, m, k, fresh);
            if (previousOk) {
                uint64_t slid = 0;
                bool slidOk = MerStrings::CondenseMerIncremental(k, previous, read, m, slid);
                if (slidOk != ok || (ok && slid != fresh)) Fail("sliding k-mer differs at " + std::to_string(m) + " of " + Show(recs[r].s));
            }
            previous = fresh;
            previousOk = ok;
            if (!ok) continue;
            uint64_t rc = MerStrings::ReverseComplementPacked(fresh, k);
            if (MerStrings::ReverseComplementPacked(rc, k) != fresh) Fail("reverse complement does not undo itself");
            std::string window = recs[r].s.substr(static_cast<size_t>(m), static_cast<size_t>(k));
            if (!std::all_of(window.begin(), window.end(), IsBase)) continue;
            std::string upper = window;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (MerStrings::ExpandMer(fresh, k) != upper) Fail("k-mer " + window + " expands to " + MerStrings::ExpandMer(fresh, k));
            uint64_t rcText = 0;
            if (!MerStrings::CondenseMer(MerStrings::ReverseComplement(window), rcText) || rcText != rc)
                Fail("packed reverse complement of " + window + " differs from the text's");
        }
    }
}

// One gzip member holding text, from one compressor kept for every input: setting one up
// costs more than compressing a fuzzer's text.
std::string GzipMember(std::string_view text) {
    static z_stream s{};
    static const bool ready = deflateInit2(&s, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!ready || deflateReset(&s) != Z_OK) Fail("cannot start gzip compression");
    std::string out(deflateBound(&s, text.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) Fail("gzip compression failed");
    out.resize(s.total_out);
    return out;
}

// The bytes of a file holding text: plain, or gzip in one or two members. sound is false
// for a plain text that starts with the gzip magic (it is read as gzip).
std::string Encode(const std::string& text, bool gzip, bool twoMembers, bool& sound) {
    sound = true;
    if (!gzip) {
        if (text.size() >= 2 && text[0] == '\x1f' && text[1] == '\x8b') sound = false;
        return text;
    }
    if (!twoMembers) return GzipMember(text);
    const size_t half = text.size() / 2;
    return GzipMember(std::string_view(text).substr(0, half)) + GzipMember(std::string_view(text).substr(half));
}

struct Settings {
    bool gzip, fasta, withQuals, qualFile, twoMembers, qualGzip;
    int32_t blockSize, batch, k;
    size_t textBuffer;
};

Settings Decode(uint8_t a, uint8_t b) {
    static constexpr int32_t blocks[8] = {7, 16, 61, 200, 1024, 4096, 65536, BufferedReader::defaultBlockSize};
    static constexpr int32_t batches[4] = {1, 2, 7, 1000};
    static constexpr size_t buffers[4] = {64, 100, 4096, 1000000};
    return {(a & 1) != 0,
            (a & 2) != 0,
            (a & 4) == 0,
            (a & 8) != 0,
            (a & 16) != 0,
            (b & 1) != 0,
            blocks[(a >> 5) & 7],
            batches[(b >> 1) & 3],
            1 + ((b >> 3) & 31),
            buffers[(b >> 1) & 3]};
}

// The reads file, FASTQ or FASTA.
NorvaneFuzz::MemoryFile& ReadsFile() {
    static NorvaneFuzz::MemoryFile file("reads");
    return file;
}

void CheckFastq(const std::string& text, const Settings& set) {
    bool sound = true;
    const std::string& fn = ReadsFile().Write(Encode(text, set.gzip, set.twoMembers, sound));
    const std::string what = "FASTQ block " + std::to_string(set.blockSize) + " batch " + std::to_string(set.batch) +
                             (set.gzip ? " gzip" : " plain");
    Seen seen = RunBuffered(MerStrings::fastqFormat, fn, nullptr, set.blockSize, set.batch, set.textBuffer, set.withQuals);
    for (const Rec& r : seen.recs) {
        if (r.s.find('\n') != std::string::npos || r.h.find('\n') != std::string::npos) Fail(what + ": LF in a field");
        if (set.withQuals && r.q.size() != r.s.size()) Fail(what + ": qualities not as long as the read: " + Show(r));
    }
    CheckPacking(set.k, seen.recs);
    Seen lines = RunLineReads(MerStrings::fastqFormat, fn, nullptr, set.batch, set.textBuffer);

    // By name (through the default buffer) or through a reader of the input's buffer size.
    const bool byName = set.textBuffer == 1000000;
    std::optional<int32_t> base;
    bool full = true;
    try {
        if (byName) {
            base = MerStrings::ResolveFastqQualAmbiguity(fn, full);
        } else {
            TextReader file(fn, set.textBuffer);
            base = MerStrings::ResolveFastqQualAmbiguity(file, full);
        }
    } catch (const UserError& x) {
        NorvaneFuzz::CheckMessage(x.what());
    }
    std::optional<std::string> lf;
    try {
        if (byName) {
            lf = MerStrings::LFConvention(fn);
        } else {
            TextReader file(fn, set.textBuffer);
            lf = MerStrings::LFConvention(file);
        }
    } catch (const UserError& x) {
        NorvaneFuzz::CheckMessage(x.what());
    }
    std::string counted;
    std::optional<std::string> countError;
    if (!text.empty() && text[0] == '@') {
        try {
            TextReader file(fn, set.textBuffer);
            NorvaneCount::FastxBatcher batcher(file);
            NorvaneCount::ReadBatch b;
            while (batcher.Next(b, static_cast<size_t>(set.batch) * 50))
                counted.append(reinterpret_cast<const char*>(b.bases.data()), b.length);
        } catch (const UserError& x) {
            NorvaneFuzz::CheckMessage(x.what());
            countError = x.what();
        }
    }
    if (!sound) return;

    const FastqModel m = ModelFastq(text);
    auto expectRun = [&](const Seen& got, const Expected& e, int32_t gotBatch, const std::string& label, bool quals) {
        std::vector<Rec> want = quals ? e.recs : WithoutQuals(e.recs);
        if (e.error) ExpectStopAt(got, want, static_cast<int64_t>(want.size()), gotBatch, label);
        else if (got.error) Fail(label + ": unexpected error: " + *got.error);
        else ExpectSame(got.recs, want, label);
    };
    expectRun(seen, ExpectFastq(m, FastqFraming::maxRecordBytes), set.batch, what, set.withQuals);
    expectRun(lines, ExpectFastq(m, 0), set.batch, "FASTQ line reads", true);

    // The counter frames FASTQ by the same rules, to the same record limit.
    const Expected e = ExpectFastq(m, FastqFraming::maxRecordBytes);
    if (!text.empty() && text[0] == '@') {
        std::string want;
        for (const Rec& r : e.recs) want += r.s + "\n";
        if (e.error != countError.has_value())
            Fail("counter batches: " + (countError ? "unexpected error: " + *countError : std::string("no error")));
        if (e.error ? want.compare(0, counted.size(), counted) != 0 : counted != want) Fail("counter batches: bases differ");
    }

    // Within the first records: a low character decides 33 at once; a high one decides 64
    // when no low one follows in the window. A stop inside the window before a decision is
    // the reader's error.
    std::optional<int32_t> wantBase;
    bool wantFull = true, sawHigh = false;
    const size_t window = static_cast<size_t>(MerStrings::offsetEvidenceRecords);
    for (size_t i = 0; i < e.recs.size() && i < window && !wantBase; i++) {
        if (e.recs[i].qh == "+") wantFull = false;
        for (unsigned char c : e.recs[i].q) {
            if (c < 64) {
                wantBase = 33;
                break;
            }
            if (c > 'I') sawHigh = true;
        }
    }
    if (!wantBase && (!e.error || e.recs.size() >= window)) wantBase = sawHigh ? 64 : 0;
    if (base != wantBase || (base && full != wantFull))
        Fail("quality offset " + (base ? std::to_string(*base) : std::string("error")) + "/" + std::to_string(full) +
             ", expected " + (wantBase ? std::to_string(*wantBase) : std::string("error")) + "/" + std::to_string(wantFull));

    const std::string firstLine = text.substr(0, text.find('\n'));
    std::optional<std::string> wantLF;
    if (!LoneCR(firstLine)) wantLF = firstLine.find('\r') != std::string::npos ? "\r\n" : "\n";
    if (lf != wantLF) Fail("line terminator convention wrong");

    // Canonical form of what the readers deliver: a subtraction, never below 0.
    for (size_t i = 0; i < seen.recs.size() && i < 20; i++) {
        for (int32_t qualBase : {33, 64}) {
            Sequence q(seen.recs[i].q);
            MerStrings::ConvertQualsToCanonicalForm(q, MerStrings::fastqFormat, qualBase);
            for (int32_t j = 0; j < q.Length; j++)
                if (q[j] != std::max(static_cast<uint8_t>(seen.recs[i].q[static_cast<size_t>(j)]) - qualBase, 0))
                    Fail("FASTQ canonical quality wrong");
        }
    }
}

// The quality file's path (written only when there is one).
std::string ScratchQualPath(const std::string* qualText, const Settings& set, bool& sound) {
    sound = true;
    if (qualText == nullptr) return {};
    static NorvaneFuzz::MemoryFile file("reads.qual");
    return file.Write(Encode(*qualText, set.qualGzip, false, sound));
}

void CheckFasta(const std::string& text, const std::string* qualText, const Settings& set) {
    bool sound = true, qualSound = true;
    const std::string& fn = ReadsFile().Write(Encode(text, set.gzip, set.twoMembers, sound));
    const std::string qfn = ScratchQualPath(qualText, set, qualSound);
    const std::string what = std::string("FASTA") + (qualText ? "+quals" : "") + " batch " + std::to_string(set.batch) +
                             (set.gzip ? " gzip" : " plain");
    Seen seen = RunBuffered(MerStrings::fastaFormat, fn, qualText ? &qfn : nullptr, set.blockSize, set.batch,
                            set.textBuffer, set.withQuals);
    CheckPacking(set.k, seen.recs);
    Seen lines = RunLineReads(MerStrings::fastaFormat, fn, qualText ? &qfn : nullptr, set.batch, set.textBuffer);
    if (!sound || !qualSound) return;

    FastaModel m = ModelFastaRun(text, qualText, set.withQuals);
    std::vector<Rec> want = set.withQuals ? m.recs : WithoutQuals(m.recs);
    if (m.errorAt >= 0) ExpectStopAt(seen, want, m.errorAt, set.batch, what);
    else if (seen.error) Fail(what + ": unexpected error: " + *seen.error);
    else ExpectSame(seen.recs, want, what);

    // Without the length check the line reader gives the same records up to a bad value.
    FastaModel lm = ModelFastaRun(text, qualText, false);
    if (lm.errorAt >= 0) ExpectStopAt(lines, lm.recs, lm.errorAt, set.batch, "FASTA line reads");
    else if (lines.error) Fail("FASTA line reads: unexpected error: " + *lines.error);
    else ExpectSame(lines.recs, lm.recs, "FASTA line reads");

    // The quality conversion alone, on the quality text as it stands.
    if (qualText != nullptr) {
        Sequence q(*qualText);
        std::optional<std::string> wantQ = ModelQualValues(*qualText);
        try {
            MerStrings::ConvertQualsToCanonicalForm(q, MerStrings::fastaFormat, 0, "q.qual");
            if (!wantQ || q.View() != *wantQ) Fail("FASTA quality conversion of '" + Show(*qualText) + "' wrong");
        } catch (const UserError& e) {
            NorvaneFuzz::CheckMessage(e.what(), "q.qual");
            if (wantQ) Fail("FASTA quality conversion of '" + Show(*qualText) + "' refused: " + e.what());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return -1;
    const Settings set = Decode(data[0], data[1]);
    std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    try {
        if (!set.fasta) {
            CheckFastq(text, set);
        } else if (set.qualFile) {
            const size_t split = (data[2] | size_t{data[3]} << 8) % (text.size() + 1);
            const std::string quals = text.substr(split);
            text.resize(split);
            CheckFasta(text, &quals, set);
        } else {
            CheckFasta(text, nullptr, set);
        }
    } catch (const UserError& e) {
        Fail(std::string("UserError escaped a check: ") + e.what());
    }
    return 0;
}
