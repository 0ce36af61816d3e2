// The timeline fed with the simulated PC's events one by one: the fate of each interrupt, one
// nested in another, the bounded memory; and its picture for a window: exactly the marks inside,
// time to the right in proportion, the axis's steps.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "machine_state.h"
#include "test_machine.h"
#include "timeline.h"
#include "timeline_picture.h"

namespace {

using sim::clocks;
using sim::code_owner;
using sim::event_kind;

constexpr uint8_t TIMER = 0x08, KEYBOARD = 0x09;
// The handler's address alone tells the program's handler from the BIOS's in the events below,
// since taken() gives the same owner for each.
constexpr handler_address PROGRAM_HANDLER = make_handler_address(sim::PROGRAM_SEGMENT, 0x0150);
constexpr handler_address BIOS_TIMER = make_handler_address(sim::BIOS_SEGMENT, 0xFEA5);
constexpr handler_address BIOS_KEYBOARD = make_handler_address(sim::BIOS_SEGMENT, 0xE987);

class Timeline : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim::machine_config config;
        config.record_events = false;
        machine.start(config);
        account.start();
        marks.start(account, {});
    }

    void event(clocks time, event_kind kind, code_owner owner, uint8_t number = 0, uint8_t value = 0,
               uint16_t port = 0, uint32_t address = 0)
    {
        sim::state().now = time;
        sim::machine_event happened = {time, kind, owner, number, value, port, address, {}};
        account.event(happened);
        marks.event(happened);
    }
    void eoi(clocks time, code_owner owner) { event(time, event_kind::port_out, owner, 0, 0x20, 0x20); }
    void taken(clocks time, uint8_t vector, handler_address handler)
    {
        event(time, event_kind::interrupt, code_owner::program, vector, 0, 0, handler);
    }
    void returned(clocks time, uint8_t vector)
    {
        event(time, event_kind::interrupt_return, code_owner::program, vector);
    }
    void byte_read(clocks time, uint8_t byte)
    {
        event(time, event_kind::port_in, code_owner::program, 0, byte, 0x60);
    }
    void chained(clocks time)
    {
        event(time, event_kind::previous_handler_call, code_owner::program, 0, 0, 0, BIOS_TIMER);
    }
    // A byte through the program's filter: swallowed with its own EOI, or passed on.
    void keyboard_byte(clocks time, uint8_t byte, bool passed_on)
    {
        taken(time, KEYBOARD, PROGRAM_HANDLER);
        byte_read(time + 1, byte);
        if (passed_on) chained(time + 2);
        eoi(time + 3, passed_on ? code_owner::bios : code_owner::program);
        returned(time + 4, KEYBOARD);
    }
    // The main flow's string store, seen at polls as the runner sees it.
    void fill_begins(clocks time, uint8_t colour)
    {
        sim::fill_progress& progress = sim::state().fill;
        progress = {progress.number + 1, 0xA000, 0, colour, 64000, 0};
        sim::state().now = time;
        marks.poll();
    }
    void fill_ends(clocks time)
    {
        sim::state().fill.stored = sim::state().fill.count;
        sim::state().now = time;
        marks.poll();
    }

    test_machine machine;
    interrupt_account account;
    timeline marks;
};

TEST_F(Timeline, EachInterruptHasTheFateThe8259ASaw)
{
    struct fate_case {
        const char* what;
        uint8_t vector;
        handler_address handler;
        bool chained;
        int eois;
        mark_kind kind;
    };
    const fate_case cases[] = {
        {"tick acknowledged by the program", TIMER, PROGRAM_HANDLER, false, 1,
         mark_kind::tick_eoi_by_program},
        {"tick chained", TIMER, PROGRAM_HANDLER, true, 1, mark_kind::tick_chained},
        {"tick of the BIOS's own handler", TIMER, BIOS_TIMER, false, 1, mark_kind::tick_by_bios},
        {"tick without EOI", TIMER, PROGRAM_HANDLER, false, 0, mark_kind::tick_no_eoi},
        {"tick chained without EOI", TIMER, PROGRAM_HANDLER, true, 0, mark_kind::tick_no_eoi},
        {"tick acknowledged twice", TIMER, PROGRAM_HANDLER, true, 2, mark_kind::tick_many_eois},
        {"byte swallowed", KEYBOARD, PROGRAM_HANDLER, false, 1, mark_kind::byte_swallowed},
        {"byte passed on", KEYBOARD, PROGRAM_HANDLER, true, 1, mark_kind::byte_passed_on},
        {"byte of the BIOS's own handler", KEYBOARD, BIOS_KEYBOARD, false, 1, mark_kind::byte_by_bios},
        {"byte without EOI", KEYBOARD, PROGRAM_HANDLER, false, 0, mark_kind::byte_no_eoi},
    };
    clocks time = 1000;
    for (const fate_case& c : cases) {
        SCOPED_TRACE(c.what);
        account.start();
        marks.start(account, {});
        taken(time, c.vector, c.handler);
        if (c.vector == KEYBOARD) byte_read(time + 1, 0x1E);
        ASSERT_EQ(marks.marks().size(), 1u);
        EXPECT_EQ(marks.marks()[0].kind,
                  c.vector == TIMER ? mark_kind::tick_unfinished : mark_kind::byte_unfinished)
            << "no verdict before it returns";
        if (c.chained) chained(time + 2);
        for (int i = 0; i < c.eois; ++i) eoi(time + 3, code_owner::bios);
        returned(time + 4, c.vector);
        ASSERT_EQ(marks.marks().size(), 1u);
        EXPECT_EQ(marks.marks()[0].kind, c.kind);
        EXPECT_EQ(marks.marks()[0].time, time) << "the time it was taken, its trace line's";
        EXPECT_EQ(marks.marks()[0].value, c.vector == TIMER ? 1 : 0x1E);
        time += 1000;
    }
}

// In timerdemo the BIOS's keyboard handler holds in its pause loop with interrupts enabled: the
// program's ticks inside it are their own, and what they do is not the keyboard interrupt's.
TEST_F(Timeline, ATickNestedInAKeyboardInterruptIsItsOwn)
{
    // The keyboard interrupt stays open from 100 to 300 with the tick wholly inside it, so the
    // timeline has to credit each event to the innermost open one.
    taken(100, KEYBOARD, BIOS_KEYBOARD);
    byte_read(101, 0x45);
    eoi(102, code_owner::bios);
    taken(200, TIMER, PROGRAM_HANDLER);
    eoi(201, code_owner::program);  // the tick's EOI, not a second one of the keyboard's
    // B8000h is the colour text memory: the character goes in number and its attribute in value.
    // The attribute, 0Eh, is what the message's mark keeps.
    event(202, event_kind::text_write, code_owner::program, '*', 0x0E, 0, 0xB8000);
    returned(203, TIMER);
    returned(300, KEYBOARD);
    const std::deque<timeline_mark>& kept = marks.marks();
    // Marks stand in the order they began, not ended: the keyboard's at 100, the tick's at 200,
    // the message at 202, although the keyboard interrupt returned last.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].kind, mark_kind::byte_by_bios);
    EXPECT_EQ(kept[0].value, 0x45);
    EXPECT_EQ(kept[1].kind, mark_kind::tick_eoi_by_program);
    EXPECT_EQ(kept[2].kind, mark_kind::message);
    EXPECT_EQ(kept[2].value, 0x0E);
}

TEST_F(Timeline, KeepsTheNewestMarksAndCountsTheDropped)
{
    timeline small(3);
    marks = small;
    marks.start(account, {});
    for (int i = 0; i < 5; ++i) {
        taken(100 * (i + 1), TIMER, PROGRAM_HANDLER);
        eoi(100 * (i + 1) + 1, code_owner::program);
        returned(100 * (i + 1) + 2, TIMER);
    }
    ASSERT_EQ(marks.marks().size(), 3u);
    EXPECT_EQ(marks.dropped(), 2u);
    EXPECT_EQ(marks.marks()[0].value, 3) << "the third tick, number 2 of the run";
    // A band still open where the run stops lasts to the latest instant seen; its bytes come
    // after it, and the ticks make room.
    keyboard_byte(1000, 0xE1, false);
    keyboard_byte(1010, 0x1D, false);
    EXPECT_EQ(marks.dropped(), 5u);
    const timeline_mark& band = marks.marks()[1];
    EXPECT_EQ(band.kind, mark_kind::pause_sequence);
    EXPECT_TRUE(band.open);
    EXPECT_EQ(marks.longest_span(), marks.latest() - 1000);
    EXPECT_TRUE(marks.lane_used(timeline_lane::timer_ticks)) << "the lanes of dropped marks stay";
}

// A timeline of every kind of mark, over 0 to 10000 clocks: ticks every 100 with a chain (and
// a BIOS count step) every 5th, an accumulator step after each, a Pause band, an E0h band, fills.
class TimelinePicture : public Timeline {
  protected:
    void SetUp() override
    {
        Timeline::SetUp();
        static int32_t accumulator;
        static const watched_variable variables[] = {
            {"chain_accumulator", 4, true, shown_as::decimal, &accumulator}};
        marks.start(account, {variables, 1, false});
        accumulator = 0;
        uint32_t bios_count = 0;
        for (clocks t = 100; t < 10000; t += 100) {
            taken(t, TIMER, PROGRAM_HANDLER);
            if (t % 500 == 0) {
                chained(t + 1);
                event(t + 2, event_kind::bios_tick, code_owner::bios, 0, 0, 0, ++bios_count);
                eoi(t + 3, code_owner::bios);
            } else {
                eoi(t + 3, code_owner::program);
            }
            accumulator = int32_t(t % 500);
            returned(t + 4, TIMER);
            if (t == 3000) {  // the Pause key's bytes between two ticks
                const uint8_t pause[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
                for (int i = 0; i < 6; ++i) keyboard_byte(t + 10 + 10 * i, pause[i], false);
            }
            if (t == 6000) {
                keyboard_byte(t + 10, 0xE0, true);
                keyboard_byte(t + 40, 0x46, false);
            }
            if (t == 4000) fill_begins(t + 5, 7);
            if (t == 5500) fill_ends(t + 5);
        }
        sim::state().now = 10000;
        marks.poll();
    }

    // The marks a window must show, by the picture's rule.
    std::set<int64_t> expected_in(clocks from, clocks to) const
    {
        std::set<int64_t> expected;
        const std::deque<timeline_mark>& kept = marks.marks();
        // For each lane, the last step before the window, or -1 when there is none: its value
        // still holds at the window's left edge and has to be drawn.
        int64_t held[TIMELINE_LANE_COUNT];
        std::fill(held, held + TIMELINE_LANE_COUNT, -1);
        for (size_t i = 0; i < kept.size(); ++i) {
            const timeline_mark& mark = kept[i];
            clocks end = mark.open ? marks.latest() : mark.end;
            if (mark_steps(mark.kind) && mark.time < from) held[int(lane_of(mark.kind))] = int64_t(i);
            // A mark with length is in when it overlaps the window, and an end equal to from still
            // counts. A mark without length needs its own time in the window, from included and to
            // left out.
            bool shown =
                mark_spans(mark.kind) ? mark.time < to && end >= from : mark.time >= from && mark.time < to;
            if (shown) expected.insert(int64_t(i));
        }
        for (int64_t step : held)
            if (step >= 0) expected.insert(step);
        return expected;
    }
};

TEST_F(TimelinePicture, AWindowShowsExactlyTheMarksInsideIt)
{
    struct window_case {
        const char* what;
        clocks from, to;
    };
    const window_case cases[] = {
        {"the whole run", 0, 10000},
        {"from inside the fill and a BIOS step's hold", 4600, 5400},
        {"the Pause band, cut on both sides", 3025, 3045},
        {"the E0h band's last instant", 6040, 6300},
        {"a tick's own instant is in, the end is out", 2000, 2100},
        {"after the run's latest instant", 20000, 30000},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(c.what);
        timeline_picture picture = draw_timeline(marks, c.from, c.to, 1000, 400);
        std::set<int64_t> drawn;
        // Shapes with a negative mark stand for no mark and are left out. A mark may have several
        // shapes, its label among them; the set counts it once.
        for (const timeline_shape& shape : picture.shapes)
            if (shape.mark >= 0) {
                drawn.insert(shape.mark);
                if (shape.name != std::string("label")) {
                    EXPECT_STREQ(shape.name, mark_kind_name(marks.marks()[size_t(shape.mark)].kind));
                }
                EXPECT_GE(std::min(shape.x1, shape.x2), picture.plot_left - 1e-9);
                EXPECT_LE(std::max(shape.x1, shape.x2), picture.plot_right + 1e-9);
            }
        EXPECT_EQ(drawn, expected_in(c.from, c.to));
    }
}

TEST_F(TimelinePicture, TimeGoesToTheRightInProportion)
{
    timeline_picture picture = draw_timeline(marks, 1000, 9000, 1200, 300);
    EXPECT_DOUBLE_EQ(picture.x_of(1000), picture.plot_left);
    EXPECT_DOUBLE_EQ(picture.x_of(9000), picture.plot_right);
    EXPECT_DOUBLE_EQ(picture.x_of(5000), (picture.plot_left + picture.plot_right) / 2);
    // More than six clocks share a pixel here, so x_of() has to keep fractions for time_at() to
    // give the same clock back.
    EXPECT_EQ(picture.time_at(picture.x_of(4321)), 4321u);
    // Each tick's line stands at its time; later ticks further right.
    double last_x = -1;
    int ticks = 0;
    for (const timeline_shape& shape : picture.shapes) {
        // The negative mark is tested first, as it cannot index the marks.
        if (shape.mark < 0 || lane_of(marks.marks()[size_t(shape.mark)].kind) != timeline_lane::timer_ticks)
            continue;
        EXPECT_DOUBLE_EQ(shape.x1, picture.x_of(shape.time));
        EXPECT_GT(shape.x1, last_x);
        last_x = shape.x1;
        ++ticks;
    }
    EXPECT_EQ(ticks, 80);  // 1000 to 8900, every 100 clocks
    // The lanes used, one below another, and the axis's ticks from left to right.
    ASSERT_EQ(picture.lanes.size(), 7u) << "all but the messages";
    for (size_t i = 1; i < picture.lanes.size(); ++i)
        EXPECT_DOUBLE_EQ(picture.lanes[i].top, picture.lanes[i - 1].bottom);
    double last_tick = -1;
    for (const timeline_shape& shape : picture.shapes)
        if (shape.type == shape_type::text && shape.name == std::string("axis")) {
            EXPECT_GT(shape.x1, last_tick);
            last_tick = shape.x1;
        }
    EXPECT_GT(last_tick, 0) << "no tick on the axis";
}

// The marks' labels of each lane as the picture lays them out, left to right: their words and
// where they begin and end.
struct laid_label {
    std::string words;
    double left, right;
};
std::map<double, std::vector<laid_label>> labels_by_lane(const timeline_picture& picture)
{
    std::map<double, std::vector<laid_label>> lanes;  // by the labels' baseline
    for (const timeline_shape& shape : picture.shapes) {
        if (shape.type != shape_type::text || shape.mark < 0) continue;
        EXPECT_EQ(shape.anchor, text_anchor::start) << shape.text;
        lanes[shape.y1].push_back({shape.text, shape.x1, shape.x1 + text_width(shape.text, shape.text_size)});
    }
    for (auto& [y, labels] : lanes)
        std::sort(labels.begin(), labels.end(), [](const laid_label& a, const laid_label& b) { return a.left < b.left; });
    return lanes;
}

// Ctrl+Pause's bytes (E0 46 E0 C6) the newest of the run: its two E0h bands and four bytes a
// clock or two apart at the right edge, the Pause key's six bytes further left.
TEST_F(TimelinePicture, LabelsThatWouldMeetBecomeOneAndTheNewestMarkIsWhole)
{
    const uint8_t ctrl_pause[] = {0xE0, 0x46, 0xE0, 0xC6};
    for (int i = 0; i < 4; ++i) keyboard_byte(10010 + 10 * i, ctrl_pause[i], i % 2 == 0);
    sim::state().now = 10045;
    marks.poll();
    struct window_case {
        const char* what;
        clocks from, to;
        int width;
        std::vector<std::string> bytes, bands;  // the labels of each lane, left to right
    };
    const window_case cases[] = {
        {"each byte far enough from the next for its own label", 3000, 3070, 1000,
         {"E1", "1D", "45", "E1", "9D", "C5"}, {"Pause"}},
        {"the whole run: each key's bytes one label, the newest kept in the width", 0, 10045, 1000,
         {"6 bytes: E1 1D 45 E1 9D C5", "2 bytes: E0 46", "4 bytes: E0 46 E0 C6"},
         {"Pause", "E0 46", "E0 46, E0 C6"}},
        {"too narrow for all the words: how many there are, two keys' bytes in one", 0, 10045, 300,
         {"8 bytes", "4 bytes"}, {"Pause", "E0 46", "E0 46 +1"}},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(c.what);
        timeline_picture picture = draw_timeline(marks, c.from, c.to, c.width, 400);
        std::map<double, std::vector<laid_label>> lanes = labels_by_lane(picture);
        ASSERT_EQ(lanes.size(), 2u);
        for (const auto& [y, labels] : lanes) {
            std::vector<std::string> words;
            for (size_t i = 0; i < labels.size(); ++i) {
                words.push_back(labels[i].words);
                EXPECT_GE(labels[i].left, picture.plot_left) << labels[i].words;
                EXPECT_LE(labels[i].right, double(picture.width)) << labels[i].words << " cut at the right edge";
                if (i > 0) EXPECT_LT(labels[i - 1].right, labels[i].left) << labels[i - 1].words << " meets " << labels[i].words;
            }
            const std::vector<std::string>& expected = y == lanes.begin()->first ? c.bytes : c.bands;
            EXPECT_EQ(words, expected);
        }
        // The newest byte's line stands inside the plot, whole.
        for (const timeline_shape& shape : picture.shapes)
            if (shape.type == shape_type::line && shape.mark >= 0) EXPECT_LE(shape.x1, picture.plot_right + 1e-9);
    }
}

TEST(TimelineAxis, StepsOfOneTwoOrFiveFromAMillisecondToMinutes)
{
    struct axis_case {
        double seconds, pixels, step;
    };
    const axis_case cases[] = {
        {0.001, 1600, 0.00005}, {0.25, 800, 0.05}, {1, 1600, 0.05}, {1, 1500, 0.1},
        {10, 1470, 1},          {60, 1600, 5},     {60, 400, 20},   {600, 1600, 50},
    };
    for (const axis_case& c : cases) {
        // The step is the smallest of the 1, 2, 5 series that keeps ticks AXIS_TICK_SPACING pixels
        // apart. For 1 s, 0.05 s gives 80 pixels at a width of 1600 and passes; at 1500 it gives
        // 75, so the step goes up to 0.1 s, 150 pixels.
        double step = axis_step(c.seconds, c.pixels);
        EXPECT_NEAR(step, c.step, c.step * 1e-9) << c.seconds << " s across " << c.pixels;
        EXPECT_GE(c.pixels * step / c.seconds, AXIS_TICK_SPACING - 1e-6);
    }
}

}  // namespace
