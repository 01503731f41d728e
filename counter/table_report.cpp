/*
 * Prints a finished table's closing lines to standard output from a filled TableReport. The depth
 * threshold is worked out once, so the first line and the pasted command agree. File names pass
 * through the quoting helper only in that command, not in the prose lines.
 */
#include "counter/table_report.h"

#include <cstdarg>
#include <cstdio>

namespace NorvaneCount {

// Measures first, then writes into a string of that size; an empty result or a formatting error
// gives an empty string. The first pass uses up args, hence the copy.
std::string Printed(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is for the terminator, which lands on the string's own.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// An empty word becomes '' so it still counts as an argument; a'b becomes 'a'\''b'.
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_-+=.,/:@%") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void PrintTableReport(const TableReport& r) {
    // The histogram is dereferenced unchecked, so it must be set.
    const int32_t suggested = SuggestMinDepth(r.histogram->Counts());
    if (suggested > 0)
        std::printf("suggested -m %d\n", suggested);
    else
        std::printf("suggested -m 2 (the depth histogram %s shows no valley after the error peak)\n",
                    r.histogramFN.c_str());
    if (r.pairs)
        std::printf("pairs: %lld pairs, %lld distinct, %lld kept in %s (gap %d)\n",
                    static_cast<long long>(r.pairs->occurrences), static_cast<long long>(r.pairs->distinct),
                    static_cast<long long>(r.pairs->kept), r.pairsFN.c_str(), r.pairGap);
    std::printf("%s\n", r.summary.c_str());
    // The healer's command, ready to paste: the same threshold, table and reads.
    std::string next = "next: norvane -m ";  // appended piecewise: g++ 12 warns falsely on "literal" + std::string
    next += std::to_string(suggested > 0 ? suggested : 2);
    next += " -t ";
    next += std::to_string(r.threads);
    next.append(" ").append(ShellWord(r.countFN));
    for (const std::string& f : r.readFiles) next.append(" ").append(ShellWord(f));
    std::printf("%s\n", next.c_str());
}

}  // namespace NorvaneCount
