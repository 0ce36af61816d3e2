// The run time's pseudo-random numbers: a linear congruential generator on a 32-bit state.
#pragma once

#include <stdint.h>

// The generator's state: 0 at start, and never seeded, so every run gives the same sequence.
extern uint32_t random_seed;

// Advances random_seed once and gives a number from 0 to range - 1 (0 when range is 0): the
// state's upper bits scaled to the range, so that every range gets an even spread.
uint16_t random_below(uint16_t range);
