/*
 * Translates between PC keys and the scan code set 1 bytes a keyboard sends for them. One table,
 * indexed by make code, serves both to find the key that types a character and to name a byte; a
 * second, searched one names the keys that follow E0h. A character goes through key_for_character
 * to a key and a shift state, which stroke_bytes can take as its key and modifiers. Nothing is
 * remembered between calls, so whoever decodes a stream of bytes has to keep track of the E0h
 * prefix.
 */
#include "pc_keyboard.h"

#include <string_view>

namespace {

// The bit that marks a key's release: Enter sends 1Ch when pressed and 9Ch when let go.
constexpr uint8_t RELEASE = 0x80;
constexpr uint8_t PREFIX_E0 = 0xE0, PREFIX_E1 = 0xE1;

// Set 1 make codes 00h..58h: the key each stands for, and the characters it types unshifted and
// shifted (0 for none).
struct key_row {
    // Empty, not null, for a code without a key. The row's place in the table is its scan code, so
    // rows must not be moved or left out.
    const char* name;
    char normal, shifted;
};

// clang-format off
constexpr key_row keys[0x59] = {
    {"", 0, 0},            {"Esc", 0, 0},        {"1", '1', '!'},      {"2", '2', '@'},
    {"3", '3', '#'},       {"4", '4', '$'},      {"5", '5', '%'},      {"6", '6', '^'},
    {"7", '7', '&'},       {"8", '8', '*'},      {"9", '9', '('},      {"0", '0', ')'},
    {"-", '-', '_'},       {"=", '=', '+'},      {"Backspace", 0, 0},  {"Tab", 0, 0},
    {"Q", 'q', 'Q'},       {"W", 'w', 'W'},      {"E", 'e', 'E'},      {"R", 'r', 'R'},
    {"T", 't', 'T'},       {"Y", 'y', 'Y'},      {"U", 'u', 'U'},      {"I", 'i', 'I'},
    {"O", 'o', 'O'},       {"P", 'p', 'P'},      {"[", '[', '{'},      {"]", ']', '}'},
    {"Enter", 0, 0},       {"Ctrl", 0, 0},       {"A", 'a', 'A'},      {"S", 's', 'S'},
    {"D", 'd', 'D'},       {"F", 'f', 'F'},      {"G", 'g', 'G'},      {"H", 'h', 'H'},
    {"J", 'j', 'J'},       {"K", 'k', 'K'},      {"L", 'l', 'L'},      {";", ';', ':'},
    {"'", '\'', '"'},      {"`", '`', '~'},      {"Shift", 0, 0},      {"\\", '\\', '|'},
    {"Z", 'z', 'Z'},       {"X", 'x', 'X'},      {"C", 'c', 'C'},      {"V", 'v', 'V'},
    {"B", 'b', 'B'},       {"N", 'n', 'N'},      {"M", 'm', 'M'},      {",", ',', '<'},
    {".", '.', '>'},       {"/", '/', '?'},      {"RightShift", 0, 0}, {"Keypad*", 0, 0},
    {"Alt", 0, 0},         {"Space", ' ', ' '},  {"CapsLock", 0, 0},   {"F1", 0, 0},
    {"F2", 0, 0},          {"F3", 0, 0},         {"F4", 0, 0},         {"F5", 0, 0},
    {"F6", 0, 0},          {"F7", 0, 0},         {"F8", 0, 0},         {"F9", 0, 0},
    {"F10", 0, 0},         {"NumLock", 0, 0},    {"ScrollLock", 0, 0}, {"Keypad7", 0, 0},
    {"Keypad8", 0, 0},     {"Keypad9", 0, 0},    {"Keypad-", 0, 0},    {"Keypad4", 0, 0},
    {"Keypad5", 0, 0},     {"Keypad6", 0, 0},    {"Keypad+", 0, 0},    {"Keypad1", 0, 0},
    {"Keypad2", 0, 0},     {"Keypad3", 0, 0},    {"Keypad0", 0, 0},    {"Keypad.", 0, 0},
    {"", 0, 0},            {"", 0, 0},           {"", 0, 0},           {"F11", 0, 0},
    {"F12", 0, 0},
};
// clang-format on

// The enhanced keyboard's own keys, sent after E0h.
struct extended_name {
    // The byte after E0h, without the release bit.
    uint8_t scan;
    const char* name;
};
// Few codes are in use here, so the list is searched and not indexed by code.
constexpr extended_name extended_keys[] = {
    {0x1C, "Keypad Enter"},
    {0x1D, "RightCtrl"},
    {0x2A, "fake Shift"},
    {0x35, "Keypad/"},
    {0x36, "fake RightShift"},
    {0x38, "RightAlt"},
    {0x46, "Break"},
    {0x47, "Home"},
    {0x48, "Up"},
    {0x49, "PageUp"},
    {0x4B, "Left"},
    {0x4D, "Right"},
    {0x4F, "End"},
    {0x50, "Down"},
    {0x51, "PageDown"},
    {0x52, "Insert"},
    {0x53, "Delete"},
};

// In the order the keys go down; stroke_bytes walks it backwards to let them go.
constexpr struct {
    key_modifier modifier;
    uint8_t scan;
} modifier_keys[] = {
    {MODIFIER_CTRL, SCAN_LEFT_CTRL}, {MODIFIER_ALT, SCAN_ALT}, {MODIFIER_SHIFT, SCAN_LEFT_SHIFT}};

}  // namespace

// Gives the bytes of one whole stroke, nested as a typist would do it: with Ctrl and Shift the
// order is Ctrl down, Shift down, key down, key up, Shift up, Ctrl up.
std::vector<uint8_t> stroke_bytes(pc_key key, uint8_t modifiers)
{
    std::vector<uint8_t> bytes;
    for (const auto& m : modifier_keys)
        if (modifiers & m.modifier) sim::append_key_bytes(bytes, {m.scan, false}, false);
    sim::append_key_bytes(bytes, key, false);
    sim::append_key_bytes(bytes, key, true);
    // Starts at the last index of modifier_keys, so it has to change when a modifier is added.
    for (int i = 2; i >= 0; --i)
        if (modifiers & modifier_keys[i].modifier)
            sim::append_key_bytes(bytes, {modifier_keys[i].scan, false}, true);
    return bytes;
}

bool key_for_character(char character, pc_key& key, bool& shifted)
{
    for (uint8_t scan = 0; scan < sizeof keys / sizeof keys[0]; ++scan) {
        // The keypad's rows hold 0 for their characters, so '7' finds the key in the top row, code
        // 08h.
        if (keys[scan].normal == character || keys[scan].shifted == character) {
            key = {scan, false};
            // Space has the same character in both columns and so counts as unshifted; 'A' differs
            // from 'a' and needs Shift.
            shifted = keys[scan].normal != character;
            // Character 0 matches the empty row 00h at once and is turned down here; `key` and
            // `shifted` have been written all the same.
            return character != 0;
        }
    }
    return false;
}

std::string scan_code_meaning(uint8_t byte, bool after_e0)
{
    // The prefixes are tested first because they have the release bit set: E0h would otherwise be
    // taken for the release of code 60h.
    if (byte == PREFIX_E0) return "E0 prefix";
    if (byte == PREFIX_E1) return "E1 prefix";
    uint8_t scan = byte & uint8_t(~RELEASE);
    const char* how = byte & RELEASE ? " released" : " pressed";
    // The same byte means different keys: 9Dh is "Ctrl released" alone and "RightCtrl released"
    // after E0h. A code missing from the extended list is not looked up in the plain table.
    if (after_e0) {
        for (const extended_name& key : extended_keys)
            if (key.scan == scan) return std::string(key.name) + how;
    } else if (scan < sizeof keys / sizeof keys[0] && *keys[scan].name) {
        // The bound is tested before the name is read, as a masked byte can be up to 7Fh and the
        // table ends at 58h.
        return std::string(keys[scan].name) + how;
    }
    return "unknown key";
}
