#include "hardware_panel.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

#include "bios_data_area.h"
#include "bios_drift.h"
#include "code_owners.h"
#include "interrupt_vectors.h"
#include "machine_state.h"
#include "pc_screen.h"
#include "pic.h"

using namespace sim;

namespace {

constexpr int TWO_COLUMN_GAP = 2;
constexpr uint8_t TIMER_IRQ = TIMER_VECTOR - IRQ0_VECTOR, KEYBOARD_IRQ = KEYBOARD_VECTOR - IRQ0_VECTOR;

struct vector_row {
    uint8_t number;
    const char* name;
};
constexpr vector_row watched_vectors[] = {
    {TIMER_VECTOR, "timer"}, {KEYBOARD_VECTOR, "keyboard"}, {BREAK_VECTOR, "Ctrl+Break"}, {CTRL_C_VECTOR, "Ctrl+C"}};

struct irq_row {
    uint8_t irq;
    const char* name;
};
constexpr irq_row watched_irqs[] = {{TIMER_IRQ, "timer"}, {KEYBOARD_IRQ, "keyboard"}};

// The bits of 0040:0017 from bit 7 down to bit 0.
constexpr const char* shift_flag_names[8] = {"Ins", "Caps", "Num", "Scrl", "Alt", "Ctrl", "LSh", "RSh"};

struct control_character {
    uint8_t code;
    const char* name;
};
constexpr control_character control_characters[] = {{0x03, "^C"},    {0x08, "BkSp"}, {0x09, "Tab"},
                                                    {0x0D, "Enter"}, {0x1B, "Esc"},  {0x20, "Space"}};

constexpr const char* text_colour_names[16] = {"black",     "blue",          "green",       "cyan",
                                               "red",       "magenta",       "brown",       "light grey",
                                               "dark grey", "light blue",    "light green", "light cyan",
                                               "light red", "light magenta", "yellow",      "white"};

// Lines of one frame of the panel for `program`. Every value has a key of its own by which the
// next frame finds it among the values of the frame it is compared with, `previous_values`.
class frame {
  public:
    frame(const hardware_panel::shown_program& program, clocks bios_counted_at,
          const std::map<std::string, std::string>& previous_values, std::map<std::string, std::string>& values)
        : program(program), bios_counted_at(bios_counted_at), previous_values(previous_values), values_(values)
    {
    }
    const hardware_panel::shown_program& program;
    const clocks bios_counted_at;  // the BIOS's last count of a tick (see hardware_panel::bios_counted)

    frame& text(const std::string& text, text_role role = text_role::plain)
    {
        line_.push_back({role, text});
        return *this;
    }
    frame& heading(const std::string& text) { return this->text(text, text_role::heading); }
    frame& label(const std::string& text) { return this->text(text, text_role::dim); }
    // A value: in `role`, or text_role::changed when the previous frame showed something else
    // or did not show it at all. The first frame has nothing to compare with.
    frame& value(const std::string& key, const std::string& text, text_role role = text_role::plain)
    {
        auto before = previous_values.find(key);
        bool changed =
            !previous_values.empty() && (before == previous_values.end() || before->second != text);
        values_[key] = text;
        return this->text(text, changed && role != text_role::warning ? text_role::changed : role);
    }
    void end_line()
    {
        lines_.push_back(line_);
        line_.clear();
    }
    std::vector<pane_line> lines() { return lines_; }

  private:
    const std::map<std::string, std::string>& previous_values;
    std::map<std::string, std::string>& values_;
    pane_line line_;
    std::vector<pane_line> lines_;
};

std::string seconds_text(clocks time)
{
    double seconds = double(time) / double(PIT_INPUT_HZ);
    if (seconds < 1) return format("%.1f ms", seconds * 1000);
    return seconds < 100 ? format("%.2f s", seconds) : format("%.0f s", seconds);
}

void pit_section(frame& out)
{
    const pit_channel0_state& pit = state().pit;
    out.heading("PIT channel 0").label("  mode ").value("pit.mode", format("%u", pit.mode));
    out.label(" count ");
    if (pit.counting)
        out.value("pit.count", pit.period == uint32_t(COUNT_ZERO_PERIOD) ? "0 (65536)" : format("%u", pit.period));
    else
        out.value("pit.count", pit.expect_high_byte ? "awaits high" : "awaits low");  // its next byte
    out.end_line();
    std::string rate = pit.counting ? format("%.3f Hz", double(PIT_INPUT_HZ) / pit.period) : "stopped";
    std::string ticks = format("%llu", (unsigned long long)pit.ticks);
    // The longest words that fit the panel's width beside the count (a day at 100 Hz is more
    // than 10^7 ticks).
    const char* const words[] = {pit.ticks == 1 ? " tick since start" : " ticks since start",
                                 pit.ticks == 1 ? " tick" : " ticks", ""};
    const char* label = words[0];
    for (const char* fitting : words) {
        label = fitting;
        if (2 + rate.size() + 2 + ticks.size() + strlen(label) <= size_t(HARDWARE_PANEL_WIDTH)) break;
    }
    out.text("  ").value("pit.rate", rate);
    out.label(", ").value("pit.ticks", ticks).label(label);
    out.end_line();
}

// A handler that keeps its IRQ in service for longer than a timer period has made a tick wait.
// The programs' handlers take at most about 80 us (the tick that writes the message), so that
// means an EOI that was never sent.
bool in_service_too_long(uint8_t irq)
{
    const machine_state& s = state();
    return (s.pic.in_service >> irq & 1) && s.now - s.pic.in_service_since[irq] > s.pit.period;
}

void pic_section(frame& out)
{
    const pic_state& pic = state().pic;
    out.heading("8259A").label("          IMR IRR ISR").end_line();
    int stuck_irq = -1;
    for (const irq_row& row : watched_irqs) {
        std::string key = format("pic.irq%u.", row.irq);
        out.label(format("  IRQ%u %-9s", row.irq, row.name));
        out.value(key + "imr", format("%u", pic.mask >> row.irq & 1)).text("   ");
        out.value(key + "irr", format("%u", pic.request >> row.irq & 1)).text("   ");
        bool in_service = pic.in_service >> row.irq & 1;
        bool stuck = in_service_too_long(row.irq);
        if (stuck && stuck_irq < 0) stuck_irq = row.irq;
        out.value(key + "isr", in_service ? "1" : "0", stuck ? text_role::warning : text_role::plain);
        // How long changes in every frame; it is not a value that "changed".
        if (in_service)
            out.text(" for " + seconds_text(state().now - pic.in_service_since[row.irq]),
                     stuck ? text_role::warning : text_role::dim);
        out.end_line();
    }
    if (stuck_irq >= 0)
        out.text(format("  no EOI: IRQ%d and below held back", stuck_irq), text_role::warning);
    else
        out.label("  1: masked, requested, in service");
    out.end_line();
}

void vector_section(frame& out)
{
    out.heading("Vectors").end_line();
    for (const vector_row& row : watched_vectors) {
        handler_address vector = interrupt_vector(row.number);
        const address_owner* owner = owner_of(vector);
        std::string key = format("vector.%02X.", row.number);
        out.label(format("  %02Xh %-11s", row.number, row.name));
        out.value(key + "owner", format("%-8s", owner ? owner->name : "?"),
                  owner ? owner->role : text_role::plain);
        out.value(key + "address", format("%04X:%04X", segment_of(vector), offset_of(vector))).end_line();
    }
}

uint32_t bios_ticks() { return bda_dword(BDA_TICK_COUNT); }

void time_section(frame& out)
{
    uint32_t ticks = bios_ticks();
    out.heading("BIOS ticks").text(" ").value("bios.ticks", format("%u", ticks)).label(" = ");
    out.value("bios.time", bios_time_of_day(ticks)).end_line();
    // As the timeline takes it at each count, and so between two counts, while the program's
    // chain is yet to bring a tick the clock has passed.
    int64_t drift = bios_tick_drift_since_count(ticks, out.bios_counted_at, now());
    // The frame's own time, not a value of the machine: it moves in every frame.
    out.label("  virtual clock ").text(format("%.4f s", double(now()) / double(PIT_INPUT_HZ)));
    out.label(" drift ").value("bios.drift", format("%+lld", (long long)drift)).end_line();
}

std::string key_entry_text(uint16_t entry)
{
    uint8_t character = uint8_t(entry);
    std::string text = format("%04X", entry);
    for (const control_character& control : control_characters)
        if (control.code == character) return text + " " + control.name;
    if (character > 0x20 && character < 0x7F) return text + format(" '%c'", character);
    return text;
}

// The entries from head to tail, in as many rows of `width` as there are, the last ending in
// "+N" when they do not all fit.
std::vector<std::string> key_rows(int rows, int width)
{
    std::vector<std::string> entries;
    uint16_t start = bda_word(BDA_BUFFER_START), end = bda_word(BDA_BUFFER_END);
    for (uint16_t at = bda_word(BDA_KEYBOARD_HEAD); at != bda_word(BDA_KEYBOARD_TAIL);) {
        entries.push_back(key_entry_text(bda_word(at)));
        at = uint16_t(at + 2);
        if (at >= end) at = start;
        if (entries.size() > 16) break;  // head or tail outside the buffer
    }
    std::vector<std::string> shown(static_cast<size_t>(rows));
    if (entries.empty()) shown[0] = "empty";
    size_t next = 0;
    for (int row = 0; row < rows && next < entries.size(); ++row) {
        for (; next < entries.size(); ++next) {
            std::string item = (shown[size_t(row)].empty() ? "" : "  ") + entries[next];
            size_t left_after = entries.size() - next - 1;
            // On the last row, room for the "+N" of what is left.
            size_t reserve = row == rows - 1 && left_after ? format("  +%zu", left_after).size() : 0;
            if (shown[size_t(row)].size() + item.size() + reserve > size_t(width)) break;
            shown[size_t(row)] += item;
        }
    }
    if (next < entries.size()) shown[size_t(rows - 1)] += format("  +%zu", entries.size() - next);
    return shown;
}

void keyboard_section(frame& out)
{
    constexpr int KEY_ROWS = 2, INDENT = 2;
    out.heading("Keyboard buffer")
        .label("  head ")
        .value("kbd.head", format("%04Xh", bda_word(BDA_KEYBOARD_HEAD)));
    out.label(" tail ").value("kbd.tail", format("%04Xh", bda_word(BDA_KEYBOARD_TAIL))).end_line();
    std::vector<std::string> rows = key_rows(KEY_ROWS, HARDWARE_PANEL_WIDTH - INDENT);
    for (int row = 0; row < KEY_ROWS; ++row)
        out.text(std::string(INDENT, ' ')).value(format("kbd.keys%d", row), rows[size_t(row)]).end_line();

    uint8_t flags = bda_byte(BDA_SHIFT_FLAGS);
    std::string names;
    for (int bit = 7; bit >= 0; --bit)
        if (flags >> bit & 1) names += (names.empty() ? "" : " ") + std::string(shift_flag_names[7 - bit]);
    out.heading("Shift flags").label(" at 0040:0017 ").value("kbd.shift", format("%02Xh", flags)).end_line();
    out.text("  ").value("kbd.shift.names", names.empty() ? "none" : names).end_line();
}

// An attribute's colours, as the text screen shows them.
std::string attribute_colours(uint8_t attribute)
{
    std::string text = text_colour_names[attribute & ATTRIBUTE_FOREGROUND];
    uint8_t background = attribute_background(attribute);
    if (background) text += std::string(" on ") + text_colour_names[background];
    if (attribute & ATTRIBUTE_BLINK) text += ", blinking";
    return text;
}

int label_width(const program_watch& watch)
{
    int width = 0;
    for (int i = 0; i < watch.variable_count; ++i) {
        int length = int(std::string(watch.variables[i].name).size());
        if (length > width) width = length;
    }
    return width;
}

void program_section(frame& out)
{
    const program_watch& watch = out.program.watch;
    out.heading(out.program.name).end_line();
    int width = label_width(watch);
    for (int i = 0; i < watch.variable_count; ++i) {
        const watched_variable& variable = watch.variables[i];
        int64_t value = out.program.reader(variable);
        std::string key = std::string("var.") + variable.name;
        out.label(format("  %-*s ", width, variable.name));
        if (variable.format == shown_as::attribute) {
            out.value(key, format("%02Xh", unsigned(value) & 0xFF)).end_line();
            // The colours on a line of their own, under the value where they fit there, else from
            // the panel's indent ("light magenta on light grey, blinking" takes 37 columns).
            std::string colours = attribute_colours(uint8_t(value));
            int indent = 2 + width + 1;
            if (indent + int(colours.size()) > HARDWARE_PANEL_WIDTH) indent = 2;
            out.text(std::string(size_t(indent), ' ')).value(key + ".colours", colours);
        } else {
            out.value(key, format("%lld", (long long)value));
        }
        out.end_line();
    }
    if (!watch.fill_in_progress) return;
    const fill_progress& fill = state().fill;
    if (fill.number == 0) {
        out.label("  fill").text(" ").value("fill.number", "none yet").end_line();
        out.end_line();
        return;
    }
    out.label("  fill ").value("fill.number", format("%u", fill.number));
    out.label(" colour ").value("fill.colour", format("%u", fill.value));
    out.label(" at ").value("fill.start", format("%04X:%04X", fill.segment, fill.offset)).end_line();
    out.label("  stored ").value("fill.stored", format("%u", fill.stored));
    out.label(format(" of %u bytes", fill.count));
    if (fill.stored == fill.count) out.label(", done");
    out.end_line();
}

using section = void (*)(frame&);
// The devices on the left, the BIOS data area and the program on the right.
constexpr section left_sections[] = {pit_section, pic_section, vector_section};
constexpr section right_sections[] = {time_section, keyboard_section, program_section};

template <size_t count> std::vector<pane_line> section_lines(frame& out, const section (&sections)[count])
{
    for (section draw : sections) draw(out);
    return out.lines();
}

bool two_columns(int columns) { return columns >= 2 * HARDWARE_PANEL_WIDTH + TWO_COLUMN_GAP; }

}  // namespace

void hardware_panel::start(const char* name, const program_watch& watch, variable_reader reader)
{
    program = {name, watch, std::move(reader)};
    last_values.clear();
    previous_values.clear();
    frame_drawn = false;
    last_bios_count = 0;  // the count the BIOS starts with, the clock's at the machine's start
}

void hardware_panel::bios_counted(clocks at) { last_bios_count = at; }

int hardware_panel::rows(int columns) const
{
    std::map<std::string, std::string> values;
    frame left(program, last_bios_count, previous_values, values), right(program, last_bios_count, previous_values, values);
    size_t left_rows = section_lines(left, left_sections).size();
    size_t right_rows = section_lines(right, right_sections).size();
    return int(two_columns(columns) ? std::max(left_rows, right_rows) : left_rows + right_rows);
}

std::vector<pane_line> hardware_panel::lines(int columns)
{
    // A frame at the instant of the last one (a redraw while the clock is paused) is that frame
    // again, with the same values marked.
    if (!frame_drawn || now() != last_frame_time) previous_values = last_values;
    std::map<std::string, std::string> values;
    frame left_frame(program, last_bios_count, previous_values, values);
    frame right_frame(program, last_bios_count, previous_values, values);
    std::vector<pane_line> left = section_lines(left_frame, left_sections);
    std::vector<pane_line> right = section_lines(right_frame, right_sections);
    last_values = values;
    last_frame_time = now();
    frame_drawn = true;

    std::vector<pane_line> lines;
    if (two_columns(columns)) {
        for (size_t row = 0; row < std::max(left.size(), right.size()); ++row) {
            pane_line line = row < left.size() ? cut_line(left[row], HARDWARE_PANEL_WIDTH) : pane_line();
            size_t used = plain_text(line).size();
            line.push_back(
                {text_role::plain, std::string(HARDWARE_PANEL_WIDTH + TWO_COLUMN_GAP - used, ' ')});
            if (row < right.size()) line.insert(line.end(), right[row].begin(), right[row].end());
            lines.push_back(cut_line(line, columns));
        }
    } else {
        for (const pane_line& line : left) lines.push_back(cut_line(line, columns));
        for (const pane_line& line : right) lines.push_back(cut_line(line, columns));
    }
    return lines;
}
