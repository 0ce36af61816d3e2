// How far the BIOS's time of day has run ahead of (or fallen behind) the virtual clock: the tick
// count at 0040:006C against one tick for every 65536 input clocks since the machine started,
// counted on from the tick count it started with. A program that speeds up the timer keeps the
// time of day right only if it calls the BIOS's handler at that average rate.
#pragma once

#include <stdint.h>

#include <string>

#include "machine_types.h"
#include "pc_hardware.h"


// Ticks ahead (+) or behind (-) at virtual time `at`, for the count `ticks` the BIOS holds then.
int64_t bios_tick_drift(uint32_t ticks, sim::clocks at);

// The time of day a tick count stands for, as the BIOS counts a day (TICKS_PER_DAY):
// "12:00:00.00".
std::string bios_time_of_day(uint32_t ticks);
