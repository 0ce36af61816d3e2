// The PC keyboard as the runner types on it: keys of the US layout, the bytes of scan code set 1
// that a stroke sends, and names of scan codes for the trace.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "keys.h"

using pc_key = sim::key_code;

enum key_modifier : uint8_t { MODIFIER_SHIFT = 1, MODIFIER_CTRL = 2, MODIFIER_ALT = 4 };

constexpr uint8_t SCAN_LEFT_CTRL = 0x1D, SCAN_LEFT_SHIFT = 0x2A, SCAN_ALT = 0x38;
constexpr uint8_t SCAN_ESC = 0x01, SCAN_BACKSPACE = 0x0E, SCAN_TAB = 0x0F, SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_SPACE = 0x39;

// The bytes of one stroke: the modifiers pressed (Ctrl, Alt, Shift), the key pressed and
// released, the modifiers released in the opposite order.
std::vector<uint8_t> stroke_bytes(pc_key key, uint8_t modifiers);

// The key that types printable ASCII `character` on the US layout, and whether Shift is needed.
bool key_for_character(char character, pc_key& key, bool& shifted);

// A short name of what a byte from port 60h says, given whether the byte before it was E0h:
// "A pressed", "Enter released", "E0 prefix", "Up pressed".
std::string scan_code_meaning(uint8_t byte, bool after_e0);
