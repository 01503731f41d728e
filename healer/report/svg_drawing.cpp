/*
 * Builds SVG markup as strings for the caller to append in drawing order. The element functions
 * pass their positions through Coord, while the label functions return text that can serve as
 * content for Text. No state is kept between calls.
 */
#include "healer/report/svg_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "healer/report/html_report.h"

namespace Norvane::Program::Svg {

std::string Coord(double value) {
    if (!std::isfinite(value)) value = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Grouped(int64_t value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude does not
    // fit the signed type.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    std::string out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes where the digits left are a multiple of three: 1600000 gets one with 6 left
        // and one with 3 left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string TickLabel(double value, double step) {
    if (step >= 1) return Grouped(static_cast<int64_t>(std::llround(value)));
    // A step of 0.05 gives 1.3, rounded up to 2 decimals. The 1e-9 keeps a step of 0.01 at 2 when
    // its logarithm comes out a hair above. The step must be above 0.
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 1, 6);
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string PowerLabel(int exponent) {
    if (exponent <= 3) return std::to_string(static_cast<int64_t>(std::llround(std::pow(10.0, exponent))));
    return "10<tspan dy=\"-6\" font-size=\"9\">" + std::to_string(exponent) + "</tspan>";
}

double NiceStep(double maxValue, int ticks) {
    // Written as a negated comparison so that NaN is caught too.
    if (!(maxValue > 0) || !std::isfinite(maxValue)) return 1;
    const double raw = maxValue / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    // Rounding up keeps the steps within ticks: for 700 and 5, raw is 140 and norm 1.4, so the
    // step is 200.
    return (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * magnitude;
}

std::string SvgOpen(int width, int height, std::string_view label) {
    std::string s = "<svg viewBox=\"0 0 ";
    s += std::to_string(width);
    s += ' ';
    s += std::to_string(height);
    s += "\" role=\"img\" aria-label=\"";
    // The label lands inside a quoted attribute, so it is escaped here; the caller appends the
    // closing tag.
    s += HtmlEscape(label);
    s += "\">\n";
    return s;
}

std::string Line(double x1, double y1, double x2, double y2, std::string_view attributes) {
    std::string s = "<line x1=\"" + Coord(x1) + "\" y1=\"" + Coord(y1) + "\" x2=\"" + Coord(x2);
    s += "\" y2=\"";
    s += Coord(y2);
    s += "\" ";
    s += attributes;
    s += "/>\n";
    return s;
}

std::string Text(double x, double y, std::string_view attributes, std::string_view content) {
    std::string s = "<text x=\"" + Coord(x) + "\" y=\"" + Coord(y);
    s += "\" ";
    s += attributes;
    s += '>';
    // Content goes in unescaped, which lets the tspan of PowerLabel work; plain text with markup
    // characters must be escaped beforehand.
    s += content;
    s += "</text>\n";
    return s;
}

std::string FrameRect(const Frame& f) {
    std::string s = "<rect x=\"" + Coord(f.left) + "\" y=\"" + Coord(f.top) + "\" width=\"" + Coord(f.width);
    s += "\" height=\"";
    s += Coord(f.height);
    s += "\" class=\"frame\"/>\n";
    return s;
}

std::string Swatch(const char* colour, const char* dashes) {
    std::string s = "<svg class=\"swatch\" viewBox=\"0 0 28 12\" width=\"28\" height=\"12\" aria-hidden=\"true\">";
    // Only null selects the square; an empty string still draws a line.
    if (dashes == nullptr) {
        s += "<rect x=\"8\" y=\"0\" width=\"12\" height=\"12\" rx=\"2\" fill=\"";
        s += colour;
        s += "\"/>";
    } else {
        s += "<line x1=\"1\" y1=\"6\" x2=\"27\" y2=\"6\" stroke-width=\"2.5\" stroke=\"";
        s += colour;
        s += "\" stroke-dasharray=\"";
        s += dashes;
        s += "\"/>";
    }
    return s + "</svg>";
}

}  // namespace Norvane::Program::Svg
