// The timeline's picture, laid out once for every face: for a window of virtual time and a size in
// pixels, the lanes with their names and the shapes to draw (lines, rectangles, text), each in a
// role (whose doing it shows, or a warning) and with the instant it stands for, so that a face
// that is pointed at a shape can find the trace line of that time. Plain data, the same for the
// same marks, window and size.
//
// The window is [from, to): it shows every mark taken in it, every band or bar that reaches into
// it, and for each step line the step that holds at `from`, drawn from the left edge. Time goes to
// the right in proportion; below the lanes an axis in seconds of virtual time, its ticks at 1, 2
// or 5 times a power of ten apart, from a millisecond across to minutes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pane_text.h"
#include "timeline.h"

enum class shape_type : uint8_t { line, rect, text };
enum class text_anchor : uint8_t { start, middle, end };

struct timeline_shape {
    shape_type type;
    text_role role;
    // A line from (x1, y1) to (x2, y2); a rectangle's corners, x1 <= x2 and y1 <= y2; a text's
    // anchor on its baseline. Pixels, from the picture's top left.
    double x1, y1, x2, y2;
    std::string text;
    text_anchor anchor;
    double text_size;  // a text's height in pixels
    sim::clocks time;  // the instant it stands for (a lane's or the axis's shapes: the window's start)
    int64_t mark;      // the mark's number in the run (see timeline::marks), -1 for none
    const char* name;  // for a style: the mark's kind (mark_kind_name), or "lane", "grid", "axis", "label"
    int colour;        // a fill's byte, a colour of the VGA's default table; -1 for none
};

struct timeline_lane_row {
    timeline_lane lane;
    const char* name;
    double top, bottom;
};

struct timeline_picture {
    sim::clocks from, to;
    int width, height;
    double plot_left, plot_right;  // where `from` and `to` are
    std::vector<timeline_lane_row> lanes;
    std::vector<timeline_shape> shapes;  // in the order to draw them: lanes and grid first

    double x_of(sim::clocks time) const;
    // The instant at `x` inside the plot, for a face that is pointed at it.
    sim::clocks time_at(double x) const;
};

// The lanes are those the run has used so far, in the order of timeline_lane. An empty window
// (to <= from) is taken as one clock long. A mark's label on its lane (a byte's value, a band's
// key) gives way where it would meet another: the labels too close together become one for them
// all, their words or how many they are; the labels stay inside the picture's width.
timeline_picture draw_timeline(const timeline& marks, sim::clocks from, sim::clocks to, int width,
                               int height);

// The axis's ticks for `seconds` across `pixels`: the smallest of 1, 2 and 5 times a power of ten
// that leaves at least AXIS_TICK_SPACING pixels between two ticks.
constexpr double AXIS_TICK_SPACING = 80;

// A text's width in the faces' monospace font at `size` pixels high, a little over the advance of
// the widest of those fonts (0.602 of the size), so that labels laid out by it never meet.
constexpr double MONOSPACE_ADVANCE = 0.62;
double text_width(const std::string& words, double size);
double axis_step(double seconds, double pixels);
