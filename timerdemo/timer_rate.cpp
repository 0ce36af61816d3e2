// Channel 0 of the 8253/8254: the rate of IRQ 0 is the 1193181 Hz input clock divided by the
// count, 0 standing for 65536.
#include "pc_hardware.h"
#include "timerdemo.h"

namespace {

void program_channel0(int32_t count)
{
    // Command 34h: channel 0, low byte then high byte, mode 2, binary. The port takes the low 8 bits
    // of each value written, so 65536 goes out as 00h 00h, the count 0.
    port_out(PIT_COMMAND_PORT, PIT_CHANNEL0_RATE_COMMAND);
    port_out(PIT_CHANNEL0_PORT, uint8_t(count % 256));
    port_out(PIT_CHANNEL0_PORT, uint8_t(count / 256));
}

}  // namespace

int32_t tick_divisor;
int32_t chain_accumulator;

void set_timer_rate(uint16_t rate)
{
    chain_accumulator = 0;
    // A rate of 0 raises the divide error here, before the timer is touched: run-time error 200.
    // The compiler may move the store above past the division, which touches no memory it knows
    // of: the empty barrier keeps the accumulator cleared before the division is tried.
    asm volatile("" : : : "memory");
    int32_t count = processor_divide(PIT_INPUT_CLOCK_HZ, int32_t(rate));
    // Below 19 Hz the count would not fit the timer's 16 bits; the slowest rate it has keeps the
    // handler's accounting in step with the ticks that really come.
    if (count > COUNT_ZERO_PERIOD) count = COUNT_ZERO_PERIOD;
    tick_divisor = count;
    program_channel0(count);
}

void restore_timer_rate() { program_channel0(0); }
