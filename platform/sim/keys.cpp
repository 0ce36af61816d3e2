/*
 * Turns key names and characters into keyboard bytes, and make codes back into names, by searching
 * two constant tables: one indexed by make code, one for the keys sent after E0h. A stroke name is
 * split at its plus signs and checked in full before its bytes are appended. key_script stamps
 * such bytes with a time and collects them as a script. No state is kept between calls.
 */
#include "keys.h"

#include <stdexcept>
#include <string>

namespace sim {

namespace {

// Set 1 make codes 00h..58h: the key each stands for, and the characters it types unshifted and
// shifted (0 for none).
struct key_row {
    // Empty for a code without a key; the searches by name and by code both pass over such rows.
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

// The enhanced keyboard's own keys, sent after E0h (the fake shifts come around some of them).
struct extended_name {
    uint8_t scan;
    const char* name;
};
constexpr extended_name extended_keys[] = {
    {0x1C, "Keypad Enter"},
    {0x1D, "RightCtrl"},
    {0x2A, "fake Shift"},
    {0x35, "Keypad/"},
    {0x36, "fake RightShift"},
    {0x38, "RightAlt"},
    {0x46, "Break"},  // Ctrl+Pause sends it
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

struct named_key {
    // A view of the caller's text, not of the table, so it must not outlive the name passed in.
    std::string_view name;
    uint8_t scan;
    bool extended;
};

bool find_key(std::string_view name, named_key& found)
{
    // A single letter in either case.
    char letter = name.size() == 1 && name[0] >= 'a' && name[0] <= 'z' ? char(name[0] - 'a' + 'A') : 0;
    for (uint8_t scan = 0; scan < sizeof keys / sizeof keys[0]; ++scan) {
        // The table's name must be one character long too: "f" finds F at 21h and not F1, which
        // also starts with F.
        bool same_letter = letter && letter == keys[scan].name[0] && !keys[scan].name[1];
        if (*keys[scan].name && (name == keys[scan].name || same_letter)) {
            found = {name, scan, false};
            return true;
        }
    }
    for (const extended_name& key : extended_keys) {
        if (name == key.name) {
            found = {name, key.scan, true};
            return true;
        }
    }
    return false;
}

void add_key(std::vector<uint8_t>& bytes, const named_key& key, bool released)
{
    append_key_bytes(bytes, {key.scan, key.extended}, released);
}

}  // namespace

bool key_by_name(std::string_view name, key_code& key)
{
    named_key found;
    if (!find_key(name, found)) return false;
    key = {found.scan, found.extended};
    return true;
}

// The range test comes before the table is indexed, so a code of 59h or above gives null, as do
// the nameless rows 54h to 56h.
const char* key_name(key_code key)
{
    if (key.extended) {
        for (const extended_name& extended : extended_keys)
            if (extended.scan == key.scan) return extended.name;
        return nullptr;
    }
    return key.scan < sizeof keys / sizeof keys[0] && *keys[key.scan].name ? keys[key.scan].name : nullptr;
}

// The first row with the character wins. '1' gives scan 02h unshifted and '!' the same scan with
// Shift; a space, equal in both columns, counts as unshifted.
bool key_for_character(char character, key_code& key, bool& shifted)
{
    for (uint8_t scan = 0; scan < sizeof keys / sizeof keys[0]; ++scan) {
        if (keys[scan].normal == character || keys[scan].shifted == character) {
            key = {scan, false};
            shifted = keys[scan].normal != character;
            // Character 0 matches row 0, whose columns hold 0 for "none", so it is turned down
            // here, with `key` and `shifted` already written.
            return character != 0;
        }
    }
    return false;
}

void append_key_bytes(std::vector<uint8_t>& bytes, key_code key, bool released)
{
    if (key.extended) bytes.push_back(PREFIX_E0);
    // The prefix goes before the make and the break code alike: Right is E0h 4Dh when pressed and
    // E0h CDh when released.
    bytes.push_back(released ? uint8_t(key.scan | KEY_RELEASED) : key.scan);
}

// All lookups come before the first byte is appended, which is how a failure leaves `bytes`
// untouched. "Ctrl+C" gives 1Dh 2Eh AEh 9Dh.
bool append_key_stroke(std::vector<uint8_t>& bytes, std::string_view name)
{
    std::vector<named_key> modifiers;
    // A plus sign at the very end belongs to the key's name: "Ctrl+Keypad+" splits once, into Ctrl
    // and "Keypad+". "Ctrl+" is not split at all and fails as an unknown key.
    for (auto plus = name.find('+'); plus != std::string_view::npos && plus + 1 < name.size();
         plus = name.find('+')) {
        modifiers.push_back({});
        if (!find_key(name.substr(0, plus), modifiers.back())) return false;
        name = name.substr(plus + 1);
    }
    bool ctrl_held = !modifiers.empty() && modifiers.back().name == "Ctrl";
    bool pause = name == "Pause" && !ctrl_held, breaking = name == "Break" || (name == "Pause" && ctrl_held);
    named_key key;
    // Pause is in neither table, so it must bypass the lookup. For Pause and Break `key` stays
    // unset, and their branches below do not read it.
    if (!pause && !breaking && !find_key(name, key)) return false;
    for (const named_key& modifier : modifiers) add_key(bytes, modifier, false);
    if (pause) {
        // Sent whole on the press; nothing comes on the release.
        bytes.insert(bytes.end(), {PREFIX_E1, 0x1D, 0x45, PREFIX_E1, 0x9D, 0xC5});
    } else if (breaking) {
        // With Ctrl held the Pause key sends the Break code, also on the press only.
        bytes.insert(bytes.end(), {PREFIX_E0, 0x46, PREFIX_E0, 0xC6});
    } else {
        add_key(bytes, key, false);
        add_key(bytes, key, true);
    }
    // Modifiers are released in the reverse of the order in which they were pressed:
    // Ctrl+Alt+Delete ends with B8h for Alt, then 9Dh for Ctrl.
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        add_key(bytes, *modifier, true);
    return true;
}

std::vector<uint8_t> key_stroke(std::string_view name)
{
    std::vector<uint8_t> bytes;
    if (!append_key_stroke(bytes, name)) throw std::invalid_argument("unknown key name: " + std::string(name));
    return bytes;
}

// All bytes of the stroke get the same time; the keyboard controller spaces them out as they are
// read. An unknown name throws before anything is added, so the script stays as it was.
key_script& key_script::press(clocks at, std::string_view key_name)
{
    for (uint8_t byte : key_stroke(key_name)) bytes.push_back({at, byte});
    return *this;
}

key_script& key_script::send(clocks at, std::initializer_list<uint8_t> raw)
{
    for (uint8_t byte : raw) bytes.push_back({at, byte});
    return *this;
}

}  // namespace sim
