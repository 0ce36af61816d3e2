// The keys of the PC keyboard (the enhanced keyboard, US layout): their names, the characters they
// type, and the bytes of scan code set 1 that the keyboard sends for them. One table of the keys,
// for the keyboard's scripts and the runner's typing and explaining alike.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "machine_types.h"
#include "pc_hardware.h"

namespace sim {

// The bytes of one stroke of the named key: modifiers pressed, the key pressed and released,
// modifiers released. Names: letters, digits, Enter, Esc, Space, Tab, Backspace, F1-F12, Up, Down,
// Left, Right (the enhanced keyboard's own arrow keys), Shift, RightShift, Ctrl, RightCtrl, Alt,
// CapsLock, NumLock, ScrollLock, Pause, Ctrl+Break (the enhanced keyboard's Ctrl+Pause), and any
// of them after "Shift+", "Ctrl+" or "Alt+" (Ctrl+ScrollLock is the 83-key keyboard's Break).
// An unknown name throws std::invalid_argument.
std::vector<uint8_t> key_stroke(std::string_view name);
// The same without the exception: false for an unknown name, with nothing appended.
bool append_key_stroke(std::vector<uint8_t>& bytes, std::string_view name);

// A key as the keyboard sends it: its make code (the break code is it with bit 7 set), and
// whether an E0h prefix comes first (the enhanced keyboard's own keys).
struct key_code {
    uint8_t scan;
    bool extended;
};

// Appends the key's make code, or its break code, with its prefix.
void append_key_bytes(std::vector<uint8_t>& bytes, key_code key, bool released);

// Set 1 codes that have names of their own in the code that types and explains keys.
constexpr uint8_t SCAN_ESC = 0x01, SCAN_BACKSPACE = 0x0E, SCAN_TAB = 0x0F, SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_LEFT_CTRL = 0x1D, SCAN_LEFT_SHIFT = 0x2A, SCAN_ALT = 0x38, SCAN_SPACE = 0x39;
// The release bit and the prefixes are the keyboard's own (pc_hardware.h), named here as sim:: too.
using ::KEY_RELEASED, ::PREFIX_E0, ::PREFIX_E1;

// The key called `name` (as key_stroke names keys, without modifiers); false for no such key.
bool key_by_name(std::string_view name, key_code& key);

// The name of the key that sends make code `key.scan` (after E0h when `key.extended`), as
// key_stroke takes it and the trace shows it; null for a code that no key sends.
const char* key_name(key_code key);

// The key that types printable ASCII `character` on the US layout, and whether Shift is needed.
bool key_for_character(char character, key_code& key, bool& shifted);

// Keyboard bytes at virtual times.
struct key_script {
    std::vector<scheduled_byte> bytes;

    key_script& press(clocks at, std::string_view key_name);  // one stroke, as key_stroke names it
    key_script& send(clocks at, std::initializer_list<uint8_t> raw);
};

}  // namespace sim
