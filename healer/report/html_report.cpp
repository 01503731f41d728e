/*
 * Turns the figures of one run into a single HTML page held in a string, with its style sheet and
 * SVG charts written inline. HtmlReport appends the sections in page order, and the section
 * builders return a complete element each, with a short message in place of a chart that has
 * nothing to show. The spectrum is measured first, and the measures fix the log-log canvas on
 * which axes, curve and markers are placed. The fixes are totalled first in the same way, and the
 * longest series sets the buckets that the shared chart and the small panels both use.
 */
#include "healer/report/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "healer/report/svg_drawing.h"

namespace Norvane::Program {

namespace {

using namespace Svg;

// Okabe-Ito colours: told apart with the common colour-vision deficiencies; the dash patterns
// of the fix lines tell them apart on a black-and-white print too.
constexpr const char* fateColours[] = {"#009E73", "#0072B2", "#E69F00", "#D55E00", "#999999", "#CC79A7", "#56B4E9"};
constexpr const char* fixColours[] = {"#0072B2", "#E69F00", "#009E73", "#CC79A7", "#D55E00", "#56B4E9", "#000000"};
constexpr const char* fixDashes[] = {"", "8 4", "2 3", "10 3 2 3", "4 4", "1 2", "12 2"};
// The length of each of the three arrays above, which are indexed modulo it. A list longer than 7
// starts over, so an eighth kind looks like the first. Raising it needs a new entry in all three
// arrays, or the shorter ones would be read past their end.
constexpr size_t paletteSize = 7;
constexpr const char* thresholdColour = "#D55E00";
constexpr const char* curveColour = "#0072B2";

// part of total as "12.34%", or a dash when there is no total to take a share of.
std::string Percent(int64_t part, int64_t total) {
    if (total <= 0) return "&ndash;";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", 100.0 * static_cast<double>(part) / static_cast<double>(total));
    return text;
}

// The message goes into the markup as it stands, so callers pass fixed wording or numbers, not
// text from the data.
std::string Empty(std::string_view message) {
    std::string s = "<p class=\"empty\">";
    s += message;
    return s + "</p>\n";
}

// The deepest depth holding k-mers, 0 when none does.
int64_t LastCountedDepth(const std::vector<int64_t>& histogram) {
    // d is compared before it is lowered, so the body sees size - 1 down to 1 and leaves out index
    // 0; sizes 0 and 1 run no pass. For {0, 5, 0, 3, 0} the result is 3.
    for (size_t d = histogram.size(); d-- > 1;)
        if (histogram[d] > 0) return static_cast<int64_t>(d);
    return 0;
}

// The deepest point at or beyond the trough: the genome's k-mers. 0 without a trough, as a
// spectrum without a valley has no peak that can be told from the errors' slope.
int64_t MainPeak(const std::vector<int64_t>& histogram, int32_t trough) {
    if (trough <= 0) return 0;
    int64_t peak = 0;
    // With trough 3 and counts 5, 30, 40, 40 at depths 3 to 6 the result is 5: only a strictly
    // higher count replaces the peak, so the shallower of two equal ones stays. peak == 0 can mean
    // "none yet" because the depths start at the trough, which is at least 1 here.
    for (size_t d = static_cast<size_t>(trough); d < histogram.size(); d++)
        if (histogram[d] > 0 && (peak == 0 || histogram[d] > histogram[static_cast<size_t>(peak)]))
            peak = static_cast<int64_t>(d);
    return peak;
}

// ---- (a) the k-mer spectrum ----

// What the spectrum chart and its note are drawn from.
struct SpectrumFigures {
    int64_t last = 0;       // the deepest depth holding k-mers
    int64_t limit = 0;      // the deepest depth on the axis
    int64_t shownLast = 0;  // the deepest depth drawn
    int64_t minCount = 0, maxCount = 0;  // of the depths drawn
    double distinct = 0, total = 0, hidden = 0;  // hidden: distinct k-mers deeper than shownLast
};

// Depths beyond the axis still count in distinct and total, and are summed in hidden as well; only
// the drawn ones set minCount and maxCount, which scale the count axis.
SpectrumFigures MeasureSpectrum(const HtmlReportData& data) {
    const std::vector<int64_t>& h = data.histogram;
    SpectrumFigures m;
    m.last = LastCountedDepth(h);
    m.limit = SpectrumDepthLimit(h, data.trough, data.threshold);
    // limit is at least 10 and can pass the last counted depth: with counts up to depth 6, the
    // curve ends at 6 while the axis runs to 10 or further. Whenever last is above 0 at least one
    // counted depth is drawn, so minCount ends at 1 or more.
    m.shownLast = std::min(m.limit, m.last);
    for (int64_t d = 1; d <= m.last; d++) {
        const int64_t c = h[static_cast<size_t>(d)];
        if (c <= 0) continue;
        m.distinct += static_cast<double>(c);
        m.total += static_cast<double>(c) * static_cast<double>(d);
        if (d > m.shownLast) {
            m.hidden += static_cast<double>(c);
            continue;
        }
        m.minCount = m.minCount == 0 ? c : std::min(m.minCount, c);
        m.maxCount = std::max(m.maxCount, c);
    }
    return m;
}

// The log-log canvas: depth across, distinct k-mers up, whole decades of counts.
struct SpectrumCanvas {
    static constexpr int width = 900, height = 440;
    const Svg::Frame f{78, 20, 796, 360};
    int lowDecade = 0, highDecade = 0;
    Svg::Axis x{}, y{};

    explicit SpectrumCanvas(const SpectrumFigures& m) {
        // The logarithm needs a positive count, so a canvas may be built only when some depth was
        // counted. Counts from 3 to 2500 give the decades 0 to 4. When all counts are 1 both ends
        // come out as 0 and the upper is raised to 1, as an axis without length could not be
        // scaled.
        lowDecade = static_cast<int>(std::floor(std::log10(static_cast<double>(m.minCount))));
        highDecade = static_cast<int>(std::ceil(std::log10(static_cast<double>(m.maxCount))));
        if (highDecade <= lowDecade) highDecade = lowDecade + 1;
        // The axis starts at log10(1) = 0 for depth 1, and limit is at least 10, so it spans a
        // decade or more.
        x = Svg::Axis{0, std::log10(static_cast<double>(m.limit)), f.left, f.Right()};
        y = Svg::Axis{static_cast<double>(lowDecade), static_cast<double>(highDecade), f.Bottom(), f.top};
    }
    double X(double depth) const { return x(std::log10(depth)); }
    double Y(double count) const { return y(std::log10(count)); }
};

// The shading below the threshold, the ticks of both axes, the frame and the axis titles.
std::string SpectrumAxes(const SpectrumCanvas& c, const HtmlReportData& data, int64_t limit) {
    using namespace Svg;
    const Frame& f = c.f;
    std::string s;
    // Shading below the threshold: the depths whose k-mers the healer takes for errors.
    if (data.threshold > 1) {
        const double right = c.X(static_cast<double>(data.threshold));
        s += "<rect x=\"" + Coord(f.left) + "\" y=\"" + Coord(f.top) + "\" width=\"" + Coord(right - f.left);
        s += "\" height=\"";
        s += Coord(f.height);
        s += "\" fill=\"";
        s += thresholdColour;
        s += "\" fill-opacity=\"0.07\"/>\n";
    }
    // Depth ticks: every power of ten labelled, 2..9 times each as minor ticks, 2 and 5 labelled
    // too when the axis spans few decades and would otherwise hold only two or three labels.
    const bool labelMinor = limit < 2000;
    // For a limit of 50 the ticks are 1 to 9, then 10 to 50, and those labelled are 1, 2, 5, 10,
    // 20 and 50. The break leaves only the inner loop; the next decade, 100, ends the outer one.
    for (double decade = 1; decade <= static_cast<double>(limit); decade *= 10) {
        for (int m = 1; m <= 9; m++) {
            const double depth = decade * m;
            if (depth > static_cast<double>(limit)) break;
            const double px = c.X(depth);
            const bool major = m == 1;
            s += Line(px, f.top, px, f.Bottom(), major ? "class=\"grid major\"" : "class=\"grid\"");
            s += Line(px, f.Bottom(), px, f.Bottom() + (major ? 6 : 3), "class=\"axis\"");
            if (major || (labelMinor && (m == 2 || m == 5))) {
                // Rounded, not truncated: a logarithm that came out just below 3 for 1000 would
                // otherwise be labelled as the power 2.
                const int exponent = static_cast<int>(std::lround(std::log10(decade)));
                const std::string label = major ? PowerLabel(exponent) : Grouped(static_cast<int64_t>(std::llround(depth)));
                s += Text(px, f.Bottom() + 20, major ? "text-anchor=\"middle\"" : "text-anchor=\"middle\" class=\"minor\"",
                          label);
            }
        }
    }
    // Count ticks: powers of ten, every other one labelled when there are very many.
    const int labelEvery = c.highDecade - c.lowDecade > 12 ? 2 : 1;
    for (int e = c.lowDecade; e <= c.highDecade; e++) {
        // e is already an exponent, so it goes straight to the axis and not through Y, which would
        // take the logarithm a second time.
        const double py = c.y(e);
        s += Line(f.left, py, f.Right(), py, "class=\"grid major\"");
        s += Line(f.left - 6, py, f.left, py, "class=\"axis\"");
        if ((e - c.lowDecade) % labelEvery == 0) s += Text(f.left - 10, py + 4, "text-anchor=\"end\"", PowerLabel(e));
    }
    s += FrameRect(f);
    s += Text(f.left + f.width / 2, c.height - 14, "text-anchor=\"middle\" class=\"title\"",
              "depth (times a k-mer was seen), log scale");
    // The title is turned about its own anchor point, so it stays at the middle of the axis;
    // turned about the origin it would land above the canvas.
    s += Text(18, f.top + f.height / 2,
              "text-anchor=\"middle\" class=\"title\" transform=\"rotate(-90 18 " + Coord(f.top + f.height / 2) + ")\"",
              "distinct k-mers, log scale");
    return s;
}

// The curve, thinned to the lowest and highest count within each pixel column: at deep depths
// many depths share a column, and those two are all a line through them shows.
std::string SpectrumCurve(const SpectrumCanvas& c, const std::vector<int64_t>& h, int64_t shownLast) {
    using Svg::Coord;
    std::string points;
    int64_t column = -1;
    int64_t lowDepth = 0, highDepth = 0;
    int64_t pointCount = 0;
    auto addPoint = [&](int64_t depth) {
        if (!points.empty()) points += ' ';
        points += Coord(c.X(static_cast<double>(depth)));
        points += ',';
        points += Coord(c.Y(static_cast<double>(h[static_cast<size_t>(depth)])));
        pointCount++;
    };
    auto flush = [&] {
        if (column < 0) return;
        // The two points go in by depth, not by count, so the line does not run backwards. Depths
        // 500, 501 and 502 in one column with counts 7, 3 and 9 leave the points 501 and 502.
        addPoint(std::min(lowDepth, highDepth));
        if (lowDepth != highDepth) addPoint(std::max(lowDepth, highDepth));
    };
    for (int64_t d = 1; d <= shownLast; d++) {
        const int64_t count = h[static_cast<size_t>(d)];
        if (count <= 0) continue;  // no place for 0 on a log scale
        const auto col = static_cast<int64_t>(std::floor(c.X(static_cast<double>(d))));
        if (col != column) {
            flush();
            column = col;
            lowDepth = highDepth = d;
        } else {
            if (count < h[static_cast<size_t>(lowDepth)]) lowDepth = d;
            if (count > h[static_cast<size_t>(highDepth)]) highDepth = d;
        }
    }
    // The last column is still open when the loop ends; without this call the curve would lose its
    // deepest points.
    flush();
    std::string s = "<polyline class=\"curve\" fill=\"none\" stroke=\"";
    s += curveColour;
    s += "\" stroke-width=\"2\" stroke-linejoin=\"round\" points=\"" + points + "\"/>\n";
    // A polyline of a single point draws nothing, so a dot takes its place; points then holds just
    // "x,y", which is split at the comma.
    if (pointCount == 1) {
        s += "<circle cx=\"" + points.substr(0, points.find(',')) + "\" cy=\"" + points.substr(points.find(',') + 1);
        s += "\" r=\"3\" fill=\"";
        s += curveColour;
        s += "\"/>\n";
    }
    return s;
}

// A vertical marker at depth, labelled at labelY; near the right edge the label turns to the
// left of the line.
std::string SpectrumMarker(const SpectrumCanvas& c, int64_t depth, std::string_view kind, const char* colour,
                           const char* dashes, double labelY, const std::string& label) {
    const Svg::Frame& f = c.f;
    const double px = c.X(static_cast<double>(depth));
    std::string attributes = "class=\"marker ";
    attributes += kind;
    attributes += "\" stroke=\"";
    attributes += colour;
    attributes += "\" stroke-width=\"2\"";
    if (*dashes) {
        attributes += " stroke-dasharray=\"";
        attributes += dashes;
        attributes += '"';
    }
    std::string s = Svg::Line(px, f.top, px, f.Bottom(), attributes);
    const bool leftOfLine = px > f.left + 0.8 * f.width;
    std::string textAttributes = leftOfLine ? "text-anchor=\"end\"" : "text-anchor=\"start\"";
    textAttributes += " class=\"label\" fill=\"";
    textAttributes += colour;
    textAttributes += '"';
    s += Svg::Text(leftOfLine ? px - 5 : px + 5, labelY, textAttributes, label);
    return s;
}

// The main peak, the trough and the threshold.
std::string SpectrumMarkers(const SpectrumCanvas& c, const HtmlReportData& data, int64_t limit) {
    using namespace Svg;
    const std::vector<int64_t>& h = data.histogram;
    std::string s;
    const int64_t peak = MainPeak(h, data.trough);
    if (peak > 0 && peak <= limit) {
        const double px = c.X(static_cast<double>(peak)), py = c.Y(static_cast<double>(h[static_cast<size_t>(peak)]));
        s += "<circle cx=\"" + Coord(px) + "\" cy=\"" + Coord(py) + "\" r=\"3.5\" fill=\"#fff\" stroke=\"";
        s += curveColour;
        s += "\" stroke-width=\"2\"/>\n";
        s += Text(px, py - 10, "text-anchor=\"middle\" class=\"label\"", "main peak " + Grouped(peak));
    }
    // Both lines fall inside the frame, as limit is at least twice the trough and twice the
    // threshold. Their labels sit 34 and 16 below the frame's top, so they stay apart even when
    // the two depths are close or equal.
    if (data.trough > 0)
        s += SpectrumMarker(c, data.trough, "trough", "#444", "6 4", c.f.top + 34, "trough at depth " + Grouped(data.trough));
    if (data.threshold > 0) {
        std::string label = "threshold -m " + Grouped(data.threshold);
        if (data.thresholdFromHistogram) label += " (from the histogram)";
        s += SpectrumMarker(c, data.threshold, "threshold", thresholdColour, "", c.f.top + 16, label);
    }
    return s;
}

// What the chart holds and what it leaves out.
std::string SpectrumNote(const HtmlReportData& data, const SpectrumFigures& m) {
    using Svg::Grouped;
    std::string s = "<p class=\"note\">";
    s += Grouped(static_cast<int64_t>(m.distinct));
    s += " distinct k-mers, ";
    s += Grouped(static_cast<int64_t>(m.total));
    s += " in all. Depths 1 to ";
    s += Grouped(m.limit);
    s += " shown";
    if (m.hidden > 0) {
        s += " (";
        s += Grouped(static_cast<int64_t>(m.hidden));
        s += " distinct k-mers seen more often are left out, the deepest at ";
        s += Grouped(m.last);
        s += ')';
    }
    s += "; depths with no k-mer have no point on the log scale.";
    if (data.threshold > 1) s += " Shaded: depths below the threshold, whose k-mers are taken for errors.";
    s += "</p>\n";
    return s;
}

std::string SpectrumSection(const HtmlReportData& data) {
    std::string s = "<section id=\"spectrum\">\n<h2>k-mer spectrum</h2>\n";
    const SpectrumFigures m = MeasureSpectrum(data);
    // This must come before the canvas is built: with no counted depth, minCount and maxCount are
    // 0 and have no logarithm.
    if (m.last == 0) return s + Empty("No histogram: the k-mer depths were not found for this run.") + "</section>\n";
    const SpectrumCanvas canvas(m);
    s += Svg::SvgOpen(canvas.width, canvas.height, "k-mer spectrum: distinct k-mers by depth, log-log");
    // SVG paints in document order: shading and grid lie beneath the curve, and the markers with
    // their labels on top.
    s += SpectrumAxes(canvas, data, m.limit);
    s += SpectrumCurve(canvas, data.histogram, m.shownLast);
    s += SpectrumMarkers(canvas, data, m.limit);
    s += "</svg>\n";
    s += SpectrumNote(data, m);
    return s + "</section>\n";
}

// ---- (b) what became of the reads ----

std::string FatesSection(const HtmlReportData& data) {
    std::string s = "<section id=\"fates\">\n<h2>Reads</h2>\n";
    int64_t total = 0;
    // Negative counts are taken as 0, here and in the bar, so that the segments add up to the
    // bar's full width.
    for (const auto& [label, count] : data.fates) total += std::max<int64_t>(count, 0);
    if (total == 0) {
        s += Empty("No reads were counted.");
    } else {
        constexpr int width = 900, height = 44;
        s += SvgOpen(width, height, "reads by fate, one stacked bar");
        double left = 0;
        for (size_t i = 0; i < data.fates.size(); i++) {
            const int64_t count = std::max<int64_t>(data.fates[i].second, 0);
            if (count == 0) continue;
            // With 300 of 1200 reads a segment is 900 * 300 / 1200 = 225 wide. The colour goes by
            // i, which also advances over fates without reads, so a segment matches its legend
            // row.
            const double w = width * static_cast<double>(count) / static_cast<double>(total);
            const char* colour = fateColours[i % paletteSize];
            s += "<rect x=\"" + Coord(left) + "\" y=\"2\" width=\"" + Coord(w) + "\" height=\"40\" fill=\"";
            s += colour;
            s += "\"><title>";
            s += HtmlEscape(data.fates[i].first);
            s += ": ";
            s += Grouped(count);
            s += " reads, ";
            s += Percent(count, total);
            s += "</title></rect>\n";
            // The segment's own label where it fits, dark on the light colours.
            const bool light = i % paletteSize == 2 || i % paletteSize == 4 || i % paletteSize == 6;
            const std::string share = Percent(count, total);
            std::string label;
            // The text is taken to need 9 units a character: a name of 6 and a share of 6 must
            // have more than 108. A narrower segment shows the share alone above 8 * 6 = 48, and
            // below that only its tooltip tells. The name is measured before escaping, as "&amp;"
            // shows as one character.
            if (w > 9.0 * static_cast<double>(data.fates[i].first.size() + share.size()))
                label = HtmlEscape(data.fates[i].first) + " " + share;
            else if (w > 8.0 * static_cast<double>(share.size()))
                label = share;
            if (!label.empty())
                s += Text(left + w / 2, 27, light ? "text-anchor=\"middle\" class=\"inbar dark\"" : "text-anchor=\"middle\" class=\"inbar\"",
                          label);
            left += w;
        }
        s += "</svg>\n";
    }
    s += "<table class=\"legend\">\n<tr><th></th><th>fate</th><th class=\"num\">reads</th><th class=\"num\">share</th></tr>\n";
    for (size_t i = 0; i < data.fates.size(); i++) {
        s += "<tr><td>";
        s += Swatch(fateColours[i % paletteSize]);
        s += "</td><td>";
        s += HtmlEscape(data.fates[i].first);
        s += "</td><td class=\"num\">";
        s += Grouped(data.fates[i].second);
        s += "</td><td class=\"num\">";
        s += Percent(std::max<int64_t>(data.fates[i].second, 0), total);
        s += "</td></tr>\n";
    }
    s += "<tr class=\"total\"><td></td><td>all reads</td><td class=\"num\">";
    s += Grouped(total);
    s += "</td><td class=\"num\">";
    s += total > 0 ? "100.00%" : "&ndash;";
    s += "</td></tr>\n</table>\n";
    return s + "</section>\n";
}

// ---- (c) where along the reads the fixes were made ----

// The fix series on one x axis. Long reads are taken in buckets of several positions, so that
// a line holds at most maxPoints points, each the mean per position over its bucket.
struct PositionBuckets {
    static constexpr size_t maxPoints = 600;
    size_t length = 0, bucket = 1, points = 0;
    // bucket is positions / 600 rounded up, and points is positions / bucket rounded up: 600
    // positions give 600 points, while 601 give buckets of 2 and 301 points, the last of a single
    // position. Without positions bucket is 1, which keeps the division valid, and there are no
    // points. The members must stay declared in this order, as points is computed from bucket.
    explicit PositionBuckets(size_t positions)
        : length(positions), bucket(positions == 0 ? 1 : (positions + maxPoints - 1) / maxPoints),
          points((positions + bucket - 1) / bucket) {}
    double Value(const std::vector<int64_t>& series, size_t point) const {
        // point must be below points, or the range is empty and the mean has no valid divisor.
        // Positions past the end of a shorter series count as 0 fixes, and a last bucket that is
        // not full is divided by its own size.
        const size_t from = point * bucket, to = std::min(length, from + bucket);
        double sum = 0;
        for (size_t p = from; p < to && p < series.size(); p++) sum += static_cast<double>(std::max<int64_t>(series[p], 0));
        return sum / static_cast<double>(to - from);
    }
    // The 1-based position a point stands for: the middle of its bucket.
    double Position(size_t point) const {
        // In buckets of two, indices 0 and 1 are positions 1 and 2, with the middle (0 + 2 + 1) /
        // 2 = 1.5; in buckets of one, index 4 gives (4 + 5 + 1) / 2 = 5.
        const size_t from = point * bucket, to = std::min(length, from + bucket);
        return static_cast<double>(from + to + 1) / 2;
    }
    // This is the highest mean, as drawn, not the highest single count, so the y axis fits the
    // line and not a spike that the buckets smooth away.
    double Peak(const std::vector<int64_t>& series) const {
        double peak = 0;
        for (size_t p = 0; p < points; p++) peak = std::max(peak, Value(series, p));
        return peak;
    }
};

// The size of a fixes chart: its canvas, its plot frame and about how many ticks each axis has.
struct ChartLayout {
    int width, height;
    Svg::Frame f;
    int yTicks, xTicks;
};
const ChartLayout allKindsChart{900, 340, Svg::Frame{78, 16, 796, 280}, 5, 8};
const ChartLayout oneKindChart{440, 200, Svg::Frame{62, 26, 366, 140}, 4, 5};

// One chart of the kinds listed, on a y axis from 0 to their highest point; the caller closes
// the svg element after adding its titles.
std::string FixesChart(const HtmlReportData& data, const PositionBuckets& at, const std::vector<size_t>& kinds,
                       const ChartLayout& layout, const std::string& heading) {
    using namespace Svg;
    const Frame& f = layout.f;
    double maxValue = 0;
    for (size_t i : kinds) maxValue = std::max(maxValue, at.Peak(data.fixesByPosition[i].second));
    if (!(maxValue > 0)) maxValue = 1;  // a kind with no fixes still gets its empty axes
    const double yStep = NiceStep(maxValue, layout.yTicks);
    // The top is the first whole step at or above the highest value: 12 with steps of 5 gives 15.
    // The 1e-9 keeps a quotient that rounding put a hair above 2 from adding a third step.
    const double yTop = std::ceil(maxValue / yStep - 1e-9) * yStep;
    const double lastPosition = static_cast<double>(std::max<size_t>(at.length, 2));
    const Axis x{1, lastPosition, f.left, f.Right()};
    const Axis y{0, yTop, f.Bottom(), f.top};
    std::string s = SvgOpen(layout.width, layout.height, "fixes by position in the read: " + heading);
    // Each tick is computed afresh as i * yStep, so rounding errors do not add up; the small
    // margin keeps the topmost tick, which may come out a hair above yTop.
    for (int i = 0; i * yStep <= yTop + yStep * 1e-6; i++) {
        const double v = i * yStep, py = y(v);
        s += Line(f.left, py, f.Right(), py, "class=\"grid major\"");
        s += Line(f.left - 6, py, f.left, py, "class=\"axis\"");
        s += Text(f.left - 10, py + 4, "text-anchor=\"end\"", TickLabel(v, yStep));
    }
    // Positions 1, then every step: read lengths are round numbers, so are their ticks.
    const double xStep = std::max(1.0, NiceStep(lastPosition, layout.xTicks));
    // With a step of 20 and 100 positions the ticks are 1, 20, 40 and so on to 100, not 1, 21, 41.
    // The test for xStep > 1 is needed for short reads: with a step of 1, going from 1 to xStep
    // would stay at 1 for ever.
    for (double position = 1; position <= lastPosition; position = position == 1 && xStep > 1 ? xStep : position + xStep) {
        const double px = x(position);
        s += Line(px, f.Bottom(), px, f.Bottom() + 6, "class=\"axis\"");
        s += Text(px, f.Bottom() + 20, "text-anchor=\"middle\"", Grouped(static_cast<int64_t>(position)));
    }
    s += FrameRect(f);
    for (size_t i : kinds) {
        const auto& series = data.fixesByPosition[i].second;
        std::string line;
        for (size_t p = 0; p < at.points; p++) {
            if (!line.empty()) line += ' ';
            line += Coord(x(at.Position(p)));
            line += ',';
            line += Coord(y(at.Value(series, p)));
        }
        s += "<polyline class=\"fixes\" fill=\"none\" stroke-width=\"2\" stroke-linejoin=\"round\" stroke=\"";
        s += fixColours[i % paletteSize];
        s += '"';
        if (kinds.size() > 1 && *fixDashes[i % paletteSize]) {  // a chart of one kind needs no dashes to tell it
            s += " stroke-dasharray=\"";
            s += fixDashes[i % paletteSize];
            s += '"';
        }
        s += " points=\"" + line + "\"/>\n";
        if (at.points == 1) {
            s += "<circle cx=\"" + Coord(x(1)) + "\" cy=\"" + Coord(y(at.Value(series, 0)));
            s += "\" r=\"3\" fill=\"";
            s += fixColours[i % paletteSize];
            s += "\"/>\n";
        }
    }
    return s;
}

// The fixes of each kind: drawn, further along than the chart goes, and both together (what
// the counters count).
struct FixTotals {
    size_t length = 0;  // positions of the longest series
    int64_t all = 0, drawn = 0;
    std::vector<int64_t> totals;  // by kind, drawn and beyond
    std::vector<size_t> kinds, kindsWithFixes;  // every kind; those with fixes drawn
    std::string beyond;  // "12 substitutions, 3 N fillings": the kinds with fixes beyond the chart
};

// For a kind with 40 fixes drawn and 2 beyond, totals and all take 42 and drawn takes 40. totals
// gets an entry for each kind in the order of fixesByPosition, so the legend and the panels can
// index it by kind.
FixTotals TotalFixes(const HtmlReportData& data) {
    FixTotals t;
    for (size_t i = 0; i < data.fixesByPosition.size(); i++) {
        const auto& series = data.fixesByPosition[i].second;
        t.length = std::max(t.length, series.size());
        int64_t sum = 0;
        for (int64_t v : series) sum += std::max<int64_t>(v, 0);
        // fixesBeyond may be shorter than the list of kinds; a kind without an entry counts as
        // having none beyond the chart.
        const int64_t further = i < data.fixesBeyond.size() ? std::max<int64_t>(data.fixesBeyond[i], 0) : 0;
        t.totals.push_back(sum + further);
        t.all += sum + further;
        t.drawn += sum;
        t.kinds.push_back(i);
        if (sum > 0) t.kindsWithFixes.push_back(i);
        if (further > 0) {
            t.beyond += t.beyond.empty() ? "" : ", ";
            t.beyond += Svg::Grouped(further) + " " + HtmlEscape(data.fixesByPosition[i].first);
        }
    }
    return t;
}

std::string FixesLegend(const HtmlReportData& data, const FixTotals& t) {
    if (data.fixesByPosition.empty()) return {};
    std::string legend =
        "<table class=\"legend\">\n<tr><th></th><th>kind</th><th class=\"num\">fixes</th><th class=\"num\">share</th></tr>\n";
    for (size_t i = 0; i < data.fixesByPosition.size(); i++) {
        legend += "<tr><td>";
        legend += Svg::Swatch(fixColours[i % paletteSize], fixDashes[i % paletteSize]);
        legend += "</td><td>";
        legend += HtmlEscape(data.fixesByPosition[i].first);
        legend += "</td><td class=\"num\">";
        legend += Svg::Grouped(t.totals[i]);
        legend += "</td><td class=\"num\">";
        legend += Percent(t.totals[i], t.all);
        legend += "</td></tr>\n";
    }
    return legend + "</table>\n";
}

// What the chart leaves out, said where it is left out.
std::string FixesNotes(const HtmlReportData& data, const FixTotals& t) {
    std::string notes =
        "<p class=\"note\">Every fix of every healing pass, where the pass made it (in the read as it then "
        "stood), as the counters count them: also those of a read given up afterwards, or written as it came.";
    if (!t.beyond.empty()) {
        notes += " Not drawn, but in the totals: the fixes further along a read than position ";
        notes += Svg::Grouped(data.chartedPositions) + ": " + t.beyond + ".";
    }
    return notes + "</p>\n";
}

// A kind far rarer than the commonest lies flat along the bottom of the shared axis: each
// kind then gets a small chart of its own scale too. Empty when the kinds are alike.
std::string FixesPanels(const HtmlReportData& data, const PositionBuckets& at, const FixTotals& t) {
    double highest = 0, lowest = 0;
    // A kind listed here has a fix drawn, so its peak is above 0 and lowest == 0 can only mean
    // that none was looked at yet.
    for (size_t i : t.kindsWithFixes) {
        const double peak = at.Peak(data.fixesByPosition[i].second);
        highest = std::max(highest, peak);
        lowest = lowest == 0 ? peak : std::min(lowest, peak);
    }
    // Panels appear when the highest peak is more than ten times the lowest: peaks of 50 and 6
    // give none, as 60 >= 50, while 50 and 4 do, as 40 < 50. A single kind already has the shared
    // chart's scale to itself.
    if (t.kindsWithFixes.size() <= 1 || lowest * 10 >= highest) return {};
    std::string s = "<p class=\"note\">Each kind on its own scale:</p>\n<div class=\"panels\">\n";
    for (size_t i : t.kindsWithFixes) {
        s += "<div>";
        std::string heading = HtmlEscape(data.fixesByPosition[i].first);
        heading += " (";
        heading += Svg::Grouped(t.totals[i]);
        heading += ')';
        s += FixesChart(data, at, {i}, oneKindChart, data.fixesByPosition[i].first);
        s += Svg::Text(62, 16, std::string("class=\"label\" fill=\"") + fixColours[i % paletteSize] + "\"", heading);
        s += "</svg></div>\n";
    }
    return s + "</div>\n";
}

std::string FixesSection(const HtmlReportData& data) {
    std::string s = "<section id=\"fixes\">\n<h2>Fixes along the reads</h2>\n";
    const FixTotals t = TotalFixes(data);
    const PositionBuckets at(t.length);
    const std::string legend = FixesLegend(data, t), notes = FixesNotes(data, t);
    // The three cases are no fix at all, fixes only beyond the charted positions, and fixes to
    // draw. The second keeps the notes, as they list what could not be drawn.
    if (t.all == 0) {
        s += Empty("No fixes were made.");
        s += legend;
    } else if (t.drawn == 0) {
        s += Empty("No fixes within the first " + Svg::Grouped(data.chartedPositions) + " positions of the reads.");
        s += legend + notes;
    } else {
        const std::string perPosition = at.bucket == 1 ? "fixes" : "fixes per position";
        s += FixesChart(data, at, t.kinds, allKindsChart, "all kinds");
        // The numbers repeat allKindsChart: 78 + 796 / 2 = 476 is the middle of its frame, 340 its
        // canvas height and, for the next title, 16 + 280 / 2 = 156 the middle of its height. A
        // change of that layout must be carried over here. The three escaped bytes are the UTF-8
        // prime sign; the space after them ends the escape, which would otherwise take in the e of
        // "end".
        s += Svg::Text(78 + 398, 340 - 6, "text-anchor=\"middle\" class=\"title\"",
                       "base position in the read (1 = first base, 5\xE2\x80\xB2 end)");
        s += Svg::Text(18, 16 + 140, "text-anchor=\"middle\" class=\"title\" transform=\"rotate(-90 18 156)\"", perPosition);
        s += "</svg>\n";
        if (at.bucket > 1) {
            s += "<p class=\"note\">Each point is the mean over ";
            s += std::to_string(at.bucket);
            s += " positions.</p>\n";
        }
        s += legend + notes;
        s += FixesPanels(data, at, t);
    }
    return s + "</section>\n";
}

// ---- (d) settings, timings, counters ----

template <typename Value>
std::string Table(const std::vector<std::pair<std::string, Value>>& rows, std::string_view nameHeading,
                  std::string_view valueHeading) {
    if (rows.empty()) return Empty("None recorded.");
    std::string s = "<table>\n<tr><th>";
    s += nameHeading;
    s += "</th><th";
    s += std::is_same_v<Value, int64_t> ? " class=\"num\">" : ">";
    s += valueHeading;
    s += "</th></tr>\n";
    for (const auto& [name, value] : rows) {
        s += "<tr><td>";
        s += HtmlEscape(name);
        // The branch is picked at compile time, as Grouped takes a number and HtmlEscape takes
        // text: with a plain if, both calls would have to compile for either type.
        if constexpr (std::is_same_v<Value, int64_t>) {
            s += "</td><td class=\"num\">";
            s += Grouped(value);
        } else {
            s += "</td><td>";
            s += HtmlEscape(value);
        }
        s += "</td></tr>\n";
    }
    return s + "</table>\n";
}

// The class names must match those the builders write, such as "grid major", "inbar dark" and
// "num". The white stroke painted beneath the letters of a label keeps them readable over grid and
// curve. The raw string ends at the first closing parenthesis followed by a double quote, so the
// CSS must not contain that pair.
constexpr const char* styleSheet = R"(<style>
:root{color-scheme:light}
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:#222;background:#fff;max-width:960px;margin:24px auto;padding:0 16px;line-height:1.45}
h1{font-size:1.6em;margin:0 0 .3em}
h2{font-size:1.2em;border-bottom:1px solid #ccc;padding-bottom:.2em;margin:1.8em 0 .6em}
h3{font-size:1em;margin:.8em 0 .4em}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.2em 1em;margin:0}
dt{color:#555}
dd{margin:0}
pre{white-space:pre-wrap;word-break:break-all;background:#f4f4f4;padding:6px 8px;border-radius:4px;margin:0;font-size:.85em}
svg{display:block;width:100%;height:auto;overflow:visible}
svg text{font-size:13px;fill:#333}
svg text.minor{fill:#666;font-size:12px}
svg text.title{font-size:13px;fill:#444}
svg text.label{font-size:13px;font-weight:600;paint-order:stroke;stroke:#fff;stroke-width:4px;stroke-linejoin:round}
svg text.inbar{fill:#fff;font-size:13px;font-weight:600}
svg text.inbar.dark{fill:#222}
svg .grid{stroke:#eee;stroke-width:1}
svg .grid.major{stroke:#d8d8d8}
svg .axis{stroke:#555;stroke-width:1}
svg .frame{fill:none;stroke:#888;stroke-width:1}
svg.swatch{display:inline-block;width:28px;height:12px;vertical-align:middle}
table{border-collapse:collapse;font-size:.9em;margin:.6em 0}
th,td{padding:3px 12px 3px 0;border-bottom:1px solid #eee;text-align:left;vertical-align:top}
th{color:#555;font-weight:600;border-bottom:1px solid #ccc}
.num{text-align:right;font-variant-numeric:tabular-nums;padding-left:16px}
tr.total td{border-top:1px solid #ccc;font-weight:600}
.note,.empty{color:#555;font-size:.88em}
.empty{font-style:italic}
.columns{display:flex;flex-wrap:wrap;gap:0 48px}
.panels{display:grid;grid-template-columns:repeat(auto-fill,minmax(340px,1fr));gap:12px 24px}
@media print{body{margin:0;max-width:none}section{break-inside:avoid}h2{break-after:avoid}}
</style>
)";

}  // namespace

// Both kinds of quote are replaced too, so the result fits an attribute value as well as running
// text. It must be applied just once: a second pass would turn "&lt;" into "&amp;lt;".
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t':
            case '\n':
            case '\r': out += c; break;
            default:
                // char may be signed; without the cast the bytes of a UTF-8 sequence, 0x80 and up,
                // would be negative, pass for values below 0x20 and be replaced.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    out += "\xEF\xBF\xBD";  // a control character is not allowed in HTML text
                else
                    out += c;
        }
    }
    return out;
}

// The axis ends where the depths so far hold 99.9% of all k-mer occurrences, count times depth,
// and is then fitted to the main peak if there is one. A few very deep k-mers thus do not stretch
// it, and MeasureSpectrum counts them as hidden.
int64_t SpectrumDepthLimit(const std::vector<int64_t>& histogram, int32_t trough, int32_t threshold) {
    const int64_t last = LastCountedDepth(histogram);
    int64_t limit = 0;
    if (last > 0) {
        double total = 0;
        for (int64_t d = 1; d <= last; d++)
            total += static_cast<double>(std::max<int64_t>(histogram[static_cast<size_t>(d)], 0)) * static_cast<double>(d);
        double sum = 0;
        limit = last;
        for (int64_t d = 1; d <= last; d++) {
            sum += static_cast<double>(std::max<int64_t>(histogram[static_cast<size_t>(d)], 0)) * static_cast<double>(d);
            if (sum >= 0.999 * total) {
                limit = d;
                break;
            }
        }
        // For a peak at 30 the limit is held within 60 to 150: 400 becomes 150 and 45 becomes 60.
        // The cut to last comes afterwards, since twice the peak can lie beyond the deepest k-mer.
        if (const int64_t peak = MainPeak(histogram, trough); peak > 0) limit = std::clamp(limit, 2 * peak, 5 * peak);
        limit = std::min(limit, last);
    }
    // These minimums leave room to the right of both markers and hold for an empty histogram too,
    // where limit is 0. The products are taken in 64 bits, as doubling a large 32-bit depth could
    // overflow.
    return std::max({limit, int64_t{10}, 2 * int64_t{trough}, 2 * int64_t{threshold}});
}

std::string HtmlReport(const HtmlReportData& data) {
    const std::string title = data.title.empty() ? "Norvane report" : "Norvane report: " + HtmlEscape(data.title);
    std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    s += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    s += title;
    s += "</title>\n";
    s += styleSheet;
    s += "</head>\n<body>\n<header>\n<h1>";
    s += title;
    s += "</h1>\n<dl>\n<dt>version</dt><dd>";
    s += data.version.empty() ? "&ndash;" : HtmlEscape(data.version);
    s += "</dd>\n<dt>command line</dt><dd><pre>";
    s += data.commandLine.empty() ? "&ndash;" : HtmlEscape(data.commandLine);
    s += "</pre></dd>\n</dl>\n</header>\n";
    // These three builders open and close their own section, while the settings, timings and
    // counters below get their tags here and only their tables from Table.
    s += SpectrumSection(data);
    s += FatesSection(data);
    s += FixesSection(data);
    s += "<section id=\"run\">\n<h2>Settings and timings</h2>\n<div class=\"columns\">\n<div>\n<h3>Settings</h3>\n";
    s += Table(data.settings, "setting", "value");
    s += "</div>\n<div>\n<h3>Timings</h3>\n";
    s += Table(data.timings, "step", "time");
    s += "</div>\n</div>\n</section>\n<section id=\"counters\">\n<h2>Counters</h2>\n";
    s += Table(data.counters, "counter", "value");
    s += "</section>\n</body>\n</html>\n";
    return s;
}

}  // namespace Norvane::Program
