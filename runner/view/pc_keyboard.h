// The PC keyboard as the view types on it: the bytes of scan code set 1 that a stroke with its
// modifiers sends, and what a byte from port 60h says, for the trace. The keys themselves are the
// simulated keyboard's (keys.h).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "keys.h"

using pc_key = sim::key_code;

enum key_modifier : uint8_t { MODIFIER_SHIFT = 1, MODIFIER_CTRL = 2, MODIFIER_ALT = 4 };

// The bytes of one stroke: the modifiers pressed (Ctrl, Alt, Shift), the key pressed and
// released, the modifiers released in the opposite order.
std::vector<uint8_t> stroke_bytes(pc_key key, uint8_t modifiers);

// A short name of what a byte from port 60h says, given whether the byte before it was E0h:
// "A pressed", "Enter released", "E0 prefix", "Up pressed".
std::string scan_code_meaning(uint8_t byte, bool after_e0);
