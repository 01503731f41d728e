/*
 * Sums the statistics files of several runs into one of the same layout. MergeStatsMain checks and
 * reads the inputs, MergeStatistics adds them up line by line, and the result is written through a
 * pending output that is committed last. Lines are matched by position, and their labels must
 * agree, so files of a different layout are refused instead of being summed wrongly. Settings
 * lines must be identical and are carried over, not added.
 */
#include "healer/report/stats_merge.h"

#include <charconv>
#include <iostream>

#include "common/errors.h"
#include "common/pending_output.h"
#include "common/same_file.h"
#include "common/text_reader.h"
#include "common/text_writer.h"
#include "healer/report/run_report.h"

namespace Norvane::Program {

namespace {

// One line taken apart. Unless it is the settings line, decimal tells which of count and seconds
// holds the value; the other stays zero.
struct Figure {
    bool decimal = false;  // a time, "12.345"
    bool settings = false;  // the settings line: the same in every file, not summed
    int64_t count = 0;
    double seconds = 0;
    std::string label;  // from the space after the value; the whole line for settings
};

// Splits at the first space: "12.346 seconds healing" gives 12.346 and " seconds healing". False
// means the line is no figure, and the contents of figure are then not to be used.
bool ParseFigure(const std::string& line, Figure& figure) {
    if (line.starts_with(settingsLinePrefix)) {
        figure.settings = true;
        figure.label = line;
        return true;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0) return false;
    const char* begin = line.data();
    const char* end = begin + space;
    figure.label = line.substr(space);
    // Only a point before the space marks a time. One inside the label does not count, and with no
    // point at all npos is never below space.
    figure.decimal = line.find('.') < space;
    if (figure.decimal) {
        auto [p, e] = std::from_chars(begin, end, figure.seconds);
        return e == std::errc() && p == end && figure.seconds >= 0;
    }
    auto [p, e] = std::from_chars(begin, end, figure.count);
    // p == end refuses digits with something after them, such as 12x; a number too large for
    // int64_t comes back as an error in e.
    return e == std::errc() && p == end && figure.count >= 0;
}

// A newline at the end of the text adds no empty line, but an empty line in the middle is kept and
// later refused as no figure.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Files written with \r\n are read like those with \n, so the two kinds can be merged.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

// names and contents run in parallel, names serving only the messages. The first file sets the
// layout the others must match. Each file's first line, its command line, is skipped and replaced
// by commandLine. For example, "10 reads healed" and "5 reads healed" give "15 reads healed".
std::string MergeStatistics(const std::vector<std::string>& names, const std::vector<std::string>& contents,
                            const std::string& commandLine) {
    std::vector<Figure> sums;
    size_t expectedLines = 0;
    for (size_t f = 0; f < contents.size(); f++) {
        const std::vector<std::string> lines = Lines(contents[f]);
        if (f == 0) {
            expectedLines = lines.size();
            if (expectedLines < 3) throw CommonCode::UserError(names[f] + ": too short for a statistics file of norvane");
        }
        // Also keeps sums[i - 1] below in range, since sums has one entry for each line of the
        // first file after its command line.
        if (lines.size() != expectedLines)
            throw CommonCode::UserError(names[f] + ": " + std::to_string(lines.size()) + " lines where " + names[0] +
                                        " has " + std::to_string(expectedLines) + " (statistics of another version?)");
        for (size_t i = 1; i < lines.size(); i++) {
            Figure figure;
            if (!ParseFigure(lines[i], figure))
                throw CommonCode::UserError(names[f] + ": line " + std::to_string(i + 1) +
                                            " is not a count or a time: " + lines[i].substr(0, 60));
            if (f == 0) {
                sums.push_back(figure);
                continue;
            }
            Figure& sum = sums[i - 1];
            // Runs healed otherwise are no chunks of one run: their sums would describe none.
            if (figure.settings && sum.settings && figure.label != sum.label)
                throw CommonCode::UserError(names[f] + ": '" + figure.label + "' where " + names[0] + " has '" +
                                            sum.label + "': runs healed otherwise do not sum into one run");
            // Catches a count facing a time or a settings line facing a figure, as well as
            // differing labels.
            if (figure.label != sum.label || figure.decimal != sum.decimal || figure.settings != sum.settings)
                throw CommonCode::UserError(names[f] + ": line " + std::to_string(i + 1) + " is '" + lines[i] +
                                            "' where " + names[0] + " has '" +
                                            (sum.decimal ? "" : std::to_string(sum.count)) + sum.label + "'");
            // Both are added without asking which is in use, as the unused one is zero on both
            // sides.
            sum.count += figure.count;
            sum.seconds += figure.seconds;
        }
    }
    std::string text = commandLine + "\n";
    for (const Figure& sum : sums) {
        if (sum.settings) {
            text += sum.label + "\n";
            continue;
        }
        text += sum.decimal ? FormatSeconds(sum.seconds) : std::to_string(sum.count);
        // The label still has its leading space, so the line comes out in the form it was read.
        // The merged text can therefore be an input of a later merge.
        text += sum.label + "\n";
    }
    return text;
}

int MergeStatsMain(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        throw CommonCode::UserError("usage: norvane merge-stats OUT_stats.txt IN_stats.txt... (the statistics of "
                                    "runs over chunks of one sample, summed)",
                                    2);
    }
    const std::string& out = args[0];
    std::vector<std::string> names(args.begin() + 1, args.end()), contents;
    // A file named twice (by another path, or through a link) would count its run twice.
    std::vector<std::optional<CommonCode::FileId>> seen;  // nothing for a file the reader below will refuse
    for (const std::string& name : names) {
        // The names are compared as text first, which needs no file to exist; SameFile is there
        // for one file reached by two paths.
        if (name == out || CommonCode::SameFile(name, out))
            throw CommonCode::UserError("output " + out + " is also an input", 2);
        const std::optional<CommonCode::FileId> id = CommonCode::FileIdOf(name);
        // The test of id matters: two empty ids compare equal, so without it two files that cannot
        // be identified would be reported as one given twice.
        for (size_t i = 0; id && i < seen.size(); i++)
            if (seen[i] == id) throw CommonCode::UserError("statistics file given twice: " + names[i] + " and " + name, 2);
        // Stored even when empty, so that seen[i] stays in step with names[i].
        seen.push_back(id);
        CommonCode::TextReader reader(name, 1 << 16);
        std::string text;
        uint8_t chunk[65536];
        while (size_t n = reader.Read(chunk, sizeof chunk)) text.append(reinterpret_cast<char*>(chunk), n);
        contents.push_back(std::move(text));
    }
    std::vector<std::string> commandArgs = {"merge-stats"};
    commandArgs.insert(commandArgs.end(), args.begin(), args.end());
    // Merged in full before the output is opened, so inputs that do not fit together throw before
    // the output is touched.
    const std::string merged = MergeStatistics(names, contents, MakeCommandLine(commandArgs));
    CommonCode::PendingOutput output(out);
    {
        CommonCode::TextWriter writer(output, false, "\n");
        writer.Write(merged);
        // The writer must be closed before Commit(), so that the whole text has reached the
        // pending output by then.
        writer.Close();
    }
    output.Commit();
    std::cout << "merged " << names.size() << " statistics files into " << out << std::endl;
    return 0;
}

}  // namespace Norvane::Program
