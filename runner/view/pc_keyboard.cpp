/*
 * Expands a key and its modifiers into make and break bytes, and turns single bytes back into
 * words. The two directions share no state. What earlier bytes mean for the next one is held in a
 * scan_code_reader, so one reader must be given a stream's bytes in order, without gaps.
 */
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
    // Starts at the last of modifier_keys' three entries, so Ctrl, pressed first, is released
    // last; a longer table needs a higher start.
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

keyboard_byte scan_code_reader::read(uint8_t byte)
{
    keyboard_byte read = {byte, scan_code_meaning(byte, after_e0), after_e0, 0};
    // Set only after `read` has taken the old value, so the flag covers just the byte that follows
    // an E0h.
    after_e0 = byte == sim::PREFIX_E0;
    // The sequence's second E1h is its fourth byte, not a sequence of its own.
    if (pause_bytes) {
        read.pause_position = ++pause_bytes;
        // The sixth byte still reports position 6; the count then restarts for the next byte.
        if (pause_bytes == PAUSE_SEQUENCE_BYTES) pause_bytes = 0;
    } else if (byte == sim::PREFIX_E1) {
        read.pause_position = pause_bytes = 1;
    }
    return read;
}
