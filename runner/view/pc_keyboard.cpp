#include "pc_keyboard.h"

namespace {

constexpr struct {
    key_modifier modifier;
    uint8_t scan;
} modifier_keys[] = {
    {MODIFIER_CTRL, sim::SCAN_LEFT_CTRL}, {MODIFIER_ALT, sim::SCAN_ALT}, {MODIFIER_SHIFT, sim::SCAN_LEFT_SHIFT}};

}  // namespace

std::vector<uint8_t> stroke_bytes(pc_key key, uint8_t modifiers)
{
    std::vector<uint8_t> bytes;
    for (const auto& m : modifier_keys)
        if (modifiers & m.modifier) sim::append_key_bytes(bytes, {m.scan, false}, false);
    sim::append_key_bytes(bytes, key, false);
    sim::append_key_bytes(bytes, key, true);
    for (int i = 2; i >= 0; --i)
        if (modifiers & modifier_keys[i].modifier)
            sim::append_key_bytes(bytes, {modifier_keys[i].scan, false}, true);
    return bytes;
}

std::string scan_code_meaning(uint8_t byte, bool after_e0)
{
    if (byte == sim::PREFIX_E0) return "E0 prefix";
    if (byte == sim::PREFIX_E1) return "E1 prefix";
    const char* name = sim::key_name({uint8_t(byte & ~sim::KEY_RELEASED), after_e0});
    if (!name) return "unknown key";
    return std::string(name) + (byte & sim::KEY_RELEASED ? " released" : " pressed");
}
