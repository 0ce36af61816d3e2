// The simulated PC's vocabulary: its clock and time units, its memory's size and layout, the
// segments where each party's code lives, the events a run records, how a run ends, and the
// configuration a machine starts from. The machine itself, and what it does, is machine.h.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "pc_hardware.h"

namespace sim {

// Time is counted in the PIT's input clocks, 64 bits of them: a run's whole length, and any
// product of a time with a rate, fits.
using clocks = uint64_t;

// A second of the simulated PC's time: the PIT's input clock (pc_hardware.h) as `clocks`.
constexpr clocks PIT_INPUT_HZ = PIT_INPUT_CLOCK_HZ;
constexpr clocks milliseconds(uint64_t ms) { return ms * PIT_INPUT_HZ / 1000; }
constexpr clocks seconds(uint64_t s) { return s * PIT_INPUT_HZ; }

constexpr uint32_t MEMORY_SIZE = 1 << 20;
constexpr uint32_t linear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }
// Text memory, the monochrome adapter's at B000:0000 and the colour one's at B800:0000: a write
// there is a text_write event, whichever way the program made it.
constexpr uint32_t TEXT_MEMORY_START = linear(0xB000, 0), TEXT_MEMORY_END = linear(0xC000, 0);

// Where the code of each party lives: the BIOS in its ROM segment, DOS low in memory, the program
// at the segment DOS loaded it to.
constexpr uint16_t BIOS_SEGMENT = 0xF000;
constexpr uint16_t DOS_SEGMENT = 0x0070;
constexpr uint16_t PROGRAM_SEGMENT = 0x1000;

// What a run leaves in the log, in order.
enum class event_kind : uint8_t {
    port_out,               // port, value
    port_in,                // port, value
    vector_set,             // number, address
    interrupt,              // number (08h..0Fh from the 8259A, else software or fault)
    interrupt_return,       // number
    previous_handler_call,  // address
    previous_handler_return,
    bios_tick,       // address: the BIOS tick count after the increment
    key_stored,      // address: the buffer entry stored by the BIOS
    key_dropped,     // address: the entry the full buffer had no room for
    extra_eoi,       // an end of interrupt with nothing in service
    dos_call,        // number: the INT 21h function; value: AL (the vector of 25h and 35h)
    video_mode_set,  // number: the mode the program set through INT 10h function 00h
    text_write,      // a word written to text memory: address (linear), number the character,
                     // value the attribute
    pause_loop_entered,  // the BIOS's INT 09h holds for the Pause key, interrupts enabled
    pause_loop_left,     // a key press ended the hold
    window_scrolled,     // the BIOS moved text up (INT 10h function 06h): number the lines (0: the
                         // window blanked), value the blank lines' attribute, address the window
                         // as top, left, bottom, right row and column, a byte each from the top
    irq_requested,       // number: the IRQ whose request the 8259A latched (not one that merged
                         // into a request still waiting); value: its in-service bits then
};

// Who ran the code that caused an event.
enum class code_owner : uint8_t { program, bios, dos };

// Where in the program's source the platform call stood that made an event (the host build's
// calls only; none for the rest, the real .COM's too): the compiler's file name, as the machine
// numbers the names it has met (source_site_file gives it back; 0: none), and the line. Small, so
// that an event stays as small as it was.
struct source_site {
    uint16_t file;
    uint16_t line;
    bool known() const { return file != 0; }
};

struct machine_event {
    clocks time;
    event_kind kind;
    code_owner owner;
    uint8_t number;
    uint8_t value;
    uint16_t port;
    uint32_t address;
    source_site site;  // no initialiser: the log of them in the machine's block stays zero pages until used
};
// The log holds a million of them, in the block a test's process shares: the site fits in what
// the alignment of `time` left over.
static_assert(sizeof(machine_event) == 24);

enum class outcome : uint8_t {
    running,
    ended,       // DOS function 4Ch
    hang,        // a wait for a key that no scripted key can end
    time_limit,  // the virtual time limit passed
    fault,       // the machine could not go on: no code at an address, a crash
    stopped,     // the one watching the run ended it (a debugger's quit)
};

// A keyboard byte and the virtual time at which the keyboard sends it (it arrives no earlier than
// that, and never before the previous byte was read).
struct scheduled_byte {
    clocks time;
    uint8_t byte;
};

struct machine_config {
    std::vector<scheduled_byte> keyboard;
    clocks time_limit = seconds(600);
    uint8_t initial_video_mode = 0x03;
    uint8_t initial_attribute = 0x07;
    uint8_t initial_cursor_row = 0;
    uint8_t initial_cursor_column = 0;
    uint32_t initial_bios_ticks = 0;
    bool dos_break_checking = false;  // DOS's BREAK ON: a Ctrl+C is noticed on every DOS call
    // A Ctrl+C typed just before the DOS call of this number (counted from 1; 0: none) reaches
    // the BIOS keyboard buffer as that call begins, so that a test can have DOS notice it in any
    // one call of a run.
    uint32_t ctrl_c_before_dos_call = 0;
    bool standard_output_redirected = false;
    bool record_events = true;
    // The terminal runner's keyboard: more bytes may come from the host (keyboard_send) at any
    // time, so a wait for a key is not a hang.
    bool keyboard_open = false;
    // Called for every event as it happens (the trace), and at least every poll_interval clocks of
    // virtual time (the terminal runner: pacing, keys, drawing).
    std::function<void(const machine_event&)> on_event;
    std::function<void()> on_poll;
    clocks poll_interval = milliseconds(1);
};

}  // namespace sim
