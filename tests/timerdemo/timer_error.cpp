// TIMERERR.COM: a run-time error raised while timerdemo's rate and timer handler are in place, for
// the run time's early end on that path: the division by zero ends the program with run-time error
// 200, and the early-end routine that timerdemo names must still put the timer back.
#include <stdint.h>

#include "console.h"
#include "runtime.h"
#include "timerdemo.h"

namespace {

constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint16_t DEMONSTRATION_RATE = 100;

}  // namespace

volatile int32_t zero_divisor;

// timerdemo's own steps from its intro screen to its colour loop.
void install_timer_as_timerdemo_does()
{
    set_early_end_routine(put_timer_back_after_early_end);
    set_timer_rate(DEMONSTRATION_RATE);
    previous_timer_handler = get_interrupt_vector(TIMER_VECTOR);
    set_interrupt_vector(TIMER_VECTOR, timer_tick_handler);
}

void timer_error_main()
{
    console_start();
    install_timer_as_timerdemo_does();
    volatile int32_t quotient = processor_divide(1193181, zero_divisor);
    (void)quotient;
}
