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

// A byte from port 60h as it stands among the bytes the keyboard sent before it.
struct keyboard_byte {
    uint8_t value;
    std::string meaning;  // scan_code_meaning(value, after_e0)
    bool after_e0;        // the byte before it was the E0h prefix: a key the enhanced keyboard added
    int pause_position;   // 1 to 6 inside the Pause key's E1 1D 45 E1 9D C5 (1: its first E1h), else 0
};

// The keyboard's bytes read one after another, each told with its prefix.
class scan_code_reader {
  public:
    keyboard_byte read(uint8_t byte);

  private:
    bool after_e0 = false;
    int pause_bytes = 0;  // of the Pause key's sequence under way, its E1h included
};
constexpr int PAUSE_SEQUENCE_BYTES = 6;
