/*
 * Turns one healed read and its qualities into FASTA or FASTQ lines, for a file writer or a memory
 * buffer. The exported functions pass straight through to shared templates, so both kinds of
 * output get their layout from the same code. readsFormat picks the layout at each call. Quality
 * values are converted in small stack arrays and written out piece by piece, so a long read needs
 * no allocation here.
 */
#include "healer/healing/healed_output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/read_formats.h"

namespace Norvane::Program {

using CommonCode::Sequence;
using CommonCode::TextBuffer;
using CommonCode::TextWriter;
using CommonCode::MerStrings::fastaFormat;
using CommonCode::MerStrings::fastqFormat;

namespace {

// "N " for every quality value, so a line of values is laid out by copying.
struct QualText {
    // Three digits and a space fill the four bytes, as in "255 ". A shorter text such as "7 " uses
    // two, and length counts them, the space included.
    std::array<char, 4> text;
    uint8_t length;
};

constexpr std::array<QualText, 256> MakeQualTexts() {
    std::array<QualText, 256> texts{};
    for (int v = 0; v < 256; v++) {
        QualText& t = texts[v];
        t.length = 0;
        // Leading zeros are left out but inner ones are kept: 105 gives 1, then 105 / 10 % 10 = 0,
        // then 5, because the tens test looks at the whole value and not at the digit.
        if (v >= 100) t.text[t.length++] = static_cast<char>('0' + v / 100);
        if (v >= 10) t.text[t.length++] = static_cast<char>('0' + v / 10 % 10);
        t.text[t.length++] = static_cast<char>('0' + v % 10);
        t.text[t.length++] = ' ';
    }
    return texts;
}

constexpr std::array<QualText, 256> qualTexts = MakeQualTexts();

template <class W>
void WriteLine(W& w, const Sequence& s) {
    w.Write(s.Bases.data(), static_cast<size_t>(s.Length));
    w.Write(w.LineTerminator());
}

template <class W>
void WriteFastaQuals(W& w, const Sequence& quals) {
    // Room for 60 texts of four bytes, 240 in all. Before the last value n is at most 59 * 4 =
    // 236, so the fixed four-byte copy stays inside the array.
    std::array<uint8_t, fastaLineLength * 4> line;
    for (int32_t start = 0; start < quals.Length; start += fastaLineLength) {
        int32_t end = std::min(quals.Length, start + fastaLineLength);
        size_t n = 0;
        for (int32_t i = start; i < end; i++) {
            // all four bytes copied, only the text's own kept: a fixed-size copy is one store
            const QualText& t = qualTexts[quals.Bases[i]];
            std::memcpy(line.data() + n, t.text.data(), t.text.size());
            // Moves on by the text's own length, so the next copy overwrites the unused bytes of
            // this one.
            n += t.length;
        }
        w.Write(line.data(), n);
        w.Write(w.LineTerminator());
    }
}

template <class W>
void WriteFastqQuals(W& w, const Sequence& quals, int32_t qualBase) {
    // Encoded a chunk at a time on the stack: the caller's buffer stays canonical.
    std::array<uint8_t, 256> chunk;
    const uint8_t base = static_cast<uint8_t>(qualBase);
    for (int32_t start = 0; start < quals.Length; start += static_cast<int32_t>(chunk.size())) {
        int32_t n = std::min(quals.Length - start, static_cast<int32_t>(chunk.size()));
        const uint8_t* q = quals.Bases.data() + start;
        // The cast keeps the low eight bits: with an offset of 33, a value of 40 gives 73, and 255
        // gives 288, which wraps to 32.
        for (int32_t i = 0; i < n; i++) chunk[i] = static_cast<uint8_t>(q[i] + base);
        w.Write(chunk.data(), static_cast<size_t>(n));
    }
    // One terminator after all the chunks, so the chunk size never shows in the output. An empty
    // read skips the loop and still gets its line.
    w.Write(w.LineTerminator());
}

template <class W>
void SaveRead(const HealSettings& settings, W* healedFile, const Sequence* readHeader, const Sequence& healedRead) {
    if (healedFile == nullptr) return;
    W& w = *healedFile;
    if (readHeader != nullptr) WriteLine(w, *readHeader);
    // Every format but FASTA takes this one-line form, whereas SaveQual writes nothing for a
    // format that is neither FASTA nor FASTQ.
    if (settings.readsFormat != fastaFormat) {
        WriteLine(w, healedRead);
        return;
    }
    for (int32_t start = 0; start < healedRead.Length; start += fastaLineLength) {
        int32_t n = std::min(fastaLineLength, healedRead.Length - start);
        w.Write(healedRead.Bases.data() + start, static_cast<size_t>(n));
        w.Write(w.LineTerminator());
    }
}

template <class W>
void SaveQual(const HealSettings& settings, W* healedQualFile, const Sequence& qualHeader,
              const Sequence& healedQuals) {
    if (healedQualFile == nullptr) return;
    W& w = *healedQualFile;
    if (settings.readsFormat == fastaFormat) {
        if (qualHeader.Length > 0) WriteLine(w, qualHeader);
        WriteFastaQuals(w, healedQuals);
    } else if (settings.readsFormat == fastqFormat) {
        // The third line of a record must be there, and start with '+', for the file to stay framed.
        if (qualHeader.Length > 0)
            WriteLine(w, qualHeader);
        else
            w.WriteLine("+");
        WriteFastqQuals(w, healedQuals, settings.qualBase);
    }
}

template <class W>
void SaveReadAndQual(const HealSettings& settings, W* healedReads, W* healedQuals, const Sequence& readHeader,
                     const Sequence& read, const Sequence& qualHeader, const Sequence& quals) {
    // The read must go first: with one FASTQ writer passed for both, this order puts the header
    // and bases ahead of the '+' line and the qualities.
    SaveRead(settings, healedReads, &readHeader, read);
    SaveQual(settings, healedQuals, qualHeader, quals);
}

}  // namespace

void SaveHealedReadAndQual(const HealSettings& settings, TextWriter* healedReads, TextWriter* healedQuals,
                           const Sequence& readHeader, const Sequence& read, const Sequence& qualHeader,
                           const Sequence& quals) {
    SaveReadAndQual(settings, healedReads, healedQuals, readHeader, read, qualHeader, quals);
}
void FormatHealedReadAndQual(const HealSettings& settings, TextBuffer* healedReads, TextBuffer* healedQuals,
                             const Sequence& readHeader, const Sequence& read, const Sequence& qualHeader,
                             const Sequence& quals) {
    SaveReadAndQual(settings, healedReads, healedQuals, readHeader, read, qualHeader, quals);
}
void SaveHealedRead(const HealSettings& settings, TextWriter* healedFile, const Sequence* readHeader,
                    const Sequence& healedRead) {
    SaveRead(settings, healedFile, readHeader, healedRead);
}
void SaveHealedQual(const HealSettings& settings, TextWriter* healedQualFile, const Sequence& qualHeader,
                    const Sequence& healedQuals) {
    SaveQual(settings, healedQualFile, qualHeader, healedQuals);
}

}  // namespace Norvane::Program
