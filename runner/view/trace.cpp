/*
 * Turns the machine's events into trace lines, each a list of words in the role of whoever did
 * what they say. event() sorts each event: an IRQ opens a record, what happens inside it is
 * gathered there by inside_interrupt, and the rest goes to main_flow_event. A record is held until
 * the handler returns, so that a plain interrupt takes one line; when something inside it needs a
 * line of its own, open_outer_interrupts writes its first line early and close_interrupt later
 * writes the return. start or start_entries must come first, and end closes what is still open.
 * The facts about each IRQ come from the interrupt_account being followed.
 */
#include "trace.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "code_owners.h"
#include "dos.h"
#include "interrupt_vectors.h"
#include "keyboard_controller.h"
#include "keys.h"
#include "machine_state.h"
#include "pc_keyboard.h"
#include "pc_screen.h"
#include "pic.h"
#include "pit.h"

using namespace sim;

namespace {

constexpr uint32_t TEXT_COLUMNS = PC_SCREEN_COLUMNS;

// A span of a line: its words in the role of whoever did what they say.
using part = text_span;

text_role owner_role(code_owner owner)
{
    // Indexed by the owner's number, so the entries must stay in the order of code_owner, as must
    // those in owner_name.
    static const text_role roles[] = {text_role::program, text_role::bios, text_role::dos};
    return roles[int(owner)];
}

const char* owner_name(code_owner owner)
{
    static const char* const names[] = {"program", "BIOS", "DOS"};
    return names[int(owner)];
}

// An address nobody's code is at stands out.
address_owner owner_at(handler_address address)
{
    const address_owner* owner = owner_of(address);
    return owner ? *owner : address_owner{segment_of(address), "?", text_role::warning};
}

struct numbered_name {
    uint8_t number;
    const char* name;
};

// The vectors a line names, and what each is for.
constexpr numbered_name vector_names[] = {
    {DIVIDE_ERROR_VECTOR, " (divide error)"}, {TIMER_VECTOR, " (timer, IRQ0)"},
    {KEYBOARD_VECTOR, " (keyboard, IRQ1)"},    {BREAK_VECTOR, " (Ctrl+Break)"},
    {USER_TICK_VECTOR, " (user timer tick)"},  {DOS_SERVICE_VECTOR, " (DOS)"},
    {CTRL_C_VECTOR, " (Ctrl+C)"},              {CRITICAL_ERROR_VECTOR, " (critical error)"},
};

// The DOS functions the simulated DOS serves.
constexpr numbered_name dos_function_names[] = {
    {DOS_DIRECT_CONSOLE_IO, "direct console output"}, {DOS_SET_VECTOR, "set interrupt vector"},
    {DOS_GET_VECTOR, "get interrupt vector"},         {DOS_IOCTL, "device information"},
    {DOS_TERMINATE, "end the program"},
};

// A number that is not in the table gives an empty string, not null, so callers can put the result
// straight into a format or a std::string. The vector names bring their own leading blank for the
// same reason.
template <size_t count> const char* name_of(uint8_t number, const numbered_name (&names)[count])
{
    for (const numbered_name& entry : names)
        if (entry.number == number) return entry.name;
    return "";
}

const char* vector_name(uint8_t number) { return name_of(number, vector_names); }
const char* dos_function_name(uint8_t function) { return name_of(function, dos_function_names); }

// INT 10h function 06h: "BIOS scrolls rows 0-24 up 1 line, blank in 0Fh".
std::string scroll_text(const machine_event& event)
{
    // The window's rows come packed in the address: the top row in bits 24-31, the bottom row in
    // bits 8-15. 00001800h is thus rows 0-24.
    unsigned top = event.address >> 24, bottom = event.address >> 8 & 0xFF;
    // A count of 0 lines blanks the whole window, so it gets words of its own instead of "up 0
    // lines".
    if (event.number == 0) return format("BIOS blanks rows %u-%u in %02Xh", top, bottom, event.value);
    return format("BIOS scrolls rows %u-%u up %u line%s, blank in %02Xh", top, bottom, event.number,
                  event.number == 1 ? "" : "s", event.value);
}

// The ports that program the PIT and the 8259A.
bool programs_a_chip(uint16_t port)
{
    return (port >= PIT_CHANNEL0_PORT && port <= PIT_COMMAND_PORT) || port == PIC_COMMAND_PORT ||
           port == PIC_MASK_PORT;
}

// `from` is how many of the EOIs an earlier line has already named. The count in the words is of
// them all, but only the new ones are named: with EOIs by the program and then the BIOS, and
// `from` 1, the text is "2 EOIs, by BIOS", as a warning.
std::vector<part> eoi_parts(const std::vector<code_owner>& eois, size_t from, uint8_t number)
{
    if (eois.empty())
        return {{text_role::warning,
                 format("NO EOI: the 8259A holds back IRQ%d and below", number - IRQ0_VECTOR)}};
    if (eois.size() - from == 1 && from == 0)
        return {{text_role::plain, "EOI by "}, {owner_role(eois[0]), owner_name(eois[0])}};
    if (from == eois.size()) return {};
    std::vector<part> parts = {
        {eois.size() > 1 ? text_role::warning : text_role::plain,
         eois.size() > 1 ? format("%zu EOIs, by", eois.size()) : std::string("EOI by")}};
    for (size_t i = from; i < eois.size(); ++i)
        parts.push_back({owner_role(eois[i]), std::string(" ") + owner_name(eois[i])});
    return parts;
}

std::string header_text(const interrupt_episode& irq)
{
    // The tick and the byte's meaning are padded to a fixed width, so that the words after them
    // line up from one interrupt to the next.
    if (irq.number == TIMER_VECTOR) return format("IRQ0 tick %-6u ", irq.tick);
    if (irq.number == KEYBOARD_VECTOR && irq.byte_read)
        return format("IRQ1 byte %02X %-22s ", irq.byte.value, ("(" + irq.byte.meaning + ")").c_str());
    // Also the header of a keyboard interrupt whose handler has not read its byte: the number,
    // then seven blanks from the empty string's width.
    return format("IRQ%d%*s", irq.irq_number(), 7, "");
}

// Takes the line by value and gives back the longer copy. The comma goes only between two parts,
// so no parts leave the line as it was.
std::vector<part> joined(std::vector<part> line, const std::vector<std::vector<part>>& parts)
{
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) line.push_back({text_role::plain, ", "});
        line.insert(line.end(), parts[i].begin(), parts[i].end());
    }
    return line;
}

std::string pit_command_text(uint8_t value)
{
    static const char* const access[] = {"latch", "low byte only", "high byte only",
                                         "low byte then high byte"};
    // All eight values of the three mode bits have an entry, since the PIT takes 6 and 7 as modes
    // 2 and 3. The line still prints the number as it was written.
    static const char* const modes[] = {"interrupt on terminal count",
                                        "one-shot",
                                        "rate generator",
                                        "square wave",
                                        "software strobe",
                                        "hardware strobe",
                                        "rate generator",
                                        "square wave"};
    int mode = (value & PIT_MODE_MASK) >> PIT_MODE_SHIFT;
    // Example: 36h is channel 0, access 3 (low byte then high byte), mode 3 (square wave) and a
    // binary count.
    return format("PIT command: channel %d, %s, mode %d (%s), %s", (value & PIT_SELECT_MASK) >> PIT_SELECT_SHIFT,
                  access[(value & PIT_ACCESS_MASK) >> PIT_ACCESS_SHIFT], mode, modes[mode],
                  value & PIT_BCD_COUNT ? "BCD" : "binary");
}

// A write to port 40h, as the PIT took it: the count's low byte, or with its high byte the
// count complete (the PIT takes 0 as 65536).
std::string pit_count_text()
{
    // Reads the PIT's state and not the event, so it is right only while the write is the latest
    // thing the PIT took. If the PIT now expects a high byte, this write was the low one;
    // otherwise the period is complete. With the PC's 1193182 Hz input, a period of 65536 gives
    // 18.207 Hz.
    const pit_channel0_state& pit = state().pit;
    if (pit.expect_high_byte) return "PIT channel 0 count, low byte";
    double hz = double(PIT_INPUT_HZ) / pit.period;
    return format("PIT channel 0 count, high byte: %u clocks a tick, %.3f Hz", pit.period, hz);
}

std::vector<part> port_write_parts(const machine_event& event)
{
    std::string text = format("port %02Xh <- %02Xh  ", event.port, event.value);
    if (event.port == PIT_COMMAND_PORT)
        text += pit_command_text(event.value);
    else if (event.port == PIT_CHANNEL0_PORT)
        text += pit_count_text();
    else if (event.port == PIC_COMMAND_PORT && event.value == NON_SPECIFIC_EOI)
        text += "8259A: non-specific end of interrupt";
    return {{owner_role(event.owner), text + " (" + owner_name(event.owner) + ")"}};
}

// A tick that only did its routine: one of a run that the pane folds.
bool routine_tick(const interrupt_episode& irq, bool text_written, bool other, int extra_eois, bool opened)
{
    // Whatever a reader might want to see keeps the tick out of the fold: text, other port writes
    // or calls, a missing or second EOI, a wait at the 8259A, or a first line already written.
    return irq.number == TIMER_VECTOR && irq.eois.size() == 1 && !text_written && !other && !extra_eois &&
           !opened && !irq.held_back();
}

// An instant within a line: seconds to the microsecond, as the time column has them.
std::string trace_instant_text(clocks time)
{
    // Whole seconds first, then the remainder scaled to microseconds. The division cuts off and
    // does not round, so the fraction stays below 1000000 and needs no carry into the seconds.
    return format("%llu.%06llu", (unsigned long long)(time / PIT_INPUT_HZ),
                  (unsigned long long)((time % PIT_INPUT_HZ) * 1000000 / PIT_INPUT_HZ));
}

// "requested at 1.510030, held back by IRQ0 in service until its EOI at 1.510061": the 8259A
// kept the request waiting while a higher priority (or its own) was in service.
std::vector<part> held_back_parts(const interrupt_episode& irq)
{
    std::string text = format("requested at %s, held back by IRQ%d in service",
                              trace_instant_text(irq.requested_at).c_str(), irq.held_back_by);
    // A zero release time means there is no EOI to name, and the sentence ends at "in service".
    if (irq.released_at) text += " until its EOI at " + trace_instant_text(irq.released_at);
    return {{text_role::dim, text}};
}

}  // namespace

// Adds a site once, in the order of first appearance. Unknown sites are dropped, so a line's list
// may be empty.
void add_source_site(std::vector<source_site>& sites, const source_site& site)
{
    if (!site.known()) return;
    for (const source_site& known : sites)
        if (known.line == site.line && known.file == site.file) return;
    sites.push_back(site);
}

// For a text write, event.number is the character and event.value its attribute. The batch takes
// its owner from the first character, and keeps each attribute once, in the order first seen.
void trace_writer::add_to_batch(text_batch& batch, const machine_event& event)
{
    add_source_site(batch.sites, event.site);
    uint32_t base = event.address >= COLOUR_TEXT_MEMORY ? COLOUR_TEXT_MEMORY : MONOCHROME_TEXT_MEMORY;
    // Two bytes to a cell, character and attribute, so the offset is halved before it is divided
    // by the columns: with 80 columns, offset 3840 is cell 1920, at the start of row 24.
    uint32_t row = (event.address - base) / 2 / TEXT_COLUMNS;
    if (batch.count++ == 0) batch.first_row = row, batch.owner = event.owner;
    batch.last_row = row;
    bool known = false;
    for (uint8_t attribute : batch.attributes) known |= attribute == event.value;
    if (!known) batch.attributes.push_back(event.value);
    // Bytes outside printable ASCII become a dot, so the text has one character for each write and
    // its length agrees with the count.
    batch.characters += event.number >= 0x20 && event.number < 0x7F ? char(event.number) : '.';
}

// "in 0Eh: 45 characters at row 24 "...""
std::string trace_writer::batch_text(const text_batch& batch)
{
    std::string text = "in ";
    // The last attribute is joined by "and", those before it by commas: three of them read "in
    // 0Eh, 0Fh and 07h".
    for (size_t i = 0; i < batch.attributes.size(); ++i)
        text += format("%s%02Xh",
                       i == 0                             ? ""
                       : i + 1 == batch.attributes.size() ? " and "
                                                          : ", ",
                       batch.attributes[i]);
    text += format(": %d character%s", batch.count, batch.count == 1 ? "" : "s");
    text += batch.first_row == batch.last_row ? format(" at row %u", batch.first_row)
                                              : format(" at rows %u-%u", batch.first_row, batch.last_row);
    return text + " \"" + batch.characters + "\"";
}

trace_kind interrupt_line_kind(uint8_t number)
{
    // Every number but the timer's counts as the keyboard's, so a further IRQ would need its own
    // case here.
    return number == TIMER_VECTOR ? trace_kind::timer : trace_kind::keyboard;
}

std::string trace_time_text(clocks time)
{
    uint64_t whole = time / PIT_INPUT_HZ;
    uint64_t micro = (time % PIT_INPUT_HZ) * 1000000 / PIT_INPUT_HZ;
    // Five places for the seconds keep the text after the time in one column until the run reaches
    // 100000 seconds.
    return format("%5llu.%06llu  ", (unsigned long long)whole, (unsigned long long)micro);
}

// Two blanks a level. A negative depth is taken as 0, since as a size_t it would ask for an
// enormous string.
std::string trace_indent(int depth) { return std::string(size_t(depth > 0 ? depth : 0) * 2, ' '); }

// The account's episode of the irq-th IRQ under way (0: the outermost).
const interrupt_episode& trace_writer::episode(size_t irq) const
{
    // The account's list can also hold episodes that are not IRQs. They are passed over without
    // counting, because the decrement runs only when episode.irq is true; so the index here is the
    // same as the one into open_interrupts.
    for (const interrupt_episode& episode : account->under_way())
        if (episode.irq && irq-- == 0) return episode;
    return account->just_returned();  // not reached: a record for each IRQ under way
}

part trace_writer::address_part(handler_address address) const
{
    address_owner owner = owner_at(address);
    // The namer is optional, and may know no name for an address; in both cases the <name> is left
    // out and the owner and address stand alone.
    std::string name = name_of_code ? name_of_code(segment_of(address), offset_of(address)) : "";
    return {owner.role, format("%s %04X:%04X%s", owner.name, segment_of(address), offset_of(address),
                               name.empty() ? "" : (" <" + name + ">").c_str())};
}

// The one place where entries go to the sink. It puts the time and the indent in front of the
// parts, so callers pass only their words. `depth` is the level of nesting, and is kept in the
// entry as a byte.
void trace_writer::write_line(clocks time, trace_kind kind, size_t depth, const std::vector<part>& parts,
                              const char* fold_group, const std::string& fold_key, bool keeps,
                              std::vector<source_site> sites, trace_kind within)
{
    trace_entry entry = {time, kind, uint8_t(depth), fold_group, fold_key, {}, keeps, std::move(sites), within};
    entry.text.push_back({text_role::dim, trace_time_text(time)});
    if (depth) entry.text.push_back({text_role::dim, trace_indent(int(depth))});
    for (const part& p : parts) entry.text.push_back(p);
    sink(entry);
}

// A line of its own at this time: the interrupts it happens inside have their first lines
// written first, so that every line comes after the ones of earlier times.
void trace_writer::emit(clocks time, trace_kind kind, const std::vector<part>& parts, const char* fold_group,
                 const std::string& fold_key, bool keeps)
{
    // The gathered text is older than this line, so it has to go out before it.
    flush_main_flow_text();
    open_outer_interrupts();
    // The site is that of the event being handled, which event() stores before it calls anything;
    // emit is therefore meant for use within an event. The depth is the number of open interrupts,
    // which puts the line one level below the innermost.
    std::vector<source_site> sites;
    add_source_site(sites, event_site);
    write_line(time, kind, open_interrupts.size(), parts, fold_group, fold_key, keeps, std::move(sites));
}

// A line that changes the machine, kept for the whole run.
void trace_writer::emit_kept(clocks time, trace_kind kind, const std::vector<part>& parts)
{
    emit(time, kind, parts, "", "", true);
}

void trace_writer::flush_main_flow_text()
{
    if (main_flow_text.count == 0) return;
    // The words are built before the batch is emptied, and the batch is emptied before the line is
    // written, so no character is told twice.
    std::vector<part> parts = {
        {owner_role(main_flow_text.owner), "text written " + batch_text(main_flow_text)}};
    std::vector<source_site> sites = std::move(main_flow_text.sites);
    main_flow_text = {};
    write_line(main_flow_text_time, trace_kind::screen, open_interrupts.size(), parts, "", "", false,
               std::move(sites));
}

// What the interrupt did, the verdict first: whether a keyboard byte was passed on or
// swallowed, who acknowledged it; then the rest. Each part is said once, so what a first line
// said is taken out of the record.
std::vector<std::vector<part>> trace_writer::take_parts(const interrupt_episode& irq, interrupt_lines& lines,
                                                 bool returning)
{
    std::vector<std::vector<part>> parts;
    bool keyboard = irq.number == KEYBOARD_VECTOR;
    // The keyboard's verdict belongs to the first line, and is not repeated once that has been
    // written. A handler that is not the program's and does not chain gets neither word.
    if (keyboard && !lines.opened) {
        if (irq.chained)
            parts.push_back({{text_role::plain, "passed on to "}, address_part(irq.chained_to)});
        else if (irq.program_handler())
            parts.push_back({{text_role::program, "swallowed"}});
    }
    // A missing EOI is a verdict only at the return, since until then the handler may still send
    // it. EOIs that an earlier line named are passed over: one named on the first line leaves the
    // return line silent about it.
    if (lines.eois_written < irq.eois.size() || (returning && irq.eois.empty())) {
        parts.push_back(eoi_parts(irq.eois, lines.eois_written, irq.number));
        lines.eois_written = irq.eois.size();
    }
    // A chained tick is said once, on the first line written after the chaining, which may be the
    // first line or the return.
    if (!keyboard && irq.chained && !lines.chain_said) {
        std::vector<part> chain = {{text_role::plain, "chained to "}, address_part(irq.chained_to)};
        if (irq.number == TIMER_VECTOR) {
            uint32_t ticks = irq.ticks_since_last_chain;
            chain.push_back({text_role::plain, format(" after %u tick%s", ticks, ticks == 1 ? "" : "s")});
        }
        parts.push_back(chain);
        lines.chain_said = true;
    }
    if (lines.bios_ticked) parts.push_back({{text_role::bios, format("BIOS tick count %u", lines.bios_ticks)}});
    lines.bios_ticked = false;
    for (uint16_t entry : lines.keys_stored) {
        // The low byte of a buffer entry is its character, the high byte its scan code: 1E61h is
        // shown as key 1E61h 'a'. Control characters and keys without a character get the number
        // alone.
        uint8_t character = uint8_t(entry);
        parts.push_back({{text_role::bios, character >= 0x20 && character < 0x7F
                                               ? format("key %04Xh '%c' stored", entry, character)
                                               : format("key %04Xh stored", entry)}});
    }
    lines.keys_stored.clear();
    if (lines.keys_dropped) parts.push_back({{text_role::warning, "buffer full, key dropped"}});
    if (lines.break_raised) parts.push_back({{text_role::bios, "INT 1Bh raised (Ctrl+Break)"}});
    lines.keys_dropped = 0;
    lines.break_raised = false;
    // Said only on a line written while the loop still runs, as when the timer interrupts it. If
    // the loop was left before a line was due, only the leaving is told.
    if (lines.paused && !lines.pause_ended)
        parts.push_back(
            {{text_role::bios, "the BIOS waits for a key in its pause loop, interrupts enabled"}});
    if (lines.pause_ended) {
        double seconds = double(now() - lines.pause_since) / double(PIT_INPUT_HZ);
        parts.push_back({{text_role::bios, format("the pause loop left after %.6f s", seconds)}});
    }
    // Both flags are cleared, but pause_since stays: the line that tells of the leaving often
    // comes after the one that told of the waiting, and still needs the start.
    lines.paused = lines.pause_ended = false;
    if (lines.text.count)
        parts.push_back({{owner_role(lines.text.owner), "message written " + batch_text(lines.text)}});
    lines.text = {};
    if (!lines.other.empty()) parts.push_back(lines.other);
    lines.other.clear();
    if (lines.extra_eois) parts.push_back({{text_role::warning, "EOI with nothing in service"}});
    lines.extra_eois = 0;
    // Only the first line written can tell of the wait, as the flag is set whether or not there
    // was one.
    if (irq.held_back() && !lines.request_said) parts.push_back(held_back_parts(irq));
    lines.request_said = true;
    // The instruction count is final only at the return, so a first line written early does not
    // have it.
    if (returning && account->counts_instructions() && irq.program_handler()) {
        parts.push_back({{text_role::dim, format("%llu instructions",
                                                 static_cast<unsigned long long>(irq.instructions()))}});
    }
    return parts;
}

std::vector<part> trace_writer::interrupt_start(const interrupt_episode& irq) const
{
    address_owner owner = owner_at(irq.handler);
    // Reads for example "IRQ0 tick 42     program: ", the owner being that of the handler's
    // address when the interrupt came.
    return {{text_role::plain, header_text(irq)}, {owner.role, owner.name}, {text_role::plain, ": "}};
}

// The interrupt's reads of port 60h and its EOIs so far, a line each below its own.
void trace_writer::write_port_lines(interrupt_lines& lines, size_t depth, trace_kind within)
{
    for (const auto& line : lines.port_lines) {
        // Each line keeps the time of its own event and lies one level below its interrupt.
        // `within` carries the interrupt's kind, because the line's own kind says only that it is
        // a handler's port line.
        write_line(line.time, trace_kind::handler_ports, depth + 1, line.parts, "", "", false,
                   line.site.known() ? std::vector<source_site>{line.site} : std::vector<source_site>{}, within);
    }
    lines.port_lines.clear();
}

void trace_writer::open_outer_interrupts()
{
    // From the outermost inward, so that the lines come in the order the interrupts did. Position
    // in open_interrupts is also the position among the account's IRQs, so the two must stay in
    // step.
    for (size_t depth = 0; depth < open_interrupts.size(); ++depth) {
        interrupt_lines& lines = open_interrupts[depth];
        if (lines.opened) continue;
        const interrupt_episode& irq = episode(depth);
        // take_parts has to run before `opened` is set, as it gives the keyboard's verdict only
        // while the first line is unwritten.
        std::vector<part> line = joined(interrupt_start(irq), take_parts(irq, lines, false));
        line.push_back({text_role::dim, "; inside it:"});
        lines.opened = true;
        write_line(irq.time, interrupt_line_kind(irq.number), depth, line, "", "", false,
                   std::move(lines.sites));
        // The sites were moved out; clearing puts the list in a known state, ready for what the
        // handler does after this line.
        lines.sites.clear();
        write_port_lines(lines, depth, interrupt_line_kind(irq.number));
    }
}

// `unfinished`: the machine stopped before the handler returned, so a missing EOI is no verdict.
void trace_writer::close_interrupt(const interrupt_episode& irq, interrupt_lines& lines, const char* unfinished)
{
    // The caller has already taken this interrupt off open_interrupts, so the size left is its own
    // depth.
    size_t depth = open_interrupts.size();
    std::string fold_key;
    // This must come before take_parts, which empties the very fields tested here. eois[0] exists
    // because a routine tick has exactly one EOI. Ticks with equal keys, such as "chained to
    // BIOS", can fold together.
    if (routine_tick(irq, lines.text.count, !lines.other.empty(), lines.extra_eois, lines.opened) && !unfinished)
        fold_key = irq.chained ? std::string("chained to ") + owner_at(irq.chained_to).name
                               : std::string("EOI by ") + owner_name(irq.eois[0]);
    std::vector<std::vector<part>> parts = take_parts(irq, lines, !unfinished);
    if (unfinished) parts.push_back({{text_role::warning, unfinished}});
    trace_kind kind = interrupt_line_kind(irq.number);
    // With its first line already in the trace, the interrupt ends in a second line at the present
    // time that holds only what is new. Otherwise the single line below tells everything, at the
    // time the interrupt began.
    if (lines.opened) {
        write_port_lines(lines, depth, kind);  // before the return, which comes after them
        std::vector<part> start = {{text_role::plain, header_text(irq)}};
        if (!unfinished) start.push_back({text_role::plain, parts.empty() ? "returns" : "returns: "});
        write_line(now(), kind, depth, joined(start, parts), "", "", false, std::move(lines.sites));
        return;
    }
    write_line(irq.time, kind, depth, joined(interrupt_start(irq), parts), fold_key.empty() ? "" : "ticks",
               fold_key, false, std::move(lines.sites));
    write_port_lines(lines, depth, kind);
}

void trace_writer::inside_interrupt(interrupt_lines& lines, const machine_event& event)
{
    // Sites are gathered for every event, even for those that add no words to the line.
    add_source_site(lines.sites, event.site);
    switch (event.kind) {
    case event_kind::port_in:
        if (event.port == KEYBOARD_DATA_PORT)
            lines.port_lines.push_back(
                {event.time,
                 {{owner_role(event.owner),
                   format("port 60h -> %02Xh  keyboard data (%s)", event.value, owner_name(event.owner))}},
                 event.site});
        break;
    case event_kind::port_out:
        // The EOI gets a line below the interrupt's own; who sent it is told on the interrupt's
        // line from the account's record. Other port writes are strung together in `other`, with
        // commas between them.
        if (event.port == PIC_COMMAND_PORT && event.value == NON_SPECIFIC_EOI) {
            lines.port_lines.push_back({event.time, port_write_parts(event), event.site});
        } else {
            if (!lines.other.empty()) lines.other.push_back({text_role::plain, ", "});
            std::vector<part> write = port_write_parts(event);
            lines.other.insert(lines.other.end(), write.begin(), write.end());
        }
        break;
    case event_kind::bios_tick:
        lines.bios_ticked = true;
        // This event carries the BIOS tick count in its address field. A later tick in the same
        // record replaces an earlier one that has not been written.
        lines.bios_ticks = event.address;
        break;
    case event_kind::key_stored: lines.keys_stored.push_back(uint16_t(event.address)); break;
    case event_kind::key_dropped: ++lines.keys_dropped; break;
    case event_kind::extra_eoi: ++lines.extra_eois; break;
    case event_kind::interrupt:
        // IRQ vectors do not get this far, as event() opens records for them. Of the other
        // interrupts only Ctrl+Break is worth a word.
        if (event.number == BREAK_VECTOR) lines.break_raised = true;
        break;
    case event_kind::text_write: add_to_batch(lines.text, event); break;
    case event_kind::pause_loop_entered:
        lines.paused = true;
        lines.pause_since = event.time;
        break;
    case event_kind::pause_loop_left: lines.pause_ended = true; break;
    case event_kind::window_scrolled:
        if (!lines.other.empty()) lines.other.push_back({text_role::plain, ", "});
        lines.other.push_back({text_role::bios, scroll_text(event)});
        break;
    case event_kind::dos_call:
        if (!lines.other.empty()) lines.other.push_back({text_role::plain, ", "});
        lines.other.push_back({text_role::dos, format("DOS function %02Xh", event.number)});
        break;
    default: break;
    }
}

// Reached only with no IRQ open, apart from the vector and video mode changes, which event()
// writes itself.
void trace_writer::main_flow_event(const machine_event& event)
{
    switch (event.kind) {
    case event_kind::text_write: {
        uint32_t base = event.address >= COLOUR_TEXT_MEMORY ? COLOUR_TEXT_MEMORY : MONOCHROME_TEXT_MEMORY;
        // Tested before the character is added, so a batch here stays on one row: text that goes
        // on from row 3 to row 4 gives two lines, each with the time of its first character.
        if (main_flow_text.count && main_flow_text.last_row != (event.address - base) / 2 / TEXT_COLUMNS)
            flush_main_flow_text();
        if (main_flow_text.count == 0) main_flow_text_time = event.time;
        add_to_batch(main_flow_text, event);
        break;
    }
    case event_kind::window_scrolled:
        emit(event.time, trace_kind::screen, {{text_role::bios, scroll_text(event)}});
        break;
    case event_kind::port_out:
        if (programs_a_chip(event.port))
            emit_kept(event.time, trace_kind::ports, port_write_parts(event));
        else
            emit(event.time, trace_kind::ports, port_write_parts(event));
        break;
    case event_kind::port_in:
        emit(event.time, trace_kind::ports,
             {{owner_role(event.owner),
               format("port %02Xh -> %02Xh (%s)", event.port, event.value, owner_name(event.owner))}});
        break;
    case event_kind::extra_eoi:
        emit(event.time, trace_kind::ports, {{text_role::warning, "EOI with nothing in service"}});
        break;
    case event_kind::dos_call: {
        // The run time's calls at its start and end (a vector read or set 19 times over) are
        // routine; the program's end is not.
        std::string name = dos_function_name(event.number);
        // The key names the function without the vector, so that calls for different vectors can
        // fold together: "set interrupt vector (25h)". The vector's number is only in the detail.
        // A function without a name gives "function (4Ah)".
        std::string key = (name.empty() ? "function" : name) + format(" (%02Xh)", event.number);
        bool names_a_vector = event.number == DOS_SET_VECTOR || event.number == DOS_GET_VECTOR;
        std::string detail = name.empty()     ? ""
                             : names_a_vector ? format(" (%s %02Xh)", name.c_str(), event.value)
                                              : " (" + name + ")";
        emit(event.time, trace_kind::calls,
             {{text_role::dos, format("DOS function %02Xh", event.number)}, {text_role::dim, detail}},
             event.number == DOS_TERMINATE ? "" : "DOS calls", key);
        break;
    }
    default: break;
    }
}

// Gives each entry to the sink as plain text, its roles dropped. The lambda holds its own copy of
// the sink, since it is called long after this returns.
void trace_writer::start(const interrupt_account& followed, trace_sink line_sink, address_namer names)
{
    // The trace as text keeps to the lines it has always had; the handlers' port lines are the
    // pane's, shown when asked for.
    start_entries(
        followed,
        [line_sink](const trace_entry& entry) {
            if (entry.kind != trace_kind::handler_ports) line_sink(plain_text(entry.text));
        },
        std::move(names));
}

void trace_writer::start_entries(const interrupt_account& followed, trace_entry_sink new_sink, address_namer names)
{
    // Only the address is kept, so the account must outlive its use here. The open records and
    // gathered text are dropped, and a new run starts with none of the last one's.
    account = &followed;
    sink = std::move(new_sink);
    name_of_code = std::move(names);
    open_interrupts.clear();
    main_flow_text = {};
}

void trace_writer::event(const machine_event& event)
{
    if (!sink) return;
    event_site = event.site;
    // Text is gathered only across text writes that follow one another. Any other event ends the
    // batch, so its line comes before whatever that event writes.
    if (event.kind != event_kind::text_write) flush_main_flow_text();
    if (event.kind == event_kind::interrupt && is_irq_vector(event.number)) {
        open_outer_interrupts();  // this one is nested in them
        // Nothing is written for the new interrupt yet. As the ones around it have just been
        // opened, only the innermost can be without its first line.
        open_interrupts.push_back({});
        return;
    }
    // The account must have taken in this return before the writer gets it, since just_returned()
    // has to be the same interrupt. The test on the number leaves alone a return that does not
    // match.
    if (event.kind == event_kind::interrupt_return && is_irq_vector(event.number) && !open_interrupts.empty() &&
        account->just_returned().number == event.number) {
        interrupt_lines lines = std::move(open_interrupts.back());
        open_interrupts.pop_back();
        close_interrupt(account->just_returned(), lines, nullptr);
        return;
    }
    // Vector and video mode changes are dealt with before the test for open interrupts, so they
    // get kept lines of their own even inside a handler; emit then writes the handler's first line
    // above them.
    if (event.kind == event_kind::vector_set) {
        // DOS tells of the change before it writes the table: the entry still holds what was there.
        std::vector<part> line = {
            {text_role::plain, format("vector %02Xh%s <- ", event.number, vector_name(event.number))},
            address_part(event.address),
            {text_role::plain, ", was "},
            address_part(interrupt_vector(event.number))};
        // The ticks the IRQ0 lines count are the new handler's from here.
        if (interrupt_account::restarts_tick_count(event))
            line.push_back({text_role::dim, ", tick count starts again"});
        emit_kept(event.time, trace_kind::vectors, line);
        return;
    }
    if (event.kind == event_kind::video_mode_set) {
        emit_kept(event.time, trace_kind::screen,
                  {{owner_role(event.owner), format("video mode %02Xh%s", event.number,
                                                    event.number == VIDEO_MODE_13H ? " (320x200, 256 colours)"
                                                    : event.number == VIDEO_MODE_COLOUR_TEXT ? " (80x25 colour text)"
                                                                                             : "")}});
        return;
    }
    if (!open_interrupts.empty()) {
        inside_interrupt(open_interrupts.back(), event);
        return;
    }
    main_flow_event(event);
}

// Rows for interrupts that have no line yet, for showing the present moment. Nothing goes to the
// sink and no record is marked as opened, so asking does not change the trace that follows.
std::vector<trace_entry> trace_writer::interrupts_under_way() const
{
    std::vector<trace_entry> rows;
    for (size_t depth = 0; depth < open_interrupts.size(); ++depth) {
        if (open_interrupts[depth].opened) continue;  // its first line is in the trace already
        const interrupt_episode& irq = episode(depth);
        trace_entry entry = {irq.time, interrupt_line_kind(irq.number), uint8_t(depth), "", "", {}};
        entry.text.push_back({text_role::dim, trace_time_text(irq.time)});
        if (depth) entry.text.push_back({text_role::dim, trace_indent(int(depth))});
        for (const part& p : interrupt_start(irq)) entry.text.push_back(p);
        entry.text.push_back({text_role::dim, "under way, in service"});
        entry.sites = open_interrupts[depth].sites;  // what it has done so far
        rows.push_back(entry);
    }
    return rows;
}

void trace_writer::end(const std::string& how)
{
    if (!sink) return;
    flush_main_flow_text();
    while (!open_interrupts.empty()) {  // the innermost first, as they would have returned
        interrupt_lines lines = std::move(open_interrupts.back());
        // Looked up before the pop, while the size still gives its index. The account's list does
        // not shrink here, so the falling index walks outward: with three open, 2, 1, 0.
        const interrupt_episode irq = episode(open_interrupts.size() - 1);
        open_interrupts.pop_back();
        close_interrupt(irq, lines, "the machine stopped inside it");
    }
    // Written last and kept, at depth 0, since no interrupt is open any more.
    write_line(now(), trace_kind::run, 0, {{text_role::heading, how}}, "", "", true);
}
