// info bda: the BIOS's state at 0040:0000, decoded as the BIOS keeps it.
#include "bios_data_area.h"
#include "bios_drift.h"
#include "keys.h"
#include "machine_view_text.h"

using namespace sim;

namespace {

// `mask` holds a single bit: set_bit_names compares it for equality with one bit at a time, so a
// mask of two bits would never match.
struct named_bit {
    uint8_t mask;
    const char* name;
};

// The table is kept as a pointer with its length beside it, so that tables of different sizes fit
// in one array. It doesn't own the table, which has to outlive it.
struct flags_byte {
    const char* name;
    uint16_t offset;
    const named_bit* bits;
    size_t bit_count;
};

// A flags byte with its table of bit names.
template <size_t count>
constexpr flags_byte flags(const char* name, uint16_t offset, const named_bit (&bits)[count])
{
    // `count` is deduced from the array itself, so a bit can be added to a table without a length
    // to keep in step.
    return {name, offset, bits, count};
}

constexpr named_bit shift_flags_bits[] = {
    {RIGHT_SHIFT_DOWN, "RightShift down"},
    {LEFT_SHIFT_DOWN, "LeftShift down"},
    {CTRL_DOWN, "Ctrl down"},
    {ALT_DOWN, "Alt down"},
    {SCROLL_LOCK_ON, "ScrollLock on"},
    {NUM_LOCK_ON, "NumLock on"},
    {CAPS_LOCK_ON, "CapsLock on"},
    {INSERT_ON, "Insert on"},
};
constexpr named_bit shift_flags_2_bits[] = {
    {LEFT_CTRL_DOWN, "LeftCtrl down"},     {LEFT_ALT_DOWN, "LeftAlt down"}, {HOLD_STATE, "paused (hold)"},
    {SCROLL_LOCK_DOWN, "ScrollLock down"}, {NUM_LOCK_DOWN, "NumLock down"}, {CAPS_LOCK_DOWN, "CapsLock down"},
    {INSERT_DOWN, "Insert down"},
};
constexpr named_bit keyboard_flags_3_bits[] = {
    {LAST_WAS_E1, "E1 seen"},
    {LAST_WAS_E0, "E0 seen"},
    {RIGHT_CTRL_DOWN, "RightCtrl down"},
    {RIGHT_ALT_DOWN, "RightAlt down"},
    {ENHANCED_KEYBOARD, "enhanced keyboard"},
};

// The view prints one entry for each of these, in this order.
constexpr flags_byte flags_bytes[] = {
    flags("shift flags", BDA_SHIFT_FLAGS, shift_flags_bits),
    flags("shift flags 2", BDA_SHIFT_FLAGS_2, shift_flags_2_bits),
    flags("keyboard flags 3", BDA_KEYBOARD_FLAGS_3, keyboard_flags_3_bits),
};

// Two entries the BIOS stores with E0h as the scan code: the enhanced keyboard's keypad keys
// that type a character.
struct keypad_entry {
    uint8_t character;
    key_code key;
};
// The entry E00Dh, for example, has E0h as its scan code and 0Dh as its character, so it is named
// as key 1Ch with the flag set.
constexpr keypad_entry keypad_entries[] = {{0x0D, {0x1C, true}}, {0x2F, {0x35, true}}};

struct video_mode_row {
    uint8_t mode;
    const char* what;
};
// A mode that is not listed here still prints its number, with no description after it.
constexpr video_mode_row video_modes[] = {
    {0x00, "40x25 text, grey"},       {0x01, "40x25 text, 16 colours"}, {0x02, "80x25 text, grey"},
    {0x03, "80x25 text, 16 colours"}, {0x04, "320x200, 4 colours"},     {0x05, "320x200, 4 greys"},
    {0x06, "640x200, 2 colours"},     {0x07, "80x25 text, monochrome"}, {0x13, "320x200, 256 colours"},
};

// The key whose stroke stored a buffer entry (scan code high, character low), or null.
const char* key_of_entry(uint16_t entry)
{
    uint8_t scan = uint8_t(entry >> 8), character = uint8_t(entry);
    if (scan == PREFIX_E0) {
        for (const keypad_entry& keypad : keypad_entries)
            if (keypad.character == character) return key_name(keypad.key);
        // With E0h as the scan code there is no other scan code to look up, so a character outside
        // the table gets no name.
        return nullptr;
    }
    // The enhanced keyboard's grey keys store E0h as their character.
    return key_name({scan, character == PREFIX_E0});
}

std::string entry_text(uint16_t at)
{
    uint16_t entry = bda_word(at);
    uint8_t character = uint8_t(entry);
    // Only printable ASCII is quoted. Anything else leaves the string empty, and the %-3s below
    // pads it to the width of 'a' so that the key names stay in line.
    std::string shown = character >= 0x20 && character < 0x7F ? format("'%c'", character) : "";
    const char* key = key_of_entry(entry);
    return format("  %04Xh: %04X  scan %02Xh  char %02Xh %-3s  %s", at, entry, entry >> 8, character,
                  shown.c_str(), key ? key : "");
}

// Walks the ring from head, the oldest entry, to tail, where the next one will go, and only reads
// it: the entries stay waiting for the program.
void keyboard_buffer(std::vector<std::string>& lines)
{
    uint16_t head = bda_word(BDA_KEYBOARD_HEAD), tail = bda_word(BDA_KEYBOARD_TAIL);
    uint16_t start = bda_word(BDA_BUFFER_START), end = bda_word(BDA_BUFFER_END);
    std::vector<std::string> entries;
    // At most a buffer's worth: a head or a tail outside the buffer would never meet.
    for (uint16_t at = head; at != tail && entries.size() < size_t(end - start) / 2;) {
        entries.push_back(entry_text(at));
        // An entry is two bytes, and `end` is the first offset past the buffer. With a buffer of
        // 001Eh-003Eh, the entry after 003Ch is at 001Eh.
        at = uint16_t(at + 2);
        if (at >= end) at = start;
    }
    // The heading gives the number of entries, so they are collected first and added below it.
    // Head equal to tail means an empty buffer: "0 entries waiting".
    lines.push_back(format("keyboard buffer %04Xh-%04Xh: head %04Xh tail %04Xh, %zu %s waiting", start, end,
                           head, tail, entries.size(), entries.size() == 1 ? "entry" : "entries"));
    lines.insert(lines.end(), entries.begin(), entries.end());
}

// The names of the bits set in `value`, from bit 0 up; "bit N" for one the BIOS gives no meaning.
std::vector<std::string> set_bit_names(uint8_t value, const flags_byte& byte)
{
    std::vector<std::string> names;
    for (int bit = 0; bit < 8; ++bit) {
        uint8_t mask = uint8_t(1 << bit);
        if (!(value & mask)) continue;
        // The plain number goes in first and is replaced if the table knows the bit, so a set bit
        // is never dropped from the view. A value of 81h gives two names, for bit 0 and then bit
        // 7.
        names.push_back(format("bit %d", bit));
        for (size_t i = 0; i < byte.bit_count; ++i)
            if (byte.bits[i].mask == mask) names.back() = byte.bits[i].name;
    }
    return names;
}

void keyboard_flags(std::vector<std::string>& lines)
{
    for (const flags_byte& byte : flags_bytes) {
        uint8_t value = bda_byte(byte.offset);
        std::vector<std::string> names = set_bit_names(value, byte);
        // A zero byte gives no names, and its line would otherwise end at the colon.
        if (names.empty()) names.push_back("none set");
        append_wrapped(lines, format("%-16s 0040:%04X %02Xh: ", byte.name, byte.offset, value), names, ", ",
                       2);
    }
}

void time_and_break(std::vector<std::string>& lines)
{
    uint32_t ticks = bda_dword(BDA_TICK_COUNT);
    uint8_t midnight = bda_byte(BDA_MIDNIGHT), break_flag = bda_byte(BDA_BREAK_FLAG);
    // The same count three ways: the hexadecimal as it stands in memory, the decimal, and the time
    // of day it stands for.
    lines.push_back(format("tick count       0040:%04X %08Xh = %u = %s", BDA_TICK_COUNT, ticks, ticks,
                           bios_time_of_day(ticks).c_str()));
    // Any value but zero counts as past midnight, while the break flag below is judged by its
    // BREAK_FLAG bit alone. Other bits there show in the hexadecimal but still read "no
    // Ctrl+Break".
    lines.push_back(format("midnight flag    0040:%04X %02Xh: %s", BDA_MIDNIGHT, midnight,
                           midnight ? "the count has passed midnight" : "not passed"));
    lines.push_back(format("break flag       0040:%04X %02Xh: %s", BDA_BREAK_FLAG, break_flag,
                           break_flag & BREAK_FLAG ? "Ctrl+Break pressed" : "no Ctrl+Break"));
}

void video(std::vector<std::string>& lines)
{
    uint8_t mode = bda_byte(BDA_VIDEO_MODE);
    // Stays empty when no row matches, so that the format below always has a string to print.
    const char* what = "";
    for (const video_mode_row& row : video_modes)
        if (row.mode == mode) what = row.what;
    // One word holds both coordinates, the row in the high byte and the column in the low: 0C05h
    // is row 12, column 5.
    uint16_t cursor = bda_word(BDA_CURSOR_POSITION);  // page 0's
    lines.push_back(format("video mode       0040:%04X %02Xh: %s", BDA_VIDEO_MODE, mode, what));
    lines.push_back(
        format("screen columns   0040:%04X %u", BDA_SCREEN_COLUMNS, bda_word(BDA_SCREEN_COLUMNS)));
    lines.push_back(format("cursor, page 0   0040:%04X row %u column %u", BDA_CURSOR_POSITION, cursor >> 8,
                           cursor & 0xFF));
}

}  // namespace

// Each part appends its lines to the same list, so the order of the calls is the order on the
// screen. Nothing is kept between calls: the memory is read afresh each time.
std::vector<std::string> bios_data_area_view()
{
    std::vector<std::string> lines;
    keyboard_buffer(lines);
    keyboard_flags(lines);
    time_and_break(lines);
    video(lines);
    return lines;
}
