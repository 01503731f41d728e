#pragma once
// The drawing pieces of the HTML report's inline SVG charts: coordinates and number labels,
// axis steps, the plot frame and its scales, and the few SVG elements the charts are made of.
// Every element comes back as text, ready to append; nothing here knows what a chart shows.
#include <cstdint>
#include <string>
#include <string_view>

namespace Norvane::Program::Svg {

// An SVG coordinate: one decimal, and never a NaN or an infinity, which would spoil the drawing.
std::string Coord(double value);
// 1600000 -> "1,600,000".
std::string Grouped(int64_t value);
// A tick value on a linear axis whose step is step: as many decimals as the step needs.
std::string TickLabel(double value, double step);
// 10^exponent as a label: plain up to 1000, above that with a raised exponent.
std::string PowerLabel(int exponent);
// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks up to maxValue.
double NiceStep(double maxValue, int ticks);

// The plot area of a chart inside its SVG canvas.
struct Frame {
    double left, top, width, height;
    double Right() const { return left + width; }
    double Bottom() const { return top + height; }
};

// Maps [low, high] (already on the axis's scale) onto [from, to] in pixels.
struct Axis {
    double low, high, from, to;
    double operator()(double value) const {
        const double span = high - low;
        if (!(span > 0)) return from;
        return from + (value - low) / span * (to - from);
    }
};

// The opening tag of a chart of width x height, labelled for screen readers.
std::string SvgOpen(int width, int height, std::string_view label);
std::string Line(double x1, double y1, double x2, double y2, std::string_view attributes);
std::string Text(double x, double y, std::string_view attributes, std::string_view content);
// The outline of a frame.
std::string FrameRect(const Frame& f);
// A small legend sample: a filled square, or a line with the series' dashes.
std::string Swatch(const char* colour, const char* dashes = nullptr);

}  // namespace Norvane::Program::Svg
