#include "timeline_picture.h"

#include <math.h>

#include <algorithm>

#include "pc_hardware.h"

using sim::clocks;

namespace {

constexpr double LANE_NAMES_WIDTH = 130;  // left of the plot
// Right of the plot: room for the label of a mark at the window's newest instant ("E0 46" from
// just right of it), so that the newest mark is whole.
constexpr double RIGHT_MARGIN = 36;
constexpr double AXIS_HEIGHT = 30;  // below the lanes
constexpr double LANE_PADDING = 4;  // above and below a lane's shapes
constexpr double TEXT_SIZE = 11;
constexpr double SMALL_TEXT_SIZE = 9;
constexpr double AXIS_TICK_LENGTH = 5;
constexpr double SMALLEST_WIDTH = 1;  // a band or bar shorter than a pixel still shows
constexpr double LABEL_GAP = 3;       // between two labels of a lane
constexpr double BAND_LABEL_INSET = 2;  // a band's label from its left end

// The program compares its accumulator with a BIOS tick's clocks, the count 0's period.
constexpr int64_t ACCUMULATOR_TOP = COUNT_ZERO_PERIOD;

struct kind_style {
    text_role role;
    double height;  // of a mark's line, as a share of its lane: a chain stands out from an EOI
};
// In the order of mark_kind.
constexpr kind_style kind_styles[MARK_KIND_COUNT] = {
    {text_role::program, 0.6},  // tick_eoi_by_program
    {text_role::bios, 1},       // tick_chained
    {text_role::bios, 0.6},     // tick_by_bios
    {text_role::warning, 1},    // tick_no_eoi
    {text_role::warning, 1},    // tick_many_eois
    {text_role::dim, 0.6},      // tick_unfinished
    {text_role::program, 0.6},  // byte_swallowed
    {text_role::bios, 0.6},     // byte_passed_on
    {text_role::bios, 0.6},     // byte_by_bios
    {text_role::warning, 0.6},  // byte_no_eoi
    {text_role::warning, 0.6},  // byte_many_eois
    {text_role::dim, 0.6},      // byte_unfinished
    {text_role::bios, 1},       // bios_tick_count
    {text_role::plain, 1},      // drift
    {text_role::program, 1},    // chain_accumulator
    {text_role::program, 1},    // message
    {text_role::dim, 1},        // pause_sequence
    {text_role::dim, 1},        // e0_prefix
    {text_role::plain, 1},      // fill
};

// How a step line's values fit its lane: from the values in the window, with 0 kept in view
// (drift), or fixed (the accumulator against the 65536 it is compared with).
enum class value_range : uint8_t { window, window_and_zero, accumulator };
constexpr value_range lane_ranges[TIMELINE_LANE_COUNT] = {
    value_range::window,      value_range::window, value_range::window_and_zero, value_range::window,
    value_range::accumulator, value_range::window, value_range::window,          value_range::window};

// A mark's words on its lane, before the lane's labels are laid out side by side.
struct pending_label {
    double left;  // where its words would begin
    std::string words;
    text_role role;
    clocks time;
    int64_t mark;
};

struct step_line {
    bool held;  // a step holds: `mark` is its number
    int64_t mark;
    clocks time;
    int64_t value;
    int64_t low, high;
};

class layout {
  public:
    layout(const timeline& marks, timeline_picture& picture) : marks(marks), picture(picture) {}

    void lanes();
    void axis();
    void marks_in_window();
    // Each lane's labels left to right, those that would overlap given way to one for them all.
    void labels();

  private:
    const timeline_lane_row* row_of(timeline_lane lane) const;
    double value_y(const timeline_lane_row& row, const step_line& line, int64_t value) const;
    void add(timeline_shape shape) { picture.shapes.push_back(std::move(shape)); }
    void line(double x1, double y1, double x2, double y2, text_role role, clocks time, int64_t mark,
              const char* name, int colour = -1);
    void text(double x, double y, const std::string& words, text_anchor anchor, double size, text_role role,
              clocks time, int64_t mark, const char* name);
    void point(const timeline_mark& mark, int64_t number);
    void span(const timeline_mark& mark, int64_t number);
    void step_ranges(size_t first, size_t last);
    void step(const timeline_mark& mark, int64_t number);
    void finish_steps();
    void lane_labels(const timeline_lane_row& row, const std::vector<pending_label>& pending);

    const timeline& marks;
    timeline_picture& picture;
    step_line steps[TIMELINE_LANE_COUNT] = {};
    std::vector<pending_label> pending_labels[TIMELINE_LANE_COUNT];  // in time order
};

const timeline_lane_row* layout::row_of(timeline_lane lane) const
{
    for (const timeline_lane_row& row : picture.lanes)
        if (row.lane == lane) return &row;
    return nullptr;
}

void layout::line(double x1, double y1, double x2, double y2, text_role role, clocks time, int64_t mark,
                  const char* name, int colour)
{
    add({shape_type::line, role, x1, y1, x2, y2, "", text_anchor::start, 0, time, mark, name, colour});
}

void layout::text(double x, double y, const std::string& words, text_anchor anchor, double size,
                  text_role role, clocks time, int64_t mark, const char* name)
{
    add({shape_type::text, role, x, y, x, y, words, anchor, size, time, mark, name, -1});
}

void layout::lanes()
{
    int used = 0;
    for (int lane = 0; lane < TIMELINE_LANE_COUNT; ++lane) used += marks.lane_used(timeline_lane(lane));
    double height = used ? (picture.height - AXIS_HEIGHT) / used : 0;
    double top = 0;
    for (int lane = 0; lane < TIMELINE_LANE_COUNT; ++lane) {
        if (!marks.lane_used(timeline_lane(lane))) continue;
        const char* name = timeline_lane_name(timeline_lane(lane));
        picture.lanes.push_back({timeline_lane(lane), name, top, top + height});
        text(LANE_PADDING, top + height / 2 + TEXT_SIZE / 2, name, text_anchor::start, TEXT_SIZE,
             text_role::heading, picture.from, -1, "label");
        line(picture.plot_left, top + height, picture.plot_right, top + height, text_role::dim, picture.from,
             -1, "lane");
        top += height;
    }
}

void layout::axis()
{
    double seconds_from = double(picture.from) / double(sim::PIT_INPUT_HZ);
    double seconds_to = double(picture.to) / double(sim::PIT_INPUT_HZ);
    double across = picture.plot_right - picture.plot_left;
    double step = axis_step(seconds_to - seconds_from, across);
    // As many decimals as the step needs: 0.2 s apart takes one, 0.05 s two.
    int decimals = std::max(0, int(ceil(-log10(step) - 1e-9)));
    double axis_y = picture.height - AXIS_HEIGHT;
    line(picture.plot_left, axis_y, picture.plot_right, axis_y, text_role::plain, picture.from, -1, "axis");
    // Counted in whole steps from zero, so that each tick is where the same window puts it.
    for (int64_t k = int64_t(ceil(seconds_from / step - 1e-9)); double(k) * step < seconds_to; ++k) {
        double seconds = double(k) * step;
        clocks time = clocks(llround(seconds * double(sim::PIT_INPUT_HZ)));
        double x = picture.plot_left + (seconds - seconds_from) / (seconds_to - seconds_from) * across;
        line(x, 0, x, axis_y, text_role::dim, time, -1, "grid");
        line(x, axis_y, x, axis_y + AXIS_TICK_LENGTH, text_role::plain, time, -1, "axis");
        text(x, axis_y + AXIS_TICK_LENGTH + TEXT_SIZE + 2, format("%.*f s", decimals, seconds),
             text_anchor::middle, TEXT_SIZE, text_role::plain, time, -1, "axis");
    }
}

// A tick, a byte, a message: a line up from the lane's foot, a byte with its value above it.
void layout::point(const timeline_mark& mark, int64_t number)
{
    const timeline_lane_row* row = row_of(lane_of(mark.kind));
    if (!row) return;
    const kind_style& style = kind_styles[int(mark.kind)];
    double x = picture.x_of(mark.time);
    double foot = row->bottom - LANE_PADDING;
    double room = row->bottom - row->top - 2 * LANE_PADDING;
    bool byte = lane_of(mark.kind) == timeline_lane::keyboard_bytes;
    if (byte) room -= SMALL_TEXT_SIZE;
    line(x, foot, x, foot - room * style.height, style.role, mark.time, number, mark_kind_name(mark.kind));
    if (byte && mark.value >= 0) {
        std::string words = format("%02X", unsigned(mark.value));
        pending_labels[int(row->lane)].push_back(
            {x - text_width(words, SMALL_TEXT_SIZE) / 2, words, style.role, mark.time, number});
    }
}

// A band or a bar, cut at the window's edges; a band named by what it holds.
void layout::span(const timeline_mark& mark, int64_t number)
{
    const timeline_lane_row* row = row_of(lane_of(mark.kind));
    if (!row) return;
    clocks end = mark.open ? marks.latest() : mark.end;
    double x1 = picture.x_of(std::max(mark.time, picture.from));
    double x2 = std::max(picture.x_of(std::min(end, picture.to)), x1 + SMALLEST_WIDTH);
    int colour = mark.kind == mark_kind::fill ? int(mark.value & 0xFF) : -1;
    const kind_style& style = kind_styles[int(mark.kind)];
    add({shape_type::rect, style.role, x1, row->top + LANE_PADDING, x2, row->bottom - LANE_PADDING, "",
         text_anchor::start, 0, mark.time, number, mark_kind_name(mark.kind), colour});
    std::string words = mark.kind == mark_kind::pause_sequence ? std::string("Pause")
                        : mark.kind == mark_kind::e0_prefix
                            ? (mark.value >= 0 ? format("E0 %02X", unsigned(mark.value)) : std::string("E0"))
                            : std::string();
    if (!words.empty())
        pending_labels[int(row->lane)].push_back({x1 + BAND_LABEL_INSET, words, text_role::plain, mark.time, number});
}

// A run of labels too close together for each to have its own.
struct label_run {
    const pending_label* first;
    size_t count;
    bool bytes;

    // All its words, or when those do not fit, how many it holds: "6 bytes: E1 1D 45 E1 9D C5",
    // "6 bytes"; a band's words and how many more: "E0 46, E0 C6", "E0 46 +1".
    std::string words(bool whole) const
    {
        if (count == 1) return first->words;
        // The shorter words do not grow with the run: a window of many bytes stays quick.
        if (!whole) return bytes ? format("%zu bytes", count) : first->words + format(" +%zu", count - 1);
        std::string all = bytes ? format("%zu bytes:", count) : std::string();
        for (size_t i = 0; i < count; ++i) all += (bytes ? " " : i ? ", " : "") + first[i].words;
        return all;
    }
};

// Left to right, a label joins the run before it while it would begin inside that run's shorter
// words; the run then shows its whole words where they end before the next label, else the
// shorter (which do, by the rule that made the run). The last run's words move left from the
// picture's right edge, as far as the run before it allows; where they find no room they are
// left out.
void layout::lane_labels(const timeline_lane_row& row, const std::vector<pending_label>& pending)
{
    bool bytes = row.lane == timeline_lane::keyboard_bytes;
    double y = bytes ? row.top + LANE_PADDING + SMALL_TEXT_SIZE : (row.top + row.bottom) / 2 + SMALL_TEXT_SIZE / 2;
    double taken_to = picture.plot_left - LABEL_GAP;  // where the last label shown ends
    for (size_t i = 0; i < pending.size();) {
        label_run run = {&pending[i], 1, bytes};
        double left = std::min(std::max(pending[i].left, picture.plot_left), picture.plot_right);
        while (i + run.count < pending.size() &&
               pending[i + run.count].left < left + text_width(run.words(false), SMALL_TEXT_SIZE) + LABEL_GAP)
            ++run.count;
        i += run.count;
        bool last = i == pending.size();
        double room_to = last ? double(picture.width) : pending[i].left - LABEL_GAP;
        for (bool whole : {true, false}) {
            std::string words = run.words(whole);
            double width = text_width(words, SMALL_TEXT_SIZE);
            double at = last ? std::min(left, room_to - width) : left;
            if (at < taken_to + LABEL_GAP || at + width > room_to) continue;
            taken_to = at + width;
            text(at, y, words, text_anchor::start, SMALL_TEXT_SIZE, run.first->role, run.first->time,
                 run.first->mark, "label");
            break;
        }
    }
}

void layout::labels()
{
    for (const timeline_lane_row& row : picture.lanes) lane_labels(row, pending_labels[int(row.lane)]);
}

double layout::value_y(const timeline_lane_row& row, const step_line& line, int64_t value) const
{
    double top = row.top + LANE_PADDING, bottom = row.bottom - LANE_PADDING;
    if (line.high == line.low) return (top + bottom) / 2;
    return bottom - double(value - line.low) / double(line.high - line.low) * (bottom - top);
}

// Each step line's values in the window (its held step included), and their names on the lane.
void layout::step_ranges(size_t first, size_t last)
{
    const std::deque<timeline_mark>& kept = marks.marks();
    bool seen[TIMELINE_LANE_COUNT] = {};
    for (int lane = 0; lane < TIMELINE_LANE_COUNT; ++lane) {
        step_line& line = steps[lane];
        if (line.held) line.low = line.high = line.value, seen[lane] = true;
    }
    for (size_t i = first; i < last; ++i) {
        if (!mark_steps(kept[i].kind)) continue;
        int lane = int(lane_of(kept[i].kind));
        step_line& line = steps[lane];
        if (!seen[lane]) line.low = line.high = kept[i].value, seen[lane] = true;
        line.low = std::min(line.low, kept[i].value);
        line.high = std::max(line.high, kept[i].value);
    }
    for (int lane = 0; lane < TIMELINE_LANE_COUNT; ++lane) {
        step_line& line = steps[lane];
        if (lane_ranges[lane] == value_range::window_and_zero)
            line.low = std::min<int64_t>(line.low, 0), line.high = std::max<int64_t>(line.high, 0);
        if (lane_ranges[lane] == value_range::accumulator) line.low = 0, line.high = ACCUMULATOR_TOP;
        const timeline_lane_row* row = row_of(timeline_lane(lane));
        if (!row || !seen[lane]) continue;
        text(LANE_PADDING, row->bottom - LANE_PADDING,
             format("%lld to %lld", (long long)line.low, (long long)line.high), text_anchor::start,
             SMALL_TEXT_SIZE, text_role::dim, picture.from, -1, "label");
    }
}

// A step ends the one before it: that one's level runs to here, and a riser joins the two.
void layout::step(const timeline_mark& mark, int64_t number)
{
    int lane = int(lane_of(mark.kind));
    const timeline_lane_row* row = row_of(timeline_lane(lane));
    step_line& held = steps[lane];
    if (row && held.held) {
        double x = picture.x_of(mark.time), y = value_y(*row, held, held.value);
        const char* name = mark_kind_name(mark.kind);
        text_role role = kind_styles[int(mark.kind)].role;
        line(picture.x_of(std::max(held.time, picture.from)), y, x, y, role, held.time, held.mark, name);
        line(x, y, x, value_y(*row, held, mark.value), role, mark.time, number, name);
    }
    held.held = true;
    held.mark = number;
    held.time = mark.time;
    held.value = mark.value;
}

// The last step of each line holds to the window's end, or to the latest instant seen before it.
void layout::finish_steps()
{
    clocks end = std::min(picture.to, std::max(marks.latest(), picture.from));
    for (int lane = 0; lane < TIMELINE_LANE_COUNT; ++lane) {
        const step_line& line = steps[lane];
        const timeline_lane_row* row = row_of(timeline_lane(lane));
        if (!row || !line.held) continue;
        double y = value_y(*row, line, line.value);
        mark_kind kind = marks.marks()[size_t(line.mark - int64_t(marks.dropped()))].kind;
        this->line(picture.x_of(std::max(line.time, picture.from)), y, picture.x_of(end), y,
                   kind_styles[int(kind)].role, line.time, line.mark, mark_kind_name(kind));
    }
}

void layout::marks_in_window()
{
    const std::deque<timeline_mark>& kept = marks.marks();
    auto before = [](const timeline_mark& mark, clocks time) { return mark.time < time; };
    size_t first = size_t(std::lower_bound(kept.begin(), kept.end(), picture.from, before) - kept.begin());
    size_t last = size_t(std::lower_bound(kept.begin(), kept.end(), picture.to, before) - kept.begin());
    auto number = [&](size_t index) { return int64_t(marks.dropped() + index); };

    // Back from the window's start: the step that holds at `from` on each line, and the bands and
    // bars that reach into the window, as far back as the longest of them has lasted.
    int lines_used = 0, lines_held = 0;
    for (int kind = 0; kind < MARK_KIND_COUNT; ++kind)
        lines_used += mark_steps(mark_kind(kind)) && marks.lane_used(lane_of(mark_kind(kind)));
    clocks reach = picture.from > marks.longest_span() ? picture.from - marks.longest_span() : 0;
    std::vector<size_t> spans_before;
    for (size_t i = first; i-- > 0;) {
        const timeline_mark& mark = kept[i];
        if (lines_held == lines_used && mark.time < reach) break;
        if (mark_steps(mark.kind) && !steps[int(lane_of(mark.kind))].held) {
            step_line& line = steps[int(lane_of(mark.kind))];
            line = {true, number(i), mark.time, mark.value, 0, 0};
            ++lines_held;
        }
        if (mark_spans(mark.kind) && (mark.open ? marks.latest() : mark.end) >= picture.from)
            spans_before.push_back(i);
    }
    step_ranges(first, last);
    for (size_t k = spans_before.size(); k-- > 0;) span(kept[spans_before[k]], number(spans_before[k]));
    for (size_t i = first; i < last; ++i) {
        const timeline_mark& mark = kept[i];
        if (mark_spans(mark.kind))
            span(mark, number(i));
        else if (mark_steps(mark.kind))
            step(mark, number(i));
        else
            point(mark, number(i));
    }
    finish_steps();
}

}  // namespace

double timeline_picture::x_of(clocks time) const
{
    double share = (double(time) - double(from)) / double(to - from);
    return plot_left + share * (plot_right - plot_left);
}

clocks timeline_picture::time_at(double x) const
{
    double share = (x - plot_left) / (plot_right - plot_left);
    share = std::min(1.0, std::max(0.0, share));
    return from + clocks(llround(share * double(to - from)));
}

double text_width(const std::string& words, double size)
{
    return double(words.size()) * size * MONOSPACE_ADVANCE;
}

double axis_step(double seconds, double pixels)
{
    static const double multiples[] = {1, 2, 5};
    double least = seconds / std::max(1.0, pixels / AXIS_TICK_SPACING);
    for (int exponent = -7;; ++exponent)
        for (double multiple : multiples)
            if (multiple * pow(10, exponent) >= least) return multiple * pow(10, exponent);
}

timeline_picture draw_timeline(const timeline& marks, clocks from, clocks to, int width, int height)
{
    timeline_picture picture = {from,
                                std::max(to, from + 1),
                                width,
                                height,
                                LANE_NAMES_WIDTH,
                                std::max(LANE_NAMES_WIDTH + 1, double(width) - RIGHT_MARGIN),
                                {},
                                {}};
    layout drawing(marks, picture);
    drawing.lanes();
    drawing.axis();
    drawing.marks_in_window();
    drawing.labels();
    return picture;
}
