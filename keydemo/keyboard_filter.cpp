// The keyboard filter on interrupt 09h. Each byte the keyboard controller delivers is either
// swallowed (the six bytes of the Pause key, and the 46h of the Break key after its E0h) or passed
// on to the previous handler. A byte is acknowledged at the 8259A exactly once: by the filter when
// it swallows the byte, by the previous handler when it gets it.
#include "keydemo.h"
#include "pc_hardware.h"

namespace {

// Scan code set 1, as the controller delivers it (its prefixes E0h and E1h: pc_hardware.h). The
// Pause key sends E1 1D 45 E1 9D C5, all on the press.
constexpr uint8_t BREAK_CODE = 0x46;  // ScrollLock; after E0h the Break key (Ctrl+Pause)
constexpr uint8_t PAUSE_END = 0xC5;   // NumLock released; the Pause sequence's last byte

void acknowledge_interrupt() { port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI); }

}  // namespace

handler_address previous_keyboard_handler;
volatile uint8_t pause_sequence_active;
volatile uint8_t extended_prefix_seen;

INTERRUPT_HANDLER(keyboard_filter_handler)
{
    // Read once: the controller wants nothing more for a swallowed byte, and the previous handler
    // reads the same byte again for itself.
    uint8_t scan_code = port_in(KEYBOARD_DATA_PORT);
    uint8_t in_pause_sequence = pause_sequence_active;  // volatile: read once

    // The second E1h inside a sequence leaves it open rather than starting another.
    if (scan_code == PREFIX_E1 && !in_pause_sequence) pause_sequence_active = in_pause_sequence = 1;

    if (scan_code == PAUSE_END && in_pause_sequence) {
        pause_sequence_active = 0;
        acknowledge_interrupt();
    } else if (in_pause_sequence) {
        // The Ctrl bytes inside the sequence never reach the previous handler, so its shift
        // state is not disturbed, and it never sees the NumLock that would start its pause.
        acknowledge_interrupt();
    } else if (extended_prefix_seen && scan_code == BREAK_CODE) {
        // Only an E0h right before it makes 46h the Break key; ScrollLock alone passes.
        acknowledge_interrupt();
    } else {
        // The previous handler acknowledges the interrupt itself.
        call_previous_handler(previous_keyboard_handler);
    }

    extended_prefix_seen = scan_code == PREFIX_E0 ? 1 : 0;
}

void install_keyboard_filter()
{
    // Both flags are clear before the first byte can reach the filter.
    pause_sequence_active = 0;
    extended_prefix_seen = 0;
    previous_keyboard_handler = get_interrupt_vector(KEYBOARD_VECTOR);
    set_interrupt_vector(KEYBOARD_VECTOR, keyboard_filter_handler);
}

void remove_keyboard_filter() { set_interrupt_vector(KEYBOARD_VECTOR, previous_keyboard_handler); }
