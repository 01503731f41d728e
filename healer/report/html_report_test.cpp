/*
 * Checks the HTML run report by searching the page's text: its escaping, markers, tables, charts
 * and size. Most cases start from one realistic data set, change the fields under test, render the
 * page and look for exact fragments of markup or read coordinates back from attributes. The
 * expected numbers therefore rest on the page's geometry, with a plot that begins at x 78 and is
 * 796 units wide, and on the order in which attributes are written. A change to the layout or the
 * wording of the page has to be matched here. The choice of how deep the spectrum goes is also
 * tested directly, without a page.
 */
#include "healer/report/html_report.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

namespace Norvane::Program {
namespace {

// A bacterial-like spectrum: errors falling steeply from depth 1, the genome's k-mers around
// depth 45, a few repeats at twice and ten times that, and a thin tail out to maxDepth.
std::vector<int64_t> BacterialSpectrum(size_t maxDepth = 2000) {
    // One element more than maxDepth, so that the index is the depth itself; index 0 stays 0.
    std::vector<int64_t> h(maxDepth + 1, 0);
    for (size_t d = 1; d <= maxDepth; d++) {
        const double x = static_cast<double>(d);
        const double errors = 4e7 * std::pow(x, -6.5);
        const double genome = 2.2e5 * std::exp(-(x - 45) * (x - 45) / 160);
        const double repeats = 900 * std::exp(-(x - 90) * (x - 90) / 400) + 20 * std::exp(-(x - 450) * (x - 450) / 5000);
        // The cast cuts fractions off, so beyond depth 600, where the three terms add up to less
        // than 1, the histogram is 0 but for the lone ones set next.
        h[d] = static_cast<int64_t>(errors + genome + repeats);
        // Single k-mers at multiples of 37, from 629 to 1998 with the default size: a sparse tail
        // that makes the histogram long without adding any weight to speak of.
        if (d > 600 && d % 37 == 0) h[d] = 1;
    }
    return h;
}

// The valley after the error peak, found as the healer finds it: the first rise.
int32_t FirstValley(const std::vector<int64_t>& h) {
    // Starts at depth 2, so a rise from depth 1 to 2 does not count as a valley. In the default
    // spectrum depths 8, 9 and 10 hold 96, 91 and 116 k-mers, and the first rise, from 9 to 10,
    // gives 9.
    for (size_t d = 2; d + 1 < h.size(); d++)
        if (h[d + 1] > h[d]) return static_cast<int32_t>(d);
    // 0 stands for no valley, as it does in the trough field that takes this value.
    return 0;
}

// The common starting point of the tests: each call builds a fresh object that the caller may
// change freely. The fates add up to the 1,600,000 of the reads counter, and fixesBeyond stays
// empty, so every fix is within the chart.
HtmlReportData RealisticData() {
    HtmlReportData data;
    data.title = "reads_healed8";
    data.version = "norvane 0.1.0";
    data.commandLine = "norvane -m auto -t 8 reads_25.kmers reads_1.fq.gz reads_2.fq.gz";
    data.histogram = BacterialSpectrum();
    data.trough = FirstValley(data.histogram);
    data.threshold = data.trough;
    data.thresholdFromHistogram = true;
    data.fates = {{"sound", 1'200'000}, {"healed", 350'000}, {"problem", 30'000}, {"abandoned", 5'000}, {"skipped", 15'000}};
    // All four series need the same length, here a read length of 150.
    std::vector<int64_t> subs(150), restored(150), removed(150), ns(150);
    for (size_t p = 0; p < 150; p++) {
        subs[p] = static_cast<int64_t>(800 + 30 * p + p * p);
        restored[p] = static_cast<int64_t>(20 + p / 3);
        removed[p] = static_cast<int64_t>(15 + p / 4);
        // The N fillings peak at the first base, while the other kinds grow along the read.
        ns[p] = p == 0 ? 900 : 2;
    }
    data.fixesByPosition = {{"substitutions", subs}, {"restored bases", restored}, {"removed bases", removed}, {"N fillings", ns}};
    data.settings = {{"-m", "8 (auto)"}, {"k", "25"}, {"threads", "8"}};
    data.timings = {{"loading", "3.210 s"}, {"healing", "41.002 s"}};
    data.counters = {{"reads", 1'600'000}, {"reads healed", 350'000}, {"substitutions", 2'000'000}};
    return data;
}

// Counts occurrences that do not overlap, as the search goes on behind each match. The part must
// not be empty, or the search would never move on.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

// The value of the first attribute `name` after `from` in text, or "" when there is none.
// (Plain searching: std::regex recurses once a character and overflows on a long point list.)
std::string AttributeAfter(const std::string& text, const std::string& from, const std::string& name) {
    const size_t start = text.find(from);
    if (start == std::string::npos) return "";
    // The leading space makes the name match whole, so that x is not found inside cx. The search
    // does not stop at the end of the element, so the attribute has to stand behind the text given
    // as from.
    const size_t at = text.find(" " + name + "=\"", start);
    if (at == std::string::npos) return "";
    // The 3 is for the space, the equals sign and the opening quote around the name.
    const size_t begin = at + name.size() + 3;
    return text.substr(begin, text.find('"', begin) - begin);
}

// Every number an SVG element is drawn from: coordinates, sizes and point lists.
std::vector<std::string> GeometryValues(const std::string& page) {
    std::vector<std::string> values;
    for (const char* name : {"x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "r", "width", "height", "points", "dy"}) {
        // With the space in front, x does not match in cx, nor width in a name such as
        // stroke-width.
        const std::string key = std::string(" ") + name + "=\"";
        for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
            const size_t begin = at + key.size();
            values.push_back(page.substr(begin, page.find('"', begin) - begin));
        }
    }
    return values;
}

// -?DIGITS(.DIGITS)?, as the page writes every coordinate.
bool IsPlainNumber(const std::string& token) {
    // Searching backwards from position 0 can only match there, so this tests for a leading minus
    // without touching an empty token.
    size_t i = token.rfind('-', 0) == 0 ? 1 : 0;
    // Moves i past a run of digits and tells whether there was at least one, which is what rejects
    // an empty token and a bare minus.
    auto digits = [&] {
        const size_t from = i;
        while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) i++;
        return i > from;
    };
    if (!digits()) return false;
    // The comma operator steps over the point before digits are required again, so "12." fails. An
    // exponent as in "1e5" is left over and fails the last check.
    if (i < token.size() && token[i] == '.' && (++i, !digits())) return false;
    return i == token.size();
}

// Passes when every number in the geometry is written plainly and neither "nan" nor "inf" stands
// as a word on the page. The second check covers the data's own texts too, so names used in a test
// must not contain those words.
void ExpectFiniteDrawing(const std::string& page, const std::string& what) {
    for (const std::string& value : GeometryValues(page)) {
        std::string token;
        // Runs one step past the end so that the last token, which has no separator behind it, is
        // checked as well.
        for (size_t i = 0; i <= value.size(); i++) {
            if (i < value.size() && value[i] != ' ' && value[i] != ',') {
                token += value[i];
                continue;
            }
            if (!token.empty()) {
                EXPECT_TRUE(IsPlainNumber(token)) << what << ": \"" << token << "\" in \"" << value.substr(0, 80) << "\"";
            }
            token.clear();
        }
    }
    // Nor as a word anywhere in the page, as printf writes them.
    std::string lower = page;
    // The cast to unsigned char is needed because tolower and isalpha are undefined for negative
    // values, which the bytes of UTF-8 text can be. Lowering keeps the length, so a position in
    // lower is also one in page.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string word : {"nan", "inf"}) {
        for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
            // Only whole words count: "information" has a letter behind "inf" and passes, while
            // "-inf" and "nan," are caught. The spelled-out "infinity" would pass by that rule and
            // is therefore named below.
            const bool starts = at == 0 || !std::isalpha(static_cast<unsigned char>(lower[at - 1]));
            const bool ends = at + 3 == lower.size() || !std::isalpha(static_cast<unsigned char>(lower[at + 3])) ||
                              lower.compare(at, 8, "infinity") == 0;
            EXPECT_FALSE(starts && ends) << what << ": " << page.substr(at >= 20 ? at - 20 : 0, 50);
        }
    }
}

// The x1 of the marker line of that kind, or NaN when there is none.
double MarkerX(const std::string& page, const std::string& kind) {
    const size_t at = page.find("class=\"marker " + kind + "\"");
    if (at == std::string::npos) return std::nan("");
    // The class stands behind the coordinates, so the search goes back from it to the start of its
    // line element. This needs x1 to be the first attribute; the text searched for is 10
    // characters long, and stod stops at the closing quote.
    const size_t line = page.rfind("<line x1=\"", at);
    return std::stod(page.substr(line + 10));
}

TEST(HtmlReport, EscapesTheFiveSpecialCharactersAndControls) {
    struct Case {
        std::string text, html;
    };
    // The string with a zero byte is built with its length of 9, since a plain literal would end
    // at that byte. The expected text is split before "bell" because the b and e would otherwise
    // be read as further digits of the hex escape.
    const Case cases[] = {
        {"plain/path_1.fq", "plain/path_1.fq"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a&b \"c\" 'd'", "a&amp;b &quot;c&quot; &#39;d&#39;"},
        {"&amp;", "&amp;amp;"},  // escaped once more, so it shows as typed
        {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
        {"tab\tline\n", "tab\tline\n"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8 passes as it is
    };
    for (const Case& c : cases) EXPECT_EQ(HtmlEscape(c.text), c.html) << c.text;
}

TEST(HtmlReport, EveryTextFromTheDataIsEscaped) {
    // Holds all five special characters, so a place that escapes only the angle brackets still
    // fails, by the search for the raw quotes or by the count.
    const std::string hostile = "<script>x('1')</script>\"&";
    const std::string escaped = "&lt;script&gt;x(&#39;1&#39;)&lt;/script&gt;&quot;&amp;";
    HtmlReportData data = RealisticData();
    data.title = hostile;
    data.version = hostile;
    data.commandLine = "norvane -o " + hostile;
    // The healed reads are not zero, so their bar segment is drawn and its tooltip carries the
    // name too.
    data.fates[1].first = hostile;
    data.fixesByPosition[0].first = hostile;
    data.settings[0] = {hostile, hostile};
    data.timings[0] = {hostile, hostile};
    data.counters[0].first = hostile;
    const std::string page = HtmlReport(data);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("x('1')"), std::string::npos);
    // title element, heading, version, command line, fate (legend and bar tooltip), fix kind,
    // setting name and value, timing name and value, counter
    EXPECT_GE(Count(page, escaped), 12u) << page;
}

TEST(HtmlReport, NeedsNothingFromOutsideThePage) {
    const std::string page = HtmlReport(RealisticData());
    // The ban on web addresses also rules out a namespace attribute on the drawings, which SVG
    // inside an HTML page does not need.
    for (const char* reference : {"http://", "https://", "src=", "href=", "url(", "@import", "<script", "<link", "<img",
                                  "<iframe", "<object", "<embed", "xlink:"})
        EXPECT_EQ(page.find(reference), std::string::npos) << reference;
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(Count(page, "<svg "), Count(page, "</svg>"));
    // The last 8 characters are the closing tag and its newline, so a page cut short is noticed.
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST(HtmlReport, MarksTheTroughAndTheThresholdWhereTheyAre) {
    struct Case {
        int32_t trough, threshold;
        bool fromHistogram;
        std::string thresholdLabel;  // empty: no threshold marker
    };
    // The labels end with the opening bracket of the next tag, so that 5 cannot match 50 and a
    // threshold given by hand cannot pass with the remark about the histogram behind it. A depth
    // of 0 means that the marker is left out.
    const Case cases[] = {
        {8, 12, false, "threshold -m 12<"},
        {9, 9, true, "threshold -m 9 (from the histogram)<"},
        {0, 5, false, "threshold -m 5<"},
        {8, 0, false, ""},
    };
    for (const Case& c : cases) {
        HtmlReportData data = RealisticData();
        data.trough = c.trough;
        data.threshold = c.threshold;
        data.thresholdFromHistogram = c.fromHistogram;
        const std::string page = HtmlReport(data);
        const double troughX = MarkerX(page, "trough"), thresholdX = MarkerX(page, "threshold");
        const std::string at = "trough " + std::to_string(c.trough) + ", -m " + std::to_string(c.threshold);
        EXPECT_EQ(page.find("trough at depth " + std::to_string(c.trough) + "<") != std::string::npos, c.trough > 0) << at;
        EXPECT_EQ(!std::isnan(troughX), c.trough > 0) << at;
        // A missing marker is reported as NaN, which is not equal even to itself, so its absence
        // has to be asked for with isnan.
        EXPECT_EQ(!std::isnan(thresholdX), !c.thresholdLabel.empty()) << at;
        if (!c.thresholdLabel.empty()) {
            EXPECT_NE(page.find(c.thresholdLabel), std::string::npos) << at;
        }
        // On one log axis from depth 1: in the plot, in order, and apart as far as the depths are.
        if (c.trough > 0 && c.threshold > 0) {
            EXPECT_GT(troughX, 78) << at;
            EXPECT_LT(thresholdX, 78 + 796) << at;
            if (c.trough == c.threshold) {
                EXPECT_DOUBLE_EQ(troughX, thresholdX) << at;
            } else {
                EXPECT_LT(troughX, thresholdX) << at;
            }
        }
    }
    // The spread of x from depth 1 is proportional to the log of the depth.
    HtmlReportData data = RealisticData();
    data.trough = 10;
    data.threshold = 100;
    const std::string page = HtmlReport(data);
    // The log of 100 is twice the log of 10, so the threshold must stand twice as far from the
    // left edge at 78 as the trough. The tolerance leaves room for rounding: with one decimal the
    // first distance is off by up to 0.05 and the doubled one by up to 0.1.
    EXPECT_NEAR(MarkerX(page, "threshold") - 78, 2 * (MarkerX(page, "trough") - 78), 0.2);
}

TEST(HtmlReport, FatesHaveTheirCountsAndShares) {
    HtmlReportData data = RealisticData();
    // 1,000 reads on a bar of 900 units make 0.9 units a read: 600 reads give 540, 300 give 270,
    // 75 give 67.5 and 25 give 22.5, each segment starting where the one before ends.
    data.fates = {{"sound", 600}, {"healed", 300}, {"problem", 75}, {"abandoned", 25}, {"skipped", 0}};
    const std::string page = HtmlReport(data);
    for (const char* row : {"sound</td><td class=\"num\">600</td><td class=\"num\">60.00%",
                            "healed</td><td class=\"num\">300</td><td class=\"num\">30.00%",
                            "problem</td><td class=\"num\">75</td><td class=\"num\">7.50%",
                            "abandoned</td><td class=\"num\">25</td><td class=\"num\">2.50%",
                            "skipped</td><td class=\"num\">0</td><td class=\"num\">0.00%",
                            "all reads</td><td class=\"num\">1,000</td><td class=\"num\">100.00%"})
        EXPECT_NE(page.find(row), std::string::npos) << row;
    // The bar's segments span its 900 units in proportion; an empty fate has none.
    for (const char* segment : {"<rect x=\"0.0\" y=\"2\" width=\"540.0\"", "<rect x=\"540.0\" y=\"2\" width=\"270.0\"",
                                "<rect x=\"810.0\" y=\"2\" width=\"67.5\"", "<rect x=\"877.5\" y=\"2\" width=\"22.5\""})
        EXPECT_NE(page.find(segment), std::string::npos) << segment;
    // Four segments for five fates, as the skipped reads are 0.
    EXPECT_EQ(Count(page, "\" y=\"2\" width=\""), 4u);

    // Shares are rounded to two decimals, so one read in 1,234,568 shows as 0.00% and the rest as
    // 100.00%, while the counts stay exact.
    data.fates = {{"sound", 1'234'567}, {"healed", 1}};
    const std::string big = HtmlReport(data);
    EXPECT_NE(big.find("1,234,567</td><td class=\"num\">100.00%"), std::string::npos);
    EXPECT_NE(big.find("healed</td><td class=\"num\">1</td><td class=\"num\">0.00%"), std::string::npos);
}

TEST(HtmlReport, FixesArePlottedByPositionWithTheirTotals) {
    HtmlReportData data = RealisticData();
    data.fixesByPosition = {{"substitutions", {1, 2, 3, 4}}, {"N fillings", {0, 0, 0, 0}}};
    const std::string page = HtmlReport(data);
    EXPECT_EQ(Count(page, "<polyline class=\"fixes\""), 2u);
    EXPECT_NE(page.find("substitutions</td><td class=\"num\">10</td><td class=\"num\">100.00%"), std::string::npos);
    EXPECT_NE(page.find("N fillings</td><td class=\"num\">0</td><td class=\"num\">0.00%"), std::string::npos);
    // Four positions, four points; the most fixes at the last position, at the top of the plot.
    EXPECT_EQ(AttributeAfter(page, "<polyline class=\"fixes\"", "points"), "78.0,226.0 343.3,156.0 608.7,86.0 874.0,16.0");
    EXPECT_EQ(page.find("Not drawn"), std::string::npos);

    // Fixes further along than the chart goes are in the totals, and the page says so.
    data.fixesBeyond = {5, 2};
    data.chartedPositions = 1000;
    const std::string longer = HtmlReport(data);
    EXPECT_NE(longer.find("substitutions</td><td class=\"num\">15</td><td class=\"num\">88.24%"), std::string::npos);
    EXPECT_NE(longer.find("N fillings</td><td class=\"num\">2</td>"), std::string::npos);
    EXPECT_NE(longer.find("Not drawn, but in the totals: the fixes further along a read than position 1,000: 5 "
                          "substitutions, 2 N fillings."),
              std::string::npos);
    EXPECT_EQ(AttributeAfter(longer, "<polyline class=\"fixes\"", "points"), "78.0,226.0 343.3,156.0 608.7,86.0 874.0,16.0");
    // With nothing but fixes beyond the chart, the page must not claim that there were none: it
    // names the charted range and keeps the totals.
    data.fixesByPosition = {{"substitutions", {0, 0}}, {"N fillings", {0, 0}}};
    const std::string onlyBeyond = HtmlReport(data);
    EXPECT_NE(onlyBeyond.find("No fixes within the first 1,000 positions of the reads."), std::string::npos);
    EXPECT_NE(onlyBeyond.find("substitutions</td><td class=\"num\">5</td>"), std::string::npos);
    EXPECT_EQ(Count(onlyBeyond, "<polyline class=\"fixes\""), 0u);
    // Cleared so that the cases below depend on the drawn counts alone.
    data.fixesBeyond.clear();

    // A kind far rarer than another gets a chart of its own scale, as does every kind with fixes.
    struct Case {
        std::vector<int64_t> first, second;
        size_t lines;
    };
    // In the first case the two kinds stand exactly ten to one, in their peaks of 30 and 3 as in
    // their totals, which still shares one chart. In the second the peaks are a hundred to one, so
    // two lines in the common chart are joined by one in each kind's own. A kind without fixes
    // gets no chart of its own, nor does it cause one for the other.
    const Case cases[] = {
        {{10, 20, 30}, {1, 2, 3}, 2},     // within ten times: one chart
        {{10, 20, 300}, {1, 2, 3}, 2 + 2},
        {{10, 20, 300}, {0, 0, 0}, 2},    // one kind with fixes
    };
    for (const Case& c : cases) {
        data.fixesByPosition = {{"substitutions", c.first}, {"restored bases", c.second}};
        const std::string fixes = HtmlReport(data);
        EXPECT_EQ(Count(fixes, "<polyline class=\"fixes\""), c.lines) << c.first[2] << " " << c.second[2];
        EXPECT_EQ(fixes.find("own scale") != std::string::npos, c.lines > 2) << c.first[2] << " " << c.second[2];
    }
}

TEST(HtmlReport, DegenerateDataGivesAPageWithoutNonNumbers) {
    struct Case {
        std::string name;
        // A plain function pointer is enough, as none of the lambdas below captures anything.
        void (*change)(HtmlReportData&);
        std::vector<std::string> says;
    };
    // Each case aims at a place where a scale could divide by zero or take the log of zero or
    // less: empty or zero totals, a single position with no distance to spread over, negative
    // counts, or series that end at different positions.
    const Case cases[] = {
        {"nothing at all", [](HtmlReportData& d) { d = HtmlReportData(); },
         {"No histogram", "No reads were counted", "No fixes were made", "None recorded"}},
        {"empty histogram", [](HtmlReportData& d) { d.histogram.clear(); }, {"No histogram"}},
        {"histogram of only depth 0", [](HtmlReportData& d) { d.histogram = {7}; }, {"No histogram"}},
        {"histogram of zeros", [](HtmlReportData& d) { d.histogram.assign(50, 0); }, {"No histogram"}},
        {"one depth", [](HtmlReportData& d) { d.histogram = {0, 5}; }, {"distinct k-mers"}},
        {"equal counts", [](HtmlReportData& d) { d.histogram = {0, 1, 1, 1, 1}; }, {"distinct k-mers"}},
        {"negative counts", [](HtmlReportData& d) { d.histogram = {0, -5, 3, -1, 2}; }, {"distinct k-mers"}},
        {"markers beyond the histogram", [](HtmlReportData& d) { d.histogram = {0, 9, 3}; d.trough = 40; d.threshold = 50; },
         {"trough at depth 40"}},
        {"zero reads", [](HtmlReportData& d) { for (auto& f : d.fates) f.second = 0; }, {"No reads were counted"}},
        {"no fates", [](HtmlReportData& d) { d.fates.clear(); }, {"No reads were counted"}},
        {"no fix series", [](HtmlReportData& d) { d.fixesByPosition.clear(); }, {"No fixes were made"}},
        {"empty fix series", [](HtmlReportData& d) { for (auto& f : d.fixesByPosition) f.second.clear(); },
         {"No fixes were made"}},
        {"zero fixes", [](HtmlReportData& d) { for (auto& f : d.fixesByPosition) f.second.assign(150, 0); },
         {"No fixes were made"}},
        {"one position", [](HtmlReportData& d) { d.fixesByPosition = {{"substitutions", {3}}}; }, {"<circle"}},
        {"series of unequal length", [](HtmlReportData& d) { d.fixesByPosition = {{"a", {1, 2, 3}}, {"b", {4}}}; },
         {"<polyline class=\"fixes\""}},
        {"huge counts", [](HtmlReportData& d) {
             // The sums still fit into 64 bits, even with each depth's count multiplied by its
             // depth (about five eighths of the maximum), but a count multiplied by the bar's 900
             // units would not.
             d.histogram = {0, INT64_MAX / 4, 1, INT64_MAX / 8};
             d.fates = {{"sound", INT64_MAX / 4}, {"healed", INT64_MAX / 4}};
             d.fixesByPosition = {{"substitutions", {INT64_MAX / 8, 0}}};
         },
         {"distinct k-mers"}},
    };
    for (const Case& c : cases) {
        // Fresh data for each case, so apart from the first, which empties everything, only the
        // changed part is unusual.
        HtmlReportData data = RealisticData();
        c.change(data);
        const std::string page = HtmlReport(data);
        ExpectFiniteDrawing(page, c.name);
        for (const std::string& part : c.says) EXPECT_NE(page.find(part), std::string::npos) << c.name << ": " << part;
        EXPECT_EQ(page.substr(page.size() - 8), "</html>\n") << c.name;
    }
    ExpectFiniteDrawing(HtmlReport(RealisticData()), "realistic");
}

TEST(HtmlReport, ShowsTheSpectrumUpToASensibleDepth) {
    const std::vector<int64_t> bacterial = BacterialSpectrum();
    const int32_t valley = FirstValley(bacterial);
    // The bacterial case below uses this valley as its trough, so the test stops here if the
    // spectrum has lost its shape.
    ASSERT_GT(valley, 4);
    ASSERT_LT(valley, 15);
    // A falling tail with no valley: each depth holds the same share of all k-mers.
    std::vector<int64_t> even(1001, 0);
    // A count of 1,000,000 / d seen d times makes about 1,000,000 k-mers at each depth, so 99.9 %
    // of them are reached after about 999 of the 1,000 depths.
    for (size_t d = 1; d <= 1000; d++) even[d] = 1'000'000 / static_cast<int64_t>(d);
    struct Case {
        std::string name;
        std::vector<int64_t> histogram;
        int32_t trough, threshold;
        int64_t low, high;
    };
    // In the bacterial case the repeats around depth 450 hold about 0.4 % of all k-mers, so 99.9 %
    // is reached only among them and the limit of 5 * 45 = 225 takes over. In the last three cases
    // low equals high: the minimum of 10 wins over a histogram ending at 3, and thresholds of 30
    // and 8 are doubled to 60 and 16.
    const Case cases[] = {
        // Repeats out to 2000 would squeeze the peak into a corner: 5 times the peak at most.
        {"bacterial", bacterial, valley, valley, 2 * 45, 5 * 45},
        {"no valley: 99.9 % of the k-mers", even, 0, 0, 998, 1000},
        {"short histogram", {0, 50, 20, 5}, 0, 0, 10, 10},
        {"threshold beyond the data", {0, 50, 20, 5}, 0, 30, 60, 60},
        {"no histogram, a threshold", {}, 0, 8, 16, 16},
    };
    for (const Case& c : cases) {
        const int64_t limit = SpectrumDepthLimit(c.histogram, c.trough, c.threshold);
        EXPECT_GE(limit, c.low) << c.name;
        EXPECT_LE(limit, c.high) << c.name;
    }
}

TEST(HtmlReport, StaysSmallForADeepHistogramAndLongReads) {
    HtmlReportData data = RealisticData();
    data.histogram.assign(10'001, 0);
    // The remainder adds a ripple, so that neighbouring depths rise and fall and the curve has
    // real detail to thin out.
    for (size_t d = 1; d <= 10'000; d++) data.histogram[d] = 100'000'000 / static_cast<int64_t>(d) + static_cast<int64_t>(d % 7);
    // The trough of the realistic data belongs to the histogram just replaced.
    data.trough = 0;
    for (auto& f : data.fixesByPosition) {
        f.second.resize(300);
        for (size_t p = 0; p < 300; p++) f.second[p] = static_cast<int64_t>(1000 + p * 37 % 101);
    }
    // The shifted 1 has 64 bits, since the shifts go up to 59 and would overflow an int.
    for (int i = 0; i < 60; i++) data.counters.push_back({"counter " + std::to_string(i), int64_t{1} << i});
    const std::string page = HtmlReport(data);
    EXPECT_LT(page.size(), 200'000u);
    // The curve holds at most two points a pixel column of its 796-unit-wide plot.
    const size_t points = Count(AttributeAfter(page, "<polyline class=\"curve\"", "points"), ",");
    // The lower bound guards against thinning too far. The upper one takes 797 columns, as a width
    // of 796 units has a column at both ends; on the log axis the low depths lie several columns
    // apart, so the curve stays below it.
    EXPECT_GT(points, 300u);
    EXPECT_LE(points, 2u * 797u);

    // Very long reads are averaged into buckets.
    for (auto& f : data.fixesByPosition) f.second.assign(100'000, 1);
    const std::string longReads = HtmlReport(data);
    EXPECT_LT(longReads.size(), 300'000u);
    EXPECT_NE(longReads.find("mean over 167 positions"), std::string::npos);
    ExpectFiniteDrawing(longReads, "long reads");
}

}  // namespace
}  // namespace Norvane::Program
