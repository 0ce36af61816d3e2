#include "view_session.h"

#include <stdio.h>

#include "key_script.h"
#include "keyboard_controller.h"
#include "keys.h"
#include "machine.h"
#include "machine_state.h"
#include "pc_keyboard.h"

void view_session::start(program_run& run, face given, instruction_stepping given_stepping)
{
    hooks = std::move(given);
    stepping = std::move(given_stepping);
    const run_options& options = run.options();
    const std::vector<sim::scheduled_byte>& script = run.script();
    sim::machine_config config;
    config.keyboard_open = true;
    config.record_events = false;
    config.time_limit = UINT64_MAX;
    run.make_machine(config);
    run.subscribe({[this](const sim::machine_event& event) { this->event(event); }, [this] { poll(); }});
    script_byte_count = script.size();
    if (hooks.record) {
        // The keys of a replay go first: their bytes are in the machine's script.
        for (const sim::scheduled_byte& key : script) {
            sim::clocks at;
            std::string time = script_time_after(key.time ? key.time - 1 : 0, at);
            char item[48];
            snprintf(item, sizeof item, "%s:0x%02X", time.c_str(), key.byte);
            hooks.record(item);
        }
    }
    lines.start_entries(run.interrupts(), [this](const trace_entry& entry) { add_trace_line(entry); },
                        run.code_names());
    hardware.start(options.program_name.c_str(), options.watch, run.variables());
    interrupts_in_time.start(run.interrupts(), options.watch, run.variables());
    virtual_clock.start(hooks.wall_clock(), virtual_seconds(), options.speed, options.paused);
}

double view_session::virtual_seconds() const { return double(sim::now()) / double(sim::PIT_INPUT_HZ); }

void view_session::poll()
{
    end_step_if_due();
    interrupts_in_time.poll();
    if (!keys_waiting.empty()) {
        send_keys(keys_waiting);
        keys_waiting.clear();
    }
    hooks.take_turn(true);
}

void view_session::event(const sim::machine_event& event)
{
    // Inside an instruction the step ends at the poll at the point after it, which the core
    // brings at once (poll_at_next_point); the face's turn waits for it.
    if (step_ends_here && !sim::instruction_under_way()) {
        end_step_if_due();
        hooks.take_turn(false);
    }
    // The entry into the program's own handler that was asked for: the clock stops there, before
    // the handler's first instruction, and the instruction step goes on from it.
    if (run_to_handler_entry && event.kind == sim::event_kind::interrupt &&
        segment_of(event.address) == sim::PROGRAM_SEGMENT) {
        run_to_handler_entry = false;
        virtual_clock.pause();
        stepping.watch_instructions([this] { before_instruction(); });
    }
    lines.event(event);
    interrupts_in_time.event(event);
    if (event.kind == sim::event_kind::bios_tick) hardware.bios_counted(event.time);
    // A step stops inside a handler, at its entry, where the interrupt is in service: the pane
    // shows it under way, and its line comes as it returns.
    bool irq = event.kind == sim::event_kind::interrupt && is_irq_vector(event.number);
    trace_kind kind = interrupt_line_kind(event.number);
    if (irq && virtual_clock.stepping() && pane.shown(kind)) {
        stopped_in_interrupt = true;
        stopped_interrupt_time = event.time;
        stopped_interrupt_kind = kind;
        shown_line_added = step_ends_here = false;
        if (virtual_clock.trace_line_came()) hooks.changed();
        hooks.take_turn(false);
        return;
    }
    if (shown_line_added && virtual_clock.stepping()) {
        // The step ends at the next point between two instructions, where the line's event has
        // taken effect, not a poll interval later with the main flow run on meanwhile.
        step_ends_here = true;
        sim::poll_at_next_point();
    }
    shown_line_added = false;
}

std::string view_session::end()
{
    const sim::machine_state& s = sim::state();
    std::string how = outcome_text(s.how, s.exit_code, s.message, s.now);
    lines.end(how);
    keys_waiting.clear();
    return how;
}

void view_session::type(const std::vector<uint8_t>& scan_bytes, bool at_poll)
{
    if (scan_bytes.empty() || replay_under_way()) return;
    if (at_poll)
        send_keys(scan_bytes);
    else
        keys_waiting.insert(keys_waiting.end(), scan_bytes.begin(), scan_bytes.end());
}

std::string view_session::act(view_action action, int argument)
{
    double wall = hooks.wall_clock();
    switch (action) {
    case view_action::pause_or_resume:
        if (virtual_clock.paused())
            virtual_clock.resume(wall, virtual_seconds());
        else
            virtual_clock.pause();
        return "";
    case view_action::step: virtual_clock.step(wall, virtual_seconds()); return "";
    case view_action::slower:
        if (virtual_clock.speed() == 0) return std::string("the clock is at its slowest, ") + clock_speeds[0].name;
        virtual_clock.set_speed(virtual_clock.speed() - 1, wall, virtual_seconds());
        return "";
    case view_action::faster:
        if (virtual_clock.speed() == clock_speed_count - 1) return "the clock is as fast as it goes already";
        virtual_clock.set_speed(virtual_clock.speed() + 1, wall, virtual_seconds());
        return "";
    case view_action::toggle_filter: pane.toggle_filter(trace_kind(argument)); return "";
    case view_action::toggle_folding: pane.toggle_folding(); return "";
    case view_action::instruction_step:
        if (!stepping.available()) return "the instruction step is for the real .COM: run with --binary";
        if (!virtual_clock.paused()) return "the instruction step works while the clock is paused";
        instruction_step_asked = true;
        stepping.watch_instructions([this] { before_instruction(); });
        return "";
    case view_action::handler_entry:
        if (!stepping.available()) return "the run to a handler's entry is for the real .COM: run with --binary";
        run_to_handler_entry = true;
        if (virtual_clock.paused()) virtual_clock.resume(wall, virtual_seconds());
        return "";
    case view_action::none:
    case view_action::quit:
    case view_action::next_layout:
    case view_action::search:
    case view_action::save_trace:
    case view_action::command_line: return "";  // the face's
    }
    return "";
}

// The bytes of one key go to the keyboard at a time just after now that a key script can give
// exactly, so that the recorded session replays to the same end.
void view_session::send_keys(const std::vector<uint8_t>& bytes)
{
    sim::clocks at = 0;
    std::string time = script_time_after(sim::now(), at);
    std::string items, meaning;
    scan_code_reader keyboard;
    for (uint8_t byte : bytes) {
        sim::keyboard_send_at(at, byte);
        char item[40];
        snprintf(item, sizeof item, "%s%s:0x%02X", items.empty() ? "" : " ", time.c_str(), byte);
        items += item;
        meaning += (meaning.empty() ? "" : ", ") + keyboard.read(byte).meaning;
    }
    if (hooks.record) hooks.record(items + "  # " + meaning);
}

bool view_session::replay_under_way() const { return sim::state().keyboard.next_byte < script_byte_count; }

void view_session::add_trace_line(const trace_entry& entry)
{
    if (hooks.trace_line) hooks.trace_line(entry);
    pane.add(entry);
    bool own_line_of_the_stop = stopped_in_interrupt && entry.kind == stopped_interrupt_kind &&
                                entry.time == stopped_interrupt_time;
    if (own_line_of_the_stop) stopped_in_interrupt = false;
    else if (pane.shown(entry)) shown_line_added = true;
}

std::vector<pane_line> view_session::trace_rows(int rows, int columns)
{
    std::vector<pane_line> under_way;
    if (virtual_clock.paused() && pane.following())
        for (const trace_entry& entry : lines.interrupts_under_way())
            if (pane.shown(entry)) under_way.push_back(entry.text);
    int room = rows - int(under_way.size());
    std::vector<pane_line> shown = pane.lines(room > 1 ? room : 1, columns);
    for (const pane_line& row : under_way) shown.push_back(cut_line(row, columns));  // a row for a moment
    return shown;
}

// The step's end: this instant, until the clock runs again.
void view_session::end_step_if_due()
{
    if (!step_ends_here) return;
    step_ends_here = false;
    if (virtual_clock.trace_line_came()) hooks.changed();
}

// Before each instruction while stepping: shows it and holds the clock until the next step or
// until the clock runs again, which ends the stepping.
void view_session::before_instruction()
{
    instruction_step_asked = false;
    if (!virtual_clock.paused()) {
        instruction.clear();
        stepping.watch_instructions(nullptr);
        return;
    }
    instruction = stepping.instruction();
    hooks.changed();
    hooks.take_turn(false);
}
