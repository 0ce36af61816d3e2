#include "bios_drift.h"

#include "bios_data_area.h"
#include "machine.h"

int64_t bios_tick_drift(uint32_t ticks, sim::clocks at)
{
    uint64_t expected = (sim::config().initial_bios_ticks + at / STANDARD_TICK) % sim::TICKS_PER_DAY;
    // Positive when the BIOS is ahead: a count of 2 against an expected TICKS_PER_DAY - 3 ends as
    // 5.
    int64_t drift = int64_t(ticks) - int64_t(expected);
    // Across midnight one of the two has wrapped and the other not yet.
    if (drift > int64_t(sim::TICKS_PER_DAY / 2)) drift -= sim::TICKS_PER_DAY;
    if (drift < -int64_t(sim::TICKS_PER_DAY / 2)) drift += sim::TICKS_PER_DAY;
    return drift;
}
