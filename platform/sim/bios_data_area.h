// The BIOS data area at 0040:0000, the one place where the simulated BIOS keeps its state, so that
// tests and programs see it where a real BIOS keeps it.
#pragma once

#include "machine.h"

namespace sim {

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;

enum bda : uint16_t {
    BDA_EQUIPMENT = 0x10,         // word
    BDA_MEMORY_KIB = 0x13,        // word
    BDA_SHIFT_FLAGS = 0x17,       // byte: shift, ctrl, alt states and lock toggles
    BDA_SHIFT_FLAGS_2 = 0x18,     // byte: left ctrl/alt, keys held, pause (hold) state
    BDA_KEYBOARD_HEAD = 0x1A,     // word: offset in segment 40h of the next entry to read
    BDA_KEYBOARD_TAIL = 0x1C,     // word: offset of the next free entry
    BDA_KEYBOARD_BUFFER = 0x1E,   // 16 words
    BDA_VIDEO_MODE = 0x49,        // byte
    BDA_SCREEN_COLUMNS = 0x4A,    // word
    BDA_PAGE_SIZE = 0x4C,         // word
    BDA_PAGE_OFFSET = 0x4E,       // word
    BDA_CURSOR_POSITION = 0x50,   // 8 words, page 0 first: column low, row high
    BDA_CURSOR_SHAPE = 0x60,      // word
    BDA_ACTIVE_PAGE = 0x62,       // byte
    BDA_CRTC_PORT = 0x63,         // word
    BDA_TICK_COUNT = 0x6C,        // dword: timer ticks since midnight
    BDA_MIDNIGHT = 0x70,          // byte: set when the tick count passed midnight
    BDA_BREAK_FLAG = 0x71,        // byte: bit 7 set by Ctrl+Break
    BDA_BUFFER_START = 0x80,      // word
    BDA_BUFFER_END = 0x82,        // word
    BDA_SCREEN_LAST_ROW = 0x84,   // byte: rows less one
    BDA_CHARACTER_HEIGHT = 0x85,  // word
    BDA_KEYBOARD_FLAGS_3 = 0x96,  // byte: E1 and E0 prefix seen, right ctrl/alt, enhanced keyboard
};

constexpr uint16_t KEYBOARD_BUFFER_END = BDA_KEYBOARD_BUFFER + 32;

// The bits of BDA_SHIFT_FLAGS.
constexpr uint8_t RIGHT_SHIFT_DOWN = 0x01, LEFT_SHIFT_DOWN = 0x02, CTRL_DOWN = 0x04, ALT_DOWN = 0x08;
constexpr uint8_t SCROLL_LOCK_ON = 0x10, NUM_LOCK_ON = 0x20, CAPS_LOCK_ON = 0x40, INSERT_ON = 0x80;
// The bits of BDA_SHIFT_FLAGS_2: the left-hand modifiers, the lock keys held down, the Pause key's
// hold state.
constexpr uint8_t LEFT_CTRL_DOWN = 0x01, LEFT_ALT_DOWN = 0x02, HOLD_STATE = 0x08;
constexpr uint8_t SCROLL_LOCK_DOWN = 0x10, NUM_LOCK_DOWN = 0x20, CAPS_LOCK_DOWN = 0x40, INSERT_DOWN = 0x80;
// The bits of BDA_KEYBOARD_FLAGS_3.
constexpr uint8_t LAST_WAS_E1 = 0x01, LAST_WAS_E0 = 0x02, RIGHT_CTRL_DOWN = 0x04, RIGHT_ALT_DOWN = 0x08;
constexpr uint8_t ENHANCED_KEYBOARD = 0x10;
// The bit of BDA_BREAK_FLAG that Ctrl+Break sets.
constexpr uint8_t BREAK_FLAG = 0x80;
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

inline uint8_t bda_byte(uint16_t offset) { return read_byte(linear(BIOS_DATA_SEGMENT, offset)); }
inline uint16_t bda_word(uint16_t offset) { return read_word(linear(BIOS_DATA_SEGMENT, offset)); }
inline void set_bda_byte(uint16_t offset, uint8_t value)
{
    write_byte(linear(BIOS_DATA_SEGMENT, offset), value);
}
inline void set_bda_word(uint16_t offset, uint16_t value)
{
    write_word(linear(BIOS_DATA_SEGMENT, offset), value);
}
// A doubleword such as the tick count: two words, the low one first.
inline uint32_t bda_dword(uint16_t offset)
{
    return bda_word(offset) | uint32_t(bda_word(uint16_t(offset + 2))) << 16;
}
inline void set_bda_dword(uint16_t offset, uint32_t value)
{
    set_bda_word(offset, uint16_t(value));
    set_bda_word(uint16_t(offset + 2), uint16_t(value >> 16));
}

}  // namespace sim
