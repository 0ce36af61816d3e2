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

}  // namespace sim
