#include "keys.h"

#include <stdexcept>
#include <string>

namespace sim {

namespace {

constexpr uint8_t RELEASE = 0x80;
constexpr uint8_t E0 = 0xE0;

struct named_key {
    std::string_view name;
    uint8_t scan;
    bool extended;
};

// clang-format off
constexpr named_key named_keys[] = {
    {"Esc", 0x01, false},       {"Backspace", 0x0E, false}, {"Tab", 0x0F, false},
    {"Enter", 0x1C, false},     {"Ctrl", 0x1D, false},      {"RightCtrl", 0x1D, true},
    {"Shift", 0x2A, false},     {"RightShift", 0x36, false}, {"Alt", 0x38, false},
    {"RightAlt", 0x38, true},   {"Space", 0x39, false},     {"CapsLock", 0x3A, false},
    {"F1", 0x3B, false},        {"F2", 0x3C, false},        {"F3", 0x3D, false},
    {"F4", 0x3E, false},        {"F5", 0x3F, false},        {"F6", 0x40, false},
    {"F7", 0x41, false},        {"F8", 0x42, false},        {"F9", 0x43, false},
    {"F10", 0x44, false},       {"NumLock", 0x45, false},   {"ScrollLock", 0x46, false},
    {"F11", 0x57, false},       {"F12", 0x58, false},       {"Up", 0x48, true},
    {"Left", 0x4B, true},       {"Right", 0x4D, true},      {"Down", 0x50, true},
};
// clang-format on

constexpr std::string_view letter_row[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
constexpr uint8_t letter_row_start[] = {0x10, 0x1E, 0x2C};

named_key find_key(std::string_view name)
{
    for (const named_key& key : named_keys)
        if (key.name == name) return key;
    if (name.size() == 1) {
        char character = name[0];
        if (character >= 'a' && character <= 'z') character = char(character - 'a' + 'A');
        if (character >= '1' && character <= '9') return {name, uint8_t(0x02 + character - '1'), false};
        if (character == '0') return {name, 0x0B, false};
        for (int row = 0; row < 3; ++row) {
            auto column = letter_row[row].find(character);
            if (column != std::string_view::npos)
                return {name, uint8_t(letter_row_start[row] + column), false};
        }
    }
    throw std::invalid_argument("unknown key name: " + std::string(name));
}

void add_key(std::vector<uint8_t>& bytes, const named_key& key, bool released)
{
    append_key_bytes(bytes, {key.scan, key.extended}, released);
}

}  // namespace

void append_key_bytes(std::vector<uint8_t>& bytes, key_code key, bool released)
{
    if (key.extended) bytes.push_back(E0);
    bytes.push_back(released ? uint8_t(key.scan | RELEASE) : key.scan);
}

std::vector<uint8_t> key_stroke(std::string_view name)
{
    std::vector<named_key> modifiers;
    for (auto plus = name.find('+'); plus != std::string_view::npos && plus + 1 < name.size();
         plus = name.find('+')) {
        modifiers.push_back(find_key(name.substr(0, plus)));
        name = name.substr(plus + 1);
    }
    std::vector<uint8_t> bytes;
    for (const named_key& modifier : modifiers) add_key(bytes, modifier, false);
    bool ctrl_held = !modifiers.empty() && modifiers.back().name == "Ctrl";
    if (name == "Pause" && !ctrl_held) {
        // Sent whole on the press; nothing comes on the release.
        bytes.insert(bytes.end(), {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    } else if (name == "Break" || (name == "Pause" && ctrl_held)) {
        // With Ctrl held the Pause key sends the Break code, also on the press only.
        bytes.insert(bytes.end(), {E0, 0x46, E0, 0xC6});
    } else {
        named_key key = find_key(name);
        add_key(bytes, key, false);
        add_key(bytes, key, true);
    }
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
        add_key(bytes, *modifier, true);
    return bytes;
}

}  // namespace sim
