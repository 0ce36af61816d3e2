// What each platform call costs in PIT input clocks (about 0.84 us each). The figures are those of
// a modest AT-class machine; they set how far the clock moves between two points at which an
// interrupt can be taken, not how fast anything runs on the host.
#pragma once

#include "machine_types.h"

namespace sim {

constexpr clocks PORT_ACCESS_COST = 1;
constexpr clocks FAR_MEMORY_ACCESS_COST = 1;
constexpr clocks FILL_COST_PER_4_BYTES = 1;  // 64000 bytes: about 13 ms
constexpr clocks BIOS_CALL_COST = 24;        // about 20 us
constexpr clocks DOS_CALL_COST = 60;         // about 50 us
constexpr clocks REGISTER_OPERATION_COST = 1;

}  // namespace sim
