#include "pit.h"

#include "machine_state.h"
#include "pic.h"

namespace sim {

namespace {

// The mode's number in a command byte.
constexpr uint8_t mode_of(uint8_t command) { return uint8_t((command & PIT_MODE_MASK) >> 1); }
// Mode 3, square wave: the BIOS sets channel 0 up with command 36h.
constexpr uint8_t BIOS_MODE = mode_of(PIT_CHANNEL0_BIOS_COMMAND);
static_assert(BIOS_MODE == 3);
constexpr uint8_t TIMER_IRQ = 0;

pit_channel0_state& pit() { return state().pit; }

}  // namespace

void pit_reset()
{
    // As the BIOS leaves it: count 0, the standard rate of about 18.2 Hz.
    pit() = {COUNT_ZERO_PERIOD, COUNT_ZERO_PERIOD, true, false, 0, BIOS_MODE, 0};
}

void pit_write(uint16_t port, uint8_t value)
{
    if (port == PIT_COMMAND_PORT) {
        // Only channel 0 with both bytes is modelled; a command stops the count until the new
        // count's high byte arrives (the output stays high, so no IRQ 0 in between).
        if ((value & PIT_SELECT_MASK) == PIT_SELECT_CHANNEL0 &&
            (value & PIT_ACCESS_MASK) == PIT_ACCESS_LOW_THEN_HIGH) {
            pit().counting = false;
            pit().expect_high_byte = false;
            pit().mode = mode_of(value);
        }
        return;
    }
    if (!pit().expect_high_byte) {
        pit().low_byte = value;
        pit().expect_high_byte = true;
        return;
    }
    pit().expect_high_byte = false;
    uint32_t count = uint32_t(value) << 8 | pit().low_byte;
    pit().period = count == 0 ? COUNT_ZERO_PERIOD : count;
    // Loaded on the next input clock; the first period ends a whole count later.
    pit().counting = true;
    pit().next_tick = now() + pit().period;
}

clocks pit_update(clocks time)
{
    if (!pit().counting) return UINT64_MAX;
    // Ticks that end while an earlier one still waits in the 8259A merge into it, as on the
    // edge-triggered request line.
    while (pit().next_tick <= time) {
        pic_raise(TIMER_IRQ);
        pit().next_tick += pit().period;
        ++pit().ticks;
    }
    return pit().next_tick;
}

uint32_t pit_period() { return pit().period; }

}  // namespace sim
