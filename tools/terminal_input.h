// What the terminal's keyboard bytes mean on the PC: keys become the scan code set 1 bytes of
// their strokes, and a prefix key gives the keys that a terminal cannot send.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// The prefix: Ctrl+] and then one of the stand-in keys below; Ctrl+] twice sends Ctrl+] itself.
constexpr char STAND_IN_PREFIX = 0x1D;
constexpr const char* STAND_IN_PREFIX_NAME = "Ctrl+]";

struct stand_in_key {
    char typed;          // the key typed after the prefix
    const char* pc_key;  // the PC key it stands for, as keys.h names it; null: quit the runner
    const char* description;
    const char* short_name;  // for the status line
};
extern const stand_in_key stand_in_keys[];
extern const int stand_in_key_count;

struct input_decoder {
    std::string pending;  // bytes of a key not yet complete
    bool after_prefix = false;
};

struct decoded_input {
    std::vector<uint8_t> scan_bytes;
    bool quit = false;
};

// Takes in bytes from the terminal and decodes the keys that are complete. An escape sequence
// still open waits for more bytes; with `no_more_coming` (nothing came for a while) what is left
// is taken as it stands, a lone ESC as the Esc key.
decoded_input decode_terminal_input(input_decoder& decoder, const std::string& arrived, bool no_more_coming);
