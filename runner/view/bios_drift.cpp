#include "bios_drift.h"

#include <stdio.h>

#include "bios_data_area.h"
#include "machine.h"

int64_t bios_tick_drift(uint32_t ticks, sim::clocks at)
{
    uint64_t expected = (sim::config().initial_bios_ticks + at / COUNT_ZERO_PERIOD) % sim::TICKS_PER_DAY;
    int64_t drift = int64_t(ticks) - int64_t(expected);
    // Across midnight one of the two has wrapped and the other not yet.
    if (drift > int64_t(sim::TICKS_PER_DAY / 2)) drift -= sim::TICKS_PER_DAY;
    if (drift < -int64_t(sim::TICKS_PER_DAY / 2)) drift += sim::TICKS_PER_DAY;
    return drift;
}

std::string bios_time_of_day(uint32_t ticks)
{
    uint64_t hundredths = uint64_t(ticks) * 24 * 60 * 60 * 100 / sim::TICKS_PER_DAY;
    char text[24];
    snprintf(text, sizeof text, "%02u:%02u:%02u.%02u", unsigned(hundredths / 360000), unsigned(hundredths / 6000 % 60),
             unsigned(hundredths / 100 % 60), unsigned(hundredths % 100));
    return text;
}
