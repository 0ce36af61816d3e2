/*
 * Compares the BIOS's tick count with the one the virtual clock implies, both within one day, and
 * writes a count as a time.
 */
#include "bios_drift.h"

#include <stdio.h>

#include <algorithm>

#include "bios_data_area.h"
#include "machine.h"

int64_t bios_tick_drift(uint32_t ticks, sim::clocks at)
{
    uint64_t expected = (sim::config().initial_bios_ticks + at / COUNT_ZERO_PERIOD) % sim::TICKS_PER_DAY;
    int64_t drift = int64_t(ticks) - int64_t(expected);
    // Across midnight one of the two has wrapped and the other not yet.
    if (drift > int64_t(sim::TICKS_PER_DAY / 2)) drift -= sim::TICKS_PER_DAY;
    // A count of 2 against an expected TICKS_PER_DAY - 1 differs by 3 - TICKS_PER_DAY, which
    // becomes 3 ahead.
    if (drift < -int64_t(sim::TICKS_PER_DAY / 2)) drift += sim::TICKS_PER_DAY;
    return drift;
}

int64_t bios_tick_drift_since_count(uint32_t ticks, sim::clocks counted_at, sim::clocks at)
{
    sim::clocks a_tick_ago = at > COUNT_ZERO_PERIOD ? at - COUNT_ZERO_PERIOD : 0;
    return bios_tick_drift(ticks, std::max(counted_at, a_tick_ago));
}

std::string bios_time_of_day(uint32_t ticks)
{
    // Widened first, as the product outgrows 32 bits from 498 ticks on.
    uint64_t hundredths = uint64_t(ticks) * 24 * 60 * 60 * 100 / sim::TICKS_PER_DAY;
    char text[24];
    snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", unsigned(hundredths / 360000), unsigned(hundredths / 6000 % 60),
             unsigned(hundredths / 100 % 60), unsigned(hundredths % 100));
    return text;
}
