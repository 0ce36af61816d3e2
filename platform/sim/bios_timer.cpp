// INT 08h, the timer handler: the time-of-day count, the user hook 1Ch, the end of interrupt.
#include "bios.h"
#include "bios_data_area.h"
#include "costs.h"
#include "machine.h"
#include "pc_hardware.h"
#include "pic.h"

namespace sim {

namespace {

void timer_interrupt()
{
    advance(BIOS_CALL_COST);
    uint32_t ticks = bda_dword(BDA_TICK_COUNT);
    if (++ticks == TICKS_PER_DAY) {
        ticks = 0;
        set_bda_byte(BDA_MIDNIGHT, 1);
    }
    set_bda_dword(BDA_TICK_COUNT, ticks);
    record(event_kind::bios_tick, 0, 0, 0, ticks);
    dispatch_interrupt(USER_TICK_VECTOR);
    io_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
}

}  // namespace

void bios_timer_install(uint32_t ticks)
{
    set_bda_dword(BDA_TICK_COUNT, ticks);
    register_code(BIOS_TIMER_HANDLER, timer_interrupt, code_owner::bios);
}

}  // namespace sim
