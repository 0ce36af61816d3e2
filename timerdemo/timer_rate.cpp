// Channel 0 of the 8253/8254: the rate of IRQ 0 is the 1193181 Hz input clock divided by the
// count, 0 standing for 65536.
#include "timerdemo.h"

namespace {

constexpr uint16_t PIT_CHANNEL0_PORT = 0x40;
constexpr uint16_t PIT_COMMAND_PORT = 0x43;

// Command byte fields.
constexpr uint8_t PIT_SELECT_CHANNEL0 = 0x00;
constexpr uint8_t PIT_ACCESS_LOW_THEN_HIGH = 0x30;
constexpr uint8_t PIT_MODE2_RATE_GENERATOR = 0x04;
constexpr uint8_t PIT_BINARY_COUNT = 0x00;
constexpr uint8_t PIT_CHANNEL0_RATE_COMMAND =
    PIT_SELECT_CHANNEL0 | PIT_ACCESS_LOW_THEN_HIGH | PIT_MODE2_RATE_GENERATOR | PIT_BINARY_COUNT;  // 34h

constexpr int32_t PIT_INPUT_CLOCK = 1193181;  // Hz

void program_channel0(int32_t count)
{
    // The port takes the low 8 bits of each value written, so 65536 goes out as 00h 00h, the count 0.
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
    int32_t count = PIT_INPUT_CLOCK / int32_t(rate);
    // Below 19 Hz the count would not fit the timer's 16 bits; the slowest rate it has keeps the
    // handler's accounting in step with the ticks that really come.
    if (count > STANDARD_COUNT) count = STANDARD_COUNT;
    tick_divisor = count;
    program_channel0(count);
}

void restore_timer_rate() { program_channel0(0); }
