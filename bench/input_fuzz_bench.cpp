// Randomised input test of the read side: generated and mutated FASTQ, FASTA and FASTA
// quality files, plain and gzip, go through BufferedReader (FASTQ and FASTA paths, small and
// default block sizes), MerStrings::ReadReads, the quality-offset and line-end detection,
// the canonical quality conversion and the k-mer packing of the reads delivered. Every case
// must end in records or a UserError; never a crash, a hang or another exception. Where the
// input is intact (well-formed or not, as long as its gzip stream is sound) the records must
// equal those of the simple reference parsers below, whatever the block, batch and buffer
// sizes.
//
// Not a benchmark: a bounded-time run, best under the ASan+UBSan build.
//   input_fuzz_bench [--seconds N] [--threads T] [--seed S] [--case C]
// A failure prints its case number; --case C runs that case alone and keeps its files in
// the current directory. Exit status 0 when every case passed.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/buffered_reader.h"
#include "common/errors.h"
#include "common/mer_strings.h"
#include "common/read_formats.h"
#include "common/sequence.h"
#include "common/test_files.h"
#include "common/text_reader.h"
#include "counter/read_batches.h"

using namespace CommonCode;

namespace {

std::ofstream& Report() {
    static std::ofstream report;
    return report;
}
std::ostream& Out() { return Report().is_open() ? static_cast<std::ostream&>(Report()) : std::cerr; }

struct Rec {
    std::string h, s, qh, q;
    bool operator==(const Rec&) const = default;
};

struct Failure {
    std::string what;
};

[[noreturn]] void Fail(const std::string& what) { throw Failure{what}; }

std::string Show(const std::string& s) {
    std::string out;
    for (unsigned char c : s.substr(0, 80)) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
    }
    if (s.size() > 80) out += "...(" + std::to_string(s.size()) + ")";
    return out;
}

std::string Show(const Rec& r) { return "{" + Show(r.h) + "|" + Show(r.s) + "|" + Show(r.qh) + "|" + Show(r.q) + "}"; }

// ---- reference parsers ----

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

// FASTQ as every reader must frame it, written apart from the readers: four lines a record
// (header with '@', bases, a line with '+', as many qualities as bases), blank lines (of CR
// and LF only) accepted after the last record alone, a last quality line with content
// needing no LF. The end decides a cut-short record: dropped, or an error when its lines
// end in CR alone. spans say how much text a read-ahead block must hold to frame each
// record, and the tail (blank lines or a cut-short record) needs tailSpan.
struct FastqModel {
    std::vector<Rec> recs;       // up to the stop
    std::vector<size_t> spans;   // of each record, terminators included (or the end seen)
    bool fault = false;          // record recs.size() stops the readers with an error
    size_t tailSpan = 0;         // without a fault: the text after the last record
    bool truncated = false;      // that text is a cut-short record
};

FastqModel ModelFastq(const std::string& text) {
    FastqModel m;
    size_t pos = 0;
    auto lineEnd = [&](size_t from) { return text.find('\n', from); };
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
            size_t lf = lineEnd(p);
            if (lf == std::string::npos && !(found == 3 && p < text.size())) break;
            size_t stop = lf == std::string::npos ? text.size() : lf;
            f[found] = text.substr(p, stop - p);
            if (!f[found].empty() && f[found].back() == '\r') f[found].pop_back();
            p = lf == std::string::npos ? text.size() : lf + 1;
        }
        if (found < 4) {
            if (LoneCR(text.substr(pos))) {
                m.fault = true;
            } else {
                m.truncated = true;
                m.tailSpan = text.size() - pos;
            }
            return m;
        }
        if (f[3].size() != f[1].size()) {
            m.fault = true;
            return m;
        }
        m.recs.push_back({f[0], f[1], f[2], f[3]});
        m.spans.push_back(p - pos + (text[p - 1] != '\n' ? 1 : 0));  // without a last LF the end must be seen
        pos = p;
    }
    return m;
}

// What a reader holding blocks of blockSize characters (0: no limit) must do with the
// text: the records before its stop, and whether the stop is an error. A record longer than
// a block, or a tail as long as a block, is an error at that record.
struct Expected {
    std::vector<Rec> recs;
    bool error;
    bool warning;
};

Expected ExpectFastq(const FastqModel& m, size_t blockSize) {
    for (size_t i = 0; i < m.recs.size(); i++)
        if (blockSize > 0 && m.spans[i] > blockSize)
            return {std::vector<Rec>(m.recs.begin(), m.recs.begin() + static_cast<std::ptrdiff_t>(i)), true, false};
    if (m.fault) return {m.recs, true, false};
    if (blockSize > 0 && m.tailSpan >= blockSize) return {m.recs, true, false};
    return {m.recs, false, m.truncated};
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
    std::vector<Rec> recs;   // qualities canonical, as bytes
    int64_t errorAt = -1;    // first record that must stop the reader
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

// ---- generators and mutations ----

using Rng = std::mt19937_64;

size_t Below(Rng& rng, size_t n) { return n == 0 ? 0 : static_cast<size_t>(rng() % n); }
bool Chance(Rng& rng, int percent) { return static_cast<int>(rng() % 100) < percent; }

size_t RecordCount(Rng& rng) {
    switch (Below(rng, 10)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return Below(rng, 2000);
        default: return Below(rng, 40);
    }
}

size_t ReadLength(Rng& rng, bool large) {
    if (large) return 100 + Below(rng, 200);
    switch (Below(rng, 12)) {
        case 0: return 0;
        case 1: return 1000 + Below(rng, 6000);
        default: return 1 + Below(rng, 300);
    }
}

std::string Bases(Rng& rng, size_t n) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGTNacgtn"[Below(rng, Chance(rng, 95) ? 4 : 10)];
    return s;
}

std::string FastqText(Rng& rng, bool& large) {
    large = Chance(rng, 1);
    size_t count = large ? 9000 + Below(rng, 12000) : RecordCount(rng);
    std::string eol = Chance(rng, 25) ? "\r\n" : "\n";
    int32_t offset = Chance(rng, 70) ? 33 : 64;
    std::string text;
    for (size_t i = 0; i < count; i++) {
        std::string name = "r" + std::to_string(i) + (Chance(rng, 30) ? " 1:N:0:ACGT" : "");
        size_t len = ReadLength(rng, large);
        std::string quals(len, 'I');
        for (char& c : quals) c = static_cast<char>(offset + static_cast<int>(Below(rng, 41)));
        text += "@" + name + eol + Bases(rng, len) + eol + (Chance(rng, 50) ? "+" : "+" + name) + eol + quals;
        if (i + 1 < count || Chance(rng, 80)) text += eol;
    }
    return text;
}

std::string FastaText(Rng& rng, std::string* quals, bool& large) {
    large = Chance(rng, 1);
    size_t count = large ? 9000 + Below(rng, 12000) : RecordCount(rng);
    std::string eol = Chance(rng, 25) ? "\r\n" : "\n";
    size_t width = Chance(rng, 50) ? 1000000 : 1 + Below(rng, 80);
    std::string text;
    for (size_t i = 0; i < count; i++) {
        std::string header = ">r" + std::to_string(i) + (Chance(rng, 10) ? "  " : "");
        size_t len = ReadLength(rng, large);
        std::string seq = Bases(rng, len);
        text += header + eol;
        for (size_t at = 0; at < len; at += width) {
            text += seq.substr(at, width) + eol;
            if (Chance(rng, 3)) text += eol;
        }
        if (quals != nullptr) {
            *quals += header + eol;
            for (size_t at = 0; at < len; at++) {
                *quals += std::to_string(Below(rng, Chance(rng, 95) ? 42 : 256));
                *quals += (at + 1) % 25 == 0 || at + 1 == len ? eol : " ";
            }
        }
    }
    if (Chance(rng, 10) && !text.empty()) text.resize(text.size() - eol.size());
    return text;
}

size_t LineStart(const std::string& t, size_t at) {
    size_t lf = at == 0 ? std::string::npos : t.rfind('\n', at - 1);
    return lf == std::string::npos ? 0 : lf + 1;
}

void Mutate(Rng& rng, std::string& t) {
    size_t at = Below(rng, t.size() + 1);
    switch (Below(rng, 18)) {
        case 0:  // a byte changed
            if (!t.empty()) t[Below(rng, t.size())] = static_cast<char>(rng());
            break;
        case 1: t.insert(at, 1, '\0'); break;
        case 2: t.insert(at, 1, '\r'); break;
        case 3:  // CR-only line ends
            for (char& c : t)
                if (c == '\n') c = '\r';
            break;
        case 4: t.erase(at, Below(rng, 200)); break;
        case 5: {
            size_t n = Below(rng, 300);
            std::string piece = t.substr(at, n);
            t.insert(at, piece);
            break;
        }
        case 6:  // a huge line
            t.insert(LineStart(t, at), std::string(Chance(rng, 10) ? 1000000 + Below(rng, 1200000) : Below(rng, 70000), 'A') + "\n");
            break;
        case 7: t.insert(LineStart(t, at), std::string(1 + Below(rng, 5), '\n')); break;
        case 8: {  // a line missing
            size_t s = LineStart(t, at);
            size_t lf = t.find('\n', s);
            t.erase(s, lf == std::string::npos ? std::string::npos : lf - s + 1);
            break;
        }
        case 9: {  // '+' lines missing
            for (size_t p = t.find("\n+"); p != std::string::npos; p = t.find("\n+", p + 1)) {
                if (!Chance(rng, 50)) continue;
                size_t lf = t.find('\n', p + 1);
                t.erase(p + 1, lf == std::string::npos ? std::string::npos : lf - p);
                break;
            }
            break;
        }
        case 10: t.resize(at); break;
        case 11:
            for (size_t n = Below(rng, 64); n > 0; n--) t.push_back(static_cast<char>(rng()));
            break;
        case 12: {
            static const char* numbers[] = {"-1", "-32768", "256", "65536", "99999999999999999999", "0000000000255",
                                            "1e3", "3.5", "+7", "\t12", "", " "};
            t.insert(at, numbers[Below(rng, std::size(numbers))]);
            break;
        }
        case 13: t.insert(LineStart(t, at), Chance(rng, 50) ? ">" : "@"); break;
        case 14: t.insert(LineStart(t, at), Chance(rng, 50) ? "+\n" : "@x\n"); break;
        case 15: {  // a line one longer or shorter
            size_t lf = t.find('\n', at);
            if (lf == std::string::npos) break;
            if (Chance(rng, 50) && lf > 0 && t[lf - 1] != '\n') t.erase(lf - 1, 1);
            else t.insert(lf, "I");
            break;
        }
        case 16: t.insert(at, std::string(1 + Below(rng, 3), '\n')); break;
        default:
            if (!t.empty() && t[0] != '>' && t[0] != '@') break;
            if (!t.empty()) t.erase(0, 1);  // no header marker at the start
            break;
    }
}

// The bytes of a file holding text: plain, or gzip in one or more members. sound is false
// when the gzip stream was damaged (its content then need not match the text).
std::string Encode(Rng& rng, const std::string& text, bool& gzip, bool& sound) {
    sound = true;
    gzip = Chance(rng, 40);
    if (!gzip) {
        // A plain text that happens to start with the gzip magic is read as gzip.
        if (text.size() >= 2 && text[0] == '\x1f' && text[1] == '\x8b') sound = false;
        return text;
    }
    std::string bytes;
    size_t members = 1 + Below(rng, 3);
    size_t from = 0;
    for (size_t m = 0; m < members; m++) {
        size_t to = m + 1 == members ? text.size() : from + Below(rng, text.size() - from + 1);
        bytes += Testing::GzipBytes(std::string_view(text).substr(from, to - from), static_cast<int>(Below(rng, 10)));
        from = to;
    }
    if (Chance(rng, 10)) bytes += Testing::GzipBytes("", 6);  // an empty member after the rest
    if (Chance(rng, 25)) {
        sound = false;
        switch (Below(rng, 5)) {
            case 0: bytes.resize(Below(rng, bytes.size())); break;
            case 1:  // zero padding after the last member ends the data
                bytes += std::string(1 + Below(rng, 512), '\0');
                sound = true;
                break;
            case 2:
                for (size_t n = 1 + Below(rng, 100); n > 0; n--) bytes.push_back(static_cast<char>(rng()));
                break;
            case 3: bytes[Below(rng, bytes.size())] ^= static_cast<char>(1 + Below(rng, 255)); break;
            default: bytes += "\x1f\x8b"; break;
        }
    }
    return bytes;
}

// ---- running the readers ----

struct Seen {
    std::vector<Rec> recs;
    std::optional<std::string> error;  // the UserError's message
};

void CheckMessage(const std::string& message) {
    if (message.empty() || message.find('\n') != std::string::npos) Fail("error message not one line: " + Show(message));
}

Seen RunBuffered(int32_t format, const std::string& readsFN, const std::string* qualsFN, int32_t blockSize,
                 int32_t batch, size_t textBuffer, bool withQuals) {
    Seen seen;
    try {
        TextReader reads(readsFN, textBuffer);
        std::unique_ptr<TextReader> quals;
        if (qualsFN != nullptr) quals = std::make_unique<TextReader>(*qualsFN, textBuffer);
        BufferedReader reader(format, &reads, quals.get(), blockSize);
        std::vector<Sequence> h(static_cast<size_t>(batch)), s(h.size()), qh(h.size()), q(h.size());
        for (int rounds = 0;; rounds++) {
            int32_t n = 0;
            try {
                n = reader.ReadReads(batch, h, s, withQuals ? &qh : nullptr, q);
            } catch (const UserError& e) {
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
            if (rounds > 10000000) Fail("reader never ends");
        }
    } catch (const UserError& e) {
        CheckMessage(e.what());
        seen.error = e.what();
    }
    return seen;
}

Seen RunLineReads(int32_t format, const std::string& readsFN, const std::string* qualsFN, int32_t batch,
                  size_t textBuffer) {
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
        CheckMessage(e.what());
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

int32_t PickBlockSize(Rng& rng) {
    switch (Below(rng, 10)) {
        case 0: case 1: case 2: return static_cast<int32_t>(2 + Below(rng, 200));
        case 3: return 65536;
        case 4: return BufferedReader::defaultBlockSize;
        default: return static_cast<int32_t>(200 + Below(rng, 8000));
    }
}

int32_t PickBatch(Rng& rng) {
    switch (Below(rng, 4)) {
        case 0: return 1;
        case 1: return 1000;
        default: return static_cast<int32_t>(1 + Below(rng, 50));
    }
}

size_t PickTextBuffer(Rng& rng) {
    switch (Below(rng, 4)) {
        case 0: return 64;
        case 1: return 64 + Below(rng, 200);
        case 2: return 4096;
        default: return 1000000;
    }
}

bool IsBase(char c) { return std::string_view("ACGTacgt").find(c) != std::string_view::npos; }

// Packing the windows of delivered reads, whatever bytes they hold: sliding agrees with
// packing afresh, and a window of bases expands back to itself and reverse-complements
// like its text.
void CheckPacking(Rng& rng, const std::vector<Rec>& recs) {
    const int32_t k = static_cast<int32_t>(1 + Below(rng, 32));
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

struct Tally {
    std::atomic<int64_t> cases{0}, delivered{0}, stopped{0}, compared{0}, bytes{0};
};

void CheckFastq(Rng& rng, const std::string& dir, Tally& tally) {
    bool large = false;
    std::string text = FastqText(rng, large);
    bool mutated = Chance(rng, 60);
    if (mutated)
        for (size_t n = 1 + Below(rng, 4); n > 0; n--) Mutate(rng, text);
    bool gzip = false, sound = true;
    std::string bytes = Encode(rng, text, gzip, sound);
    std::string fn = Testing::WriteFile(dir + "/reads.fq", bytes);
    tally.bytes += static_cast<int64_t>(text.size());

    int32_t blockSize = PickBlockSize(rng), batch = PickBatch(rng);
    bool withQuals = Chance(rng, 85);
    std::string what = "FASTQ block " + std::to_string(blockSize) + " batch " + std::to_string(batch) +
                       (gzip ? " gzip" : " plain") + (mutated ? " mutated" : " well-formed");
    Seen seen = RunBuffered(MerStrings::fastqFormat, fn, nullptr, blockSize, batch, PickTextBuffer(rng), withQuals);
    for (const Rec& r : seen.recs) {
        if (r.s.find('\n') != std::string::npos || r.h.find('\n') != std::string::npos) Fail(what + ": LF in a field");
        if (withQuals && r.q.size() != r.s.size()) Fail(what + ": qualities not as long as the read: " + Show(r));
    }
    (seen.error ? tally.stopped : tally.delivered)++;

    if (sound) {
        tally.compared++;
        FastqModel m = ModelFastq(text);
        auto expectRun = [&](const Seen& got, const Expected& e, int32_t gotBatch, const std::string& label, bool quals) {
            std::vector<Rec> want = quals ? e.recs : WithoutQuals(e.recs);
            if (e.error) ExpectStopAt(got, want, static_cast<int64_t>(want.size()), gotBatch, label);
            else if (got.error) Fail(label + ": unexpected error: " + *got.error);
            else ExpectSame(got.recs, want, label);
        };
        expectRun(seen, ExpectFastq(m, static_cast<size_t>(blockSize)), batch, what, withQuals);

        int32_t lineBatch = PickBatch(rng);
        Seen lines = RunLineReads(MerStrings::fastqFormat, fn, nullptr, lineBatch, PickTextBuffer(rng));
        expectRun(lines, ExpectFastq(m, 0), lineBatch, "FASTQ line reads", true);

        // The counter frames FASTQ by the same rules, with blocks of the default size.
        if (!text.empty() && text[0] == '@') {
            Expected e = ExpectFastq(m, BufferedReader::defaultBlockSize);
            std::string want;
            for (const Rec& r : e.recs) want += r.s + "\n";
            std::string got;
            std::optional<std::string> error;
            try {
                TextReader file(fn, PickTextBuffer(rng));
                NorvaneCount::FastxBatcher batcher(file);
                NorvaneCount::ReadBatch b;
                while (batcher.Next(b, 1 + Below(rng, 5000))) got.append(reinterpret_cast<const char*>(b.bases.data()), b.length);
            } catch (const UserError& x) {
                CheckMessage(x.what());
                error = x.what();
            }
            if (e.error != error.has_value()) Fail("counter batches: " + (error ? "unexpected error: " + *error : std::string("no error")));
            if (e.error ? want.compare(0, got.size(), got) != 0 : got != want) Fail("counter batches: bases differ");
        }

        bool full = true;
        std::optional<int32_t> base;
        try {
            base = MerStrings::ResolveFastqQualAmbiguity(fn, full);
        } catch (const UserError& x) {
            CheckMessage(x.what());
        }
        // Within the first records: a low character decides 33 at once; a high one decides 64
        // when no low one follows in the window. A stop inside the window before a decision is
        // the reader's error.
        Expected e = ExpectFastq(m, BufferedReader::defaultBlockSize);
        std::optional<int32_t> wantBase;
        bool wantFull = true, sawHigh = false;
        size_t window = static_cast<size_t>(MerStrings::offsetEvidenceRecords);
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

        std::optional<std::string> lf;
        try {
            lf = MerStrings::LFConvention(fn);
        } catch (const UserError& x) {
            CheckMessage(x.what());
        }
        std::string firstLine = text.substr(0, text.find('\n'));
        std::optional<std::string> wantLF;
        if (!LoneCR(firstLine)) wantLF = firstLine.find('\r') != std::string::npos ? "\r\n" : "\n";
        if (lf != wantLF) Fail("line terminator convention wrong");
    } else {
        bool full = true;
        try {
            MerStrings::ResolveFastqQualAmbiguity(fn, full);
        } catch (const UserError& e) {
            CheckMessage(e.what());
        }
        try {
            MerStrings::LFConvention(fn);
        } catch (const UserError& e) {
            CheckMessage(e.what());
        }
        RunLineReads(MerStrings::fastqFormat, fn, nullptr, PickBatch(rng), PickTextBuffer(rng));
    }

    CheckPacking(rng, seen.recs);

    // Canonical form: a subtraction that stops at 0.
    int32_t qualBase = Chance(rng, 50) ? 33 : 64;
    for (size_t i = 0; i < seen.recs.size() && i < 50; i++) {
        Sequence q(seen.recs[i].q);
        MerStrings::ConvertQualsToCanonicalForm(q, MerStrings::fastqFormat, qualBase);
        for (int32_t j = 0; j < q.Length; j++)
            if (q[j] != std::max(static_cast<uint8_t>(seen.recs[i].q[static_cast<size_t>(j)]) - qualBase, 0))
                Fail("FASTQ canonical quality wrong");
    }
}

void CheckFasta(Rng& rng, const std::string& dir, Tally& tally) {
    bool large = false;
    bool hasQuals = Chance(rng, 60);
    std::string qualText;
    std::string text = FastaText(rng, hasQuals ? &qualText : nullptr, large);
    bool mutated = Chance(rng, 60);
    if (mutated) {
        for (size_t n = 1 + Below(rng, 4); n > 0; n--) {
            if (hasQuals && Chance(rng, 50)) Mutate(rng, qualText);
            else Mutate(rng, text);
        }
        if (hasQuals && Chance(rng, 10)) {  // fewer quality records
            size_t cut = qualText.rfind('>');
            if (cut != std::string::npos) qualText.resize(cut);
        }
    }
    bool gzip = false, sound = true, qualGzip = false, qualSound = true;
    std::string fn = Testing::WriteFile(dir + "/reads.fa", Encode(rng, text, gzip, sound));
    std::string qfn = dir + "/reads.qual";
    if (hasQuals) Testing::WriteFile(qfn, Encode(rng, qualText, qualGzip, qualSound));
    tally.bytes += static_cast<int64_t>(text.size() + qualText.size());

    int32_t batch = PickBatch(rng);
    bool withQuals = Chance(rng, 85);
    std::string what = std::string("FASTA") + (hasQuals ? "+quals" : "") + " batch " + std::to_string(batch) +
                       (gzip || qualGzip ? " gzip" : " plain") + (mutated ? " mutated" : " well-formed");
    Seen seen = RunBuffered(MerStrings::fastaFormat, fn, hasQuals ? &qfn : nullptr, PickBlockSize(rng), batch,
                            PickTextBuffer(rng), withQuals);
    (seen.error ? tally.stopped : tally.delivered)++;
    CheckPacking(rng, seen.recs);
    if (!sound || !qualSound) return;

    tally.compared++;
    FastaModel m = ModelFastaRun(text, hasQuals ? &qualText : nullptr, withQuals);
    std::vector<Rec> want = withQuals ? m.recs : WithoutQuals(m.recs);
    if (m.errorAt >= 0) ExpectStopAt(seen, want, m.errorAt, batch, what);
    else if (seen.error) Fail(what + ": unexpected error: " + *seen.error);
    else ExpectSame(seen.recs, want, what);

    // Without the length check the line reader gives the same records up to a bad value.
    FastaModel lm = ModelFastaRun(text, hasQuals ? &qualText : nullptr, false);
    int32_t lineBatch = PickBatch(rng);
    Seen lines = RunLineReads(MerStrings::fastaFormat, fn, hasQuals ? &qfn : nullptr, lineBatch, PickTextBuffer(rng));
    if (lm.errorAt >= 0) ExpectStopAt(lines, lm.recs, lm.errorAt, lineBatch, "FASTA line reads");
    else if (lines.error) Fail("FASTA line reads: unexpected error: " + *lines.error);
    else ExpectSame(lines.recs, lm.recs, "FASTA line reads");

    // The quality conversion alone, on the joined text and on random tokens.
    std::string tokens;
    static const char* pieces[] = {"0", "7", "255", "256", "-1", "00012", "x", "1x", "  ", " ", "40", "\t", "999999999999"};
    for (size_t n = Below(rng, 12); n > 0; n--) tokens += pieces[Below(rng, std::size(pieces))];
    Sequence q(tokens);
    std::optional<std::string> wantQ = ModelQualValues(tokens);
    try {
        MerStrings::ConvertQualsToCanonicalForm(q, MerStrings::fastaFormat, 0, "q.qual");
        if (!wantQ || q.View() != *wantQ) Fail("FASTA quality conversion of '" + Show(tokens) + "' wrong");
    } catch (const UserError& e) {
        CheckMessage(e.what());
        if (wantQ) Fail("FASTA quality conversion of '" + Show(tokens) + "' refused: " + e.what());
    }
}

uint64_t CaseSeed(uint64_t seed, uint64_t thread, uint64_t iteration) {
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(thread),
                      static_cast<uint32_t>(iteration), static_cast<uint32_t>(iteration >> 32)};
    uint32_t out[2];
    seq.generate(out, out + 2);
    return (static_cast<uint64_t>(out[0]) << 32) | out[1];
}

// Returns false (after saying why) when the case failed.
bool RunCase(uint64_t caseSeed, const std::string& dir, Tally& tally) {
    Rng rng(caseSeed);
    try {
        if (Chance(rng, 55)) CheckFastq(rng, dir, tally);
        else CheckFasta(rng, dir, tally);
    } catch (const Failure& f) {
        Out() << "FAIL case " << caseSeed << ": " << f.what << std::endl;
        return false;
    } catch (const std::exception& e) {
        Out() << "FAIL case " << caseSeed << ": exception that is no UserError: " << e.what() << std::endl;
        return false;
    }
    tally.cases++;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    int threads = 4;
    uint64_t seed = static_cast<uint64_t>(std::random_device{}());
    std::optional<uint64_t> oneCase;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (a == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--case") oneCase = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            Out() << "usage: " << argv[0] << " [--seconds N] [--threads T] [--seed S] [--case C]\n";
            return 2;
        }
    }
    // The readers' own warnings (dropped last records, undecided quality offsets) are expected
    // by the thousand; the driver reports on standard error.
    if (!oneCase && std::freopen("/dev/null", "w", stdout) == nullptr) return 2;
    // Warnings go to standard error too: the driver keeps its own copy of it for its report.
    if (!oneCase) {
        int saved = dup(STDERR_FILENO);
        if (saved < 0 || std::freopen("/dev/null", "w", stderr) == nullptr) return 2;
        Report().open("/dev/fd/" + std::to_string(saved));
    }

    Tally tally;
    if (oneCase) {
        bool ok = RunCase(*oneCase, ".", tally);
        Out() << (ok ? "case passed; its files are in the current directory\n" : "");
        return ok ? 0 : 1;
    }

    Out() << "input fuzz: seed " << seed << ", " << threads << " threads, " << seconds << " s\n";
    std::atomic<bool> stop{false}, failed{false};
    std::vector<std::atomic<int64_t>> beats(static_cast<size_t>(threads));
    std::vector<std::unique_ptr<Testing::TempDir>> dirs;
    for (int t = 0; t < threads; t++) dirs.push_back(std::make_unique<Testing::TempDir>());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&, t] {
            std::string dir = dirs[static_cast<size_t>(t)]->File("");
            dir.pop_back();
            for (uint64_t it = 0; !stop; it++) {
                if (!RunCase(CaseSeed(seed, static_cast<uint64_t>(t), it), dir, tally)) {
                    failed = true;
                    stop = true;
                }
                beats[static_cast<size_t>(t)]++;
            }
        });
    }
    auto start = std::chrono::steady_clock::now();
    std::vector<int64_t> lastBeat(static_cast<size_t>(threads), -1);
    std::vector<int> idle(static_cast<size_t>(threads), 0);
    while (!stop) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (size_t t = 0; t < lastBeat.size(); t++) {
            int64_t b = beats[t];
            idle[t] = b == lastBeat[t] ? idle[t] + 1 : 0;
            lastBeat[t] = b;
            if (idle[t] >= 120) {
                Out() << "HANG: thread " << t << " made no progress for 120 s; its input is in "
                          << dirs[t]->File("") << "\n";
                std::_Exit(3);
            }
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds) stop = true;
    }
    for (std::thread& w : workers) w.join();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Out() << "input fuzz: " << tally.cases << " cases passed in " << took << " s (" << tally.delivered
              << " ended in records, " << tally.stopped << " in a UserError, " << tally.compared
              << " compared with the reference parsers; " << tally.bytes / 1000000 << " MB of text)\n";
    return failed ? 1 : 0;
}
