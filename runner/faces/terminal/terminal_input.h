// What the terminal's keyboard bytes mean on the PC: keys become the scan code set 1 bytes of
// their strokes, and a prefix key gives the keys that a terminal cannot send and the runner's own
// keys (the clock, the panes, quit).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pc_keyboard.h"
#include "view_action.h"

// The prefix: Ctrl+] and then one of the stand-in keys below; Ctrl+] twice sends Ctrl+] itself.
constexpr char STAND_IN_PREFIX = 0x1D;
constexpr const char* STAND_IN_PREFIX_NAME = "Ctrl+]";

struct stand_in_key {
    const char* typed;   // the key typed after the prefix: one character ("Space" is ' ')
    const char* pc_key;  // the PC key it stands for, as keys.h names it; null for an action of the view
    view_action action;
    const char* description;
    const char* short_name;  // for the status line
};
// The PC keys first, then the runner's.
extern const stand_in_key stand_in_keys[];
extern const int stand_in_key_count;
// After the prefix, the digits 1 to 7 hide or show a kind of trace line.
constexpr char FIRST_FILTER_KEY = '1';
constexpr int FILTER_KEY_COUNT = 7;

struct input_decoder {
    std::string pending;  // bytes of a key not yet complete
    bool after_prefix = false;
    // The search of the trace is open: what is typed is its text, not keys for the PC, until the
    // face closes it; the prefix and its keys still work.
    bool in_search = false;
};

// One key as typed: the bytes of its stroke on the PC, or what the runner does for it.
struct decoded_key {
    std::vector<uint8_t> scan_bytes;
    pc_key key = {0, false};  // the key of the stroke, without its modifiers
    uint8_t modifiers = 0;
    view_action action = view_action::none;
    int argument = 0;
    char unknown_stand_in = 0;  // a key after the prefix that stands for nothing
    // In the search: a character typed, '\r' for Enter, '\b' for Backspace, ESC for Esc.
    char search_input = 0;
};

struct decoded_input {
    std::vector<decoded_key> keys;
};

// Takes in bytes from the terminal and decodes the keys that are complete. An escape sequence
// still open waits for more bytes; with `no_more_coming` (nothing came for a while) what is left
// is taken as it stands, a lone ESC as the Esc key.
decoded_input decode_terminal_input(input_decoder& decoder, const std::string& arrived, bool no_more_coming);
