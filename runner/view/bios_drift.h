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

// The same between two counts, the last made at `counted_at`: as it was at that count while the
// clock is less than a tick past it, since the count of a tick comes when the program's handler
// chains to the BIOS, up to one of its own ticks after the tick's 65536 clocks (which is no drift);
// from then on a count that does not come falls behind a tick at a time, a tick late.
int64_t bios_tick_drift_since_count(uint32_t ticks, sim::clocks counted_at, sim::clocks at);

// The time of day a tick count stands for, as the BIOS counts a day (TICKS_PER_DAY):
// "12:00:00.00".
std::string bios_time_of_day(uint32_t ticks);
