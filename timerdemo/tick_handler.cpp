// The program's own interrupt 08h handler. It writes the message line on every 101st tick and keeps
// the time of day right while the timer runs fast: the previous handler (the BIOS's, which counts
// one tick of the standard 65536 input clocks a call) is called once for every whole 65536 input
// clocks that have passed; every other tick is acknowledged here. Each tick is acknowledged exactly
// once, by one of the two.
#include "console.h"
#include "pc_hardware.h"
#include "timerdemo.h"

namespace {

constexpr uint8_t MESSAGE_TICK = 100;  // tick_count on the tick that writes the line

}  // namespace

volatile uint8_t tick_count;
handler_address previous_timer_handler;

INTERRUPT_HANDLER(timer_tick_handler)
{
    // Interrupts are disabled here, so the console's break check leaves a pending Ctrl+Break for
    // the main flow: the tick is not yet acknowledged and the vector still points here. Until the
    // acknowledgement below, the 8259A holds back every other interrupt, so nothing interrupts the
    // write.
    uint8_t ticks = tick_count;  // volatile: read once
    if (ticks == MESSAGE_TICK) {
        console_write_line(tick_message);
        tick_count = 0;
    } else {
        tick_count = uint8_t(ticks + 1);
    }

    chain_accumulator += tick_divisor;
    if (chain_accumulator >= COUNT_ZERO_PERIOD) {
        // The previous handler acknowledges the interrupt itself.
        call_previous_handler(previous_timer_handler);
        chain_accumulator -= COUNT_ZERO_PERIOD;
    } else {
        port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
    }
}
