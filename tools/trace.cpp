/*
 * Turns the machine's events into trace lines. trace_event opens a record when one of the vectors
 * 08h to 0Fh is entered, gathers what happens until the matching return into the innermost open
 * record, and has close_interrupt print it as one line. Vector changes, video mode sets and the
 * DOS terminate call get a line at once even inside a handler. The state is file-wide, so there is
 * one trace at a time: trace_start or trace_start_entries must install a sink first, as events
 * without one are ignored, and trace_end prints the records still open.
 */
#include "trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "bios_data_area.h"
#include "machine_state.h"
#include "pc_keyboard.h"

using namespace sim;

namespace {

// Vectors 08h to 0Fh stand for IRQ0 to IRQ7, so subtracting IRQ0_VECTOR gives the IRQ number: 09h
// is IRQ1.
constexpr uint8_t IRQ0_VECTOR = 0x08, LAST_IRQ_VECTOR = 0x0F;
constexpr uint8_t TIMER_VECTOR = 0x08, KEYBOARD_VECTOR = 0x09, BREAK_VECTOR = 0x1B;
constexpr uint16_t PIT_CHANNEL0_PORT = 0x40, PIT_COMMAND_PORT = 0x43;
constexpr uint16_t PIC_COMMAND_PORT = 0x20, KEYBOARD_DATA_PORT = 0x60;
constexpr uint8_t NON_SPECIFIC_EOI = 0x20;
constexpr uint8_t DOS_TERMINATE = 0x4C;
constexpr uint8_t PREFIX_E0 = 0xE0;

// One hardware interrupt from its entry to its return.
struct interrupt_record {
    clocks time;
    uint8_t number;
    handler_address handler;
    uint32_t tick;  // timer: the how-manieth since vector 08h was last set
    bool byte_read;
    uint8_t byte;
    bool chained;
    handler_address chained_to;
    std::vector<code_owner> eois;
    bool bios_ticked;
    uint32_t bios_ticks;
    std::vector<uint16_t> keys_stored;
    int keys_dropped;
    int extra_eois;
    bool break_raised;
    uint16_t cursor;    // the BIOS's cursor position at entry: a handler that writes moves it
    std::string other;  // anything else that happened inside
};

trace_entry_sink sink;
// The address each vector holds now, kept so that a change can be printed with the value it
// replaces.
uint32_t vectors[256];
// A stack: a handler interrupted by another interrupt stays below it, and events go to the last
// record.
std::vector<interrupt_record> open_interrupts;
uint32_t ticks_since_vector_set;
// The tick number of the last chained timer interrupt; 0 after vector 08h is set, so the first
// chain counts from there.
uint32_t tick_of_last_chain;
bool last_keyboard_byte_was_e0;
// The PIT's channel 0 as the port writes program it.
uint8_t pit_access;  // 3: low byte then high byte
bool pit_expect_high;
uint8_t pit_low;

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, pattern);
    vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    return buffer;
}

const char* owner_name(code_owner owner)
{
    switch (owner) {
    case code_owner::program: return "program";
    case code_owner::bios: return "BIOS";
    case code_owner::dos: return "DOS";
    }
    return "?";
}

// Whose code lives at an address: each party has its own segment.
std::string address_text(handler_address address)
{
    uint16_t segment = segment_of(address);
    const char* owner = segment == PROGRAM_SEGMENT ? "program"
                        : segment == BIOS_SEGMENT  ? "BIOS"
                        : segment == DOS_SEGMENT   ? "DOS"
                                                   : "?";
    return format("%s %04X:%04X", owner, segment, offset_of(address));
}

const char* vector_name(uint8_t number)
{
    switch (number) {
    case 0x00: return " (divide error)";
    case 0x08: return " (timer, IRQ0)";
    case 0x09: return " (keyboard, IRQ1)";
    case 0x1B: return " (Ctrl+Break)";
    case 0x1C: return " (user timer tick)";
    case 0x21: return " (DOS)";
    case 0x23: return " (Ctrl+C)";
    case 0x24: return " (critical error)";
    }
    return "";
}

void emit(clocks time, const std::string& text, trace_kind kind = trace_kind::run)
{
    sink({time, kind, 0, "", "", {{text_role::plain, trace_time_text(time) + text}}});
}

std::string eoi_text(const interrupt_record& irq)
{
    if (irq.eois.empty())
        return format("NO EOI: the 8259A holds back IRQ%d and below", irq.number - IRQ0_VECTOR);
    if (irq.eois.size() == 1) return std::string("EOI by ") + owner_name(irq.eois[0]);
    std::string text = format("%zu EOIs, by", irq.eois.size());
    for (code_owner owner : irq.eois) text += std::string(" ") + owner_name(owner);
    return text;
}

// Builds the line from the record and from state read at this moment: the cursor, the last chained
// tick and the E0h flag. The last two are updated after the line is out, since it needs their old
// values.
void close_interrupt(const interrupt_record& irq)
{
    bool program_handler = segment_of(irq.handler) == PROGRAM_SEGMENT;
    std::string line;
    if (irq.number == TIMER_VECTOR) {
        line = format("IRQ0 tick %-6u ", irq.tick);
    } else if (irq.number == KEYBOARD_VECTOR && irq.byte_read) {
        line = format("IRQ1 byte %02X %-22s ", irq.byte,
                      ("(" + scan_code_meaning(irq.byte, last_keyboard_byte_was_e0) + ")").c_str());
    } else {
        line = format("IRQ%d%*s", irq.number - IRQ0_VECTOR, 7, "");
    }
    line += "-> " + address_text(irq.handler) + ": ";
    std::vector<std::string> parts;
    if (irq.chained) {
        std::string how = irq.number == KEYBOARD_VECTOR ? "passed on to " : "chained to ";
        how += address_text(irq.chained_to);
        // With the last chain at tick 4 and this one at tick 8 it prints "after 4 ticks".
        if (irq.number == TIMER_VECTOR) how += format(" after %u ticks", irq.tick - tick_of_last_chain);
        parts.push_back(how);
    } else if (program_handler && irq.number == KEYBOARD_VECTOR) {
        parts.push_back("swallowed");
    }
    if (irq.bios_ticked) parts.push_back(format("BIOS tick count %u", irq.bios_ticks));
    for (uint16_t entry : irq.keys_stored) {
        // The low byte is the character: 1E61h is shown with 'a', while a control code shows only
        // the number.
        uint8_t character = uint8_t(entry);
        parts.push_back(character >= 0x20 && character < 0x7F
                            ? format("key %04Xh '%c' stored", entry, character)
                            : format("key %04Xh stored", entry));
    }
    if (irq.keys_dropped) parts.push_back("buffer full, key dropped");
    if (irq.break_raised) parts.push_back("INT 1Bh raised (Ctrl+Break)");
    // Compared with the position at entry, so text that leaves the BIOS cursor where it was goes
    // unreported. 0C05h reads as row 12, column 5.
    uint16_t cursor = read_word(linear(BIOS_DATA_SEGMENT, BDA_CURSOR_POSITION));
    if (cursor != irq.cursor)
        parts.push_back(format("text written, cursor to row %d column %d", cursor >> 8, cursor & 0xFF));
    if (!irq.other.empty()) parts.push_back(irq.other);
    parts.push_back(eoi_text(irq));
    if (irq.extra_eois) parts.push_back("EOI with nothing in service");
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
    emit(irq.time, line);

    if (irq.number == TIMER_VECTOR && irq.chained) tick_of_last_chain = irq.tick;
    // What a byte means depends on an E0h before it, so scan_code_meaning gets this flag at the
    // next keyboard interrupt.
    if (irq.number == KEYBOARD_VECTOR && irq.byte_read) last_keyboard_byte_was_e0 = irq.byte == PREFIX_E0;
}

// Splits the PIT's command byte: bits 7-6 channel, 5-4 access, 3-1 mode, 0 BCD. 36h gives channel
// 0, low byte then high byte, mode 3, binary. Modes 6 and 7 repeat the names of 2 and 3 because
// the chip treats them as the same.
std::string pit_command_text(uint8_t value)
{
    static const char* const access[] = {"latch", "low byte only", "high byte only",
                                         "low byte then high byte"};
    static const char* const modes[] = {"interrupt on terminal count",
                                        "one-shot",
                                        "rate generator",
                                        "square wave",
                                        "software strobe",
                                        "hardware strobe",
                                        "rate generator",
                                        "square wave"};
    return format("PIT command: channel %d, %s, mode %d (%s), %s", value >> 6, access[value >> 4 & 3],
                  value >> 1 & 7, modes[value >> 1 & 7], value & 1 ? "BCD" : "binary");
}

// Must be called once for each write to port 40h, in order, as it steps between the low and the
// high byte.
std::string pit_count_text(uint8_t value)
{
    if (pit_access == 3 && !pit_expect_high) {
        pit_low = value;
        pit_expect_high = true;
        return "PIT channel 0 count, low byte";
    }
    pit_expect_high = false;
    if (pit_access != 3) return "PIT channel 0 count";
    uint32_t count = pit_low | uint32_t(value) << 8;
    // The counter takes 0 as 65536, its longest period, about 18.2 Hz on a PC. This also keeps the
    // division below from dividing by zero.
    if (count == 0) count = 65536;
    double hz = double(PIT_INPUT_HZ) / count;
    return format("PIT channel 0 count, high byte: %u clocks a tick, %.3f Hz", count, hz);
}

std::string port_write_text(const machine_event& event)
{
    std::string text = format("port %02Xh <- %02Xh  ", event.port, event.value);
    if (event.port == PIT_COMMAND_PORT) {
        // Only commands for channel 0 touch the tracked state: B6h selects channel 2 and leaves it
        // alone.
        if ((event.value >> 6) == 0) {
            pit_access = event.value >> 4 & 3;
            pit_expect_high = false;
        }
        text += pit_command_text(event.value);
    } else if (event.port == PIT_CHANNEL0_PORT) {
        text += pit_count_text(event.value);
    } else if (event.port == PIC_COMMAND_PORT && event.value == NON_SPECIFIC_EOI) {
        text += "8259A: non-specific end of interrupt";
    }
    return text + " (" + owner_name(event.owner) + ")";
}

void inside_interrupt(interrupt_record& irq, const machine_event& event)
{
    switch (event.kind) {
    case event_kind::port_in:
        // Only the first read of port 60h counts; a BIOS handler that reads it again after the
        // program's does not replace the byte.
        if (event.port == KEYBOARD_DATA_PORT && !irq.byte_read) {
            irq.byte_read = true;
            irq.byte = event.value;
        }
        break;
    case event_kind::port_out:
        if (event.port == PIC_COMMAND_PORT && event.value == NON_SPECIFIC_EOI)
            irq.eois.push_back(event.owner);
        else
            irq.other += (irq.other.empty() ? "" : ", ") + port_write_text(event);
        break;
    case event_kind::previous_handler_call:
        irq.chained = true;
        irq.chained_to = event.address;
        break;
    case event_kind::bios_tick:
        irq.bios_ticked = true;
        // For this event the address field carries the BIOS tick count; for key_stored it carries
        // the buffer entry.
        irq.bios_ticks = event.address;
        break;
    case event_kind::key_stored: irq.keys_stored.push_back(uint16_t(event.address)); break;
    case event_kind::key_dropped: ++irq.keys_dropped; break;
    case event_kind::extra_eoi: ++irq.extra_eois; break;
    case event_kind::interrupt:
        if (event.number == BREAK_VECTOR) irq.break_raised = true;
        break;
    default: break;
    }
}

}  // namespace

std::string trace_time_text(clocks time)
{
    uint64_t whole = time / PIT_INPUT_HZ;
    // Only the remainder below one second is multiplied by a million, which keeps the product
    // small however long the run.
    uint64_t micro = (time % PIT_INPUT_HZ) * 1000000 / PIT_INPUT_HZ;
    return format("%5llu.%06llu  ", (unsigned long long)whole, (unsigned long long)micro);
}

std::string trace_indent(int depth) { return std::string(size_t(depth > 0 ? depth : 0) * 2, ' '); }

void trace_start(trace_sink line_sink)
{
    trace_start_entries([line_sink](const trace_entry& entry) { line_sink(plain_text(entry.text)); });
}

void trace_start_entries(trace_entry_sink new_sink)
{
    sink = std::move(new_sink);
    // The copy starts from the vectors the machine began with, so the first change can print what
    // it replaced.
    memcpy(vectors, state().initial_vectors, sizeof vectors);
    open_interrupts.clear();
    ticks_since_vector_set = 0;
    tick_of_last_chain = 0;
    last_keyboard_byte_was_e0 = false;
    // No access mode is known yet, so a count written before any channel 0 command is named
    // without a frequency. pit_low needs no reset: it is written before it is read.
    pit_access = 0;
    pit_expect_high = false;
}

// The order of the tests matters: lines that must stand alone are printed before the test for an
// open interrupt, which takes everything left.
void trace_event(const machine_event& event)
{
    if (!sink) return;
    bool hardware = event.number >= IRQ0_VECTOR && event.number <= LAST_IRQ_VECTOR;
    if (event.kind == event_kind::interrupt && hardware) {
        interrupt_record irq = {};
        irq.time = event.time;
        irq.number = event.number;
        irq.handler = event.address;
        irq.cursor = read_word(linear(BIOS_DATA_SEGMENT, BDA_CURSOR_POSITION));
        if (event.number == TIMER_VECTOR) irq.tick = ++ticks_since_vector_set;
        open_interrupts.push_back(irq);
        return;
    }
    // The return must match the innermost record; one that does not falls through and leaves the
    // stack as it is.
    if (event.kind == event_kind::interrupt_return && hardware && !open_interrupts.empty() &&
        open_interrupts.back().number == event.number) {
        // Copied out first, since pop_back destroys the record that close_interrupt reads.
        interrupt_record irq = open_interrupts.back();
        open_interrupts.pop_back();
        close_interrupt(irq);
        return;
    }
    if (event.kind == event_kind::vector_set) {
        emit(event.time,
             format("vector %02Xh%s <- %s, was %s", event.number, vector_name(event.number),
                    address_text(event.address).c_str(), address_text(vectors[event.number]).c_str()));
        vectors[event.number] = event.address;
        if (event.number == TIMER_VECTOR) ticks_since_vector_set = tick_of_last_chain = 0;
        return;
    }
    if (event.kind == event_kind::video_mode_set) {
        emit(event.time, format("video mode %02Xh%s", event.number,
                                event.number == 0x13   ? " (320x200, 256 colours)"
                                : event.number == 0x03 ? " (80x25 colour text)"
                                                       : ""));
        return;
    }
    if (event.kind == event_kind::dos_call && event.number == DOS_TERMINATE) {
        emit(event.time, "DOS function 4Ch: the program ends");
        return;
    }
    if (!open_interrupts.empty()) {
        inside_interrupt(open_interrupts.back(), event);
        return;
    }
    if (event.kind == event_kind::port_out) emit(event.time, port_write_text(event));
    if (event.kind == event_kind::port_in)
        emit(event.time,
             format("port %02Xh -> %02Xh (%s)", event.port, event.value, owner_name(event.owner)));
    if (event.kind == event_kind::extra_eoi) emit(event.time, "EOI with nothing in service");
}

void trace_end(const std::string& how)
{
    if (!sink) return;
    // Outermost first, in order of entry. An interrupt cut off by the end of the run may show no
    // EOI simply because its handler had not got that far.
    for (const interrupt_record& irq : open_interrupts) close_interrupt(irq);
    open_interrupts.clear();
    emit(now(), how);
}
