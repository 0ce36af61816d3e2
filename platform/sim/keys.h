// Keys by name, as the bytes of scan code set 1 that the keyboard sends for them.
#pragma once

#include <stdint.h>

#include <string_view>
#include <vector>

namespace sim {

// The bytes of one stroke of the named key: modifiers pressed, the key pressed and released,
// modifiers released. Names: letters, digits, Enter, Esc, Space, Tab, Backspace, F1-F12, Up, Down,
// Left, Right (the enhanced keyboard's own arrow keys), Shift, RightShift, Ctrl, RightCtrl, Alt,
// CapsLock, NumLock, ScrollLock, Pause, Ctrl+Break (the enhanced keyboard's Ctrl+Pause), and any
// of them after "Shift+", "Ctrl+" or "Alt+" (Ctrl+ScrollLock is the 83-key keyboard's Break).
// An unknown name throws std::invalid_argument.
std::vector<uint8_t> key_stroke(std::string_view name);

// A key as the keyboard sends it: its make code (the break code is it with bit 7 set), and
// whether an E0h prefix comes first (the enhanced keyboard's own keys).
struct key_code {
    uint8_t scan;
    bool extended;
};

// Appends the key's make code, or its break code, with its prefix.
void append_key_bytes(std::vector<uint8_t>& bytes, key_code key, bool released);

}  // namespace sim
