// INT 09h, the keyboard handler: scan code set 1 from port 60h to shift states and buffer entries,
// with the E0 and E1 prefixes, the Pause (hold) state and Ctrl+Break. And INT 16h functions 00h
// and 01h on the buffer it fills.
#include "bios.h"
#include "bios_data_area.h"
#include "costs.h"
#include "keyboard_controller.h"
#include "machine.h"
#include "pc_hardware.h"
#include "pic.h"

namespace sim {

namespace {

constexpr uint8_t LEFT_CTRL = 0x1D, LEFT_SHIFT = 0x2A, RIGHT_SHIFT = 0x36, ALT = 0x38;
constexpr uint8_t CAPS_LOCK = 0x3A, NUM_LOCK = 0x45, SCROLL_LOCK = 0x46, INSERT = 0x52;

// What a key stores: scan code high, character low; 0 for nothing.
struct key_entries {
    uint16_t normal, shift, ctrl, alt;
};

// Scan codes 00h to 58h. Letters follow CapsLock, the keypad follows NumLock (below).
// clang-format off
constexpr key_entries key_table[0x59] = {
    {},
    {0x011B, 0x011B, 0x011B, 0},                 // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},                 // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},            // 03 2 @
    {0x0433, 0x0423, 0, 0x7A00},                 // 04 3 #
    {0x0534, 0x0524, 0, 0x7B00},                 // 05 4 $
    {0x0635, 0x0625, 0, 0x7C00},                 // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},            // 07 6 ^
    {0x0837, 0x0826, 0, 0x7E00},                 // 08 7 &
    {0x0938, 0x092A, 0, 0x7F00},                 // 09 8 *
    {0x0A39, 0x0A28, 0, 0x8000},                 // 0A 9 (
    {0x0B30, 0x0B29, 0, 0x8100},                 // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},            // 0C - _
    {0x0D3D, 0x0D2B, 0, 0x8300},                 // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0},                 // 0E Backspace
    {0x0F09, 0x0F00, 0, 0},                      // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},            // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100},            // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200},            // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300},            // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400},            // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500},            // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600},            // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700},            // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800},            // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900},            // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0},                 // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0},                 // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0},                 // 1C Enter
    {},                                          // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},            // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},            // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000},            // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100},            // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200},            // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300},            // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400},            // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500},            // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600},            // 26 l
    {0x273B, 0x273A, 0, 0},                      // 27 ; :
    {0x2827, 0x2822, 0, 0},                      // 28 ' "
    {0x2960, 0x297E, 0, 0},                      // 29 ` ~
    {},                                          // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0},                 // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},            // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},            // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},            // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},            // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000},            // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100},            // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200},            // 32 m
    {0x332C, 0x333C, 0, 0},                      // 33 , <
    {0x342E, 0x343E, 0, 0},                      // 34 . >
    {0x352F, 0x353F, 0, 0},                      // 35 / ?
    {},                                          // 36 right Shift
    {0x372A, 0x372A, 0, 0},                      // 37 keypad *
    {},                                          // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},            // 39 Space
    {},                                          // 3A CapsLock
    {0x3B00, 0x5400, 0x5E00, 0x6800},            // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},            // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},            // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},            // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},            // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},            // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},            // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},            // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},            // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},            // 44 F10
    {},                                          // 45 NumLock
    {},                                          // 46 ScrollLock
    {0x4700, 0x4737, 0x7700, 0},                 // 47 keypad 7 Home
    {0x4800, 0x4838, 0, 0},                      // 48 keypad 8 Up
    {0x4900, 0x4939, 0x8400, 0},                 // 49 keypad 9 PgUp
    {0x4A2D, 0x4A2D, 0, 0},                      // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, 0},                 // 4B keypad 4 Left
    {0x4C00, 0x4C35, 0, 0},                      // 4C keypad 5
    {0x4D00, 0x4D36, 0x7400, 0},                 // 4D keypad 6 Right
    {0x4E2B, 0x4E2B, 0, 0},                      // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, 0},                 // 4F keypad 1 End
    {0x5000, 0x5032, 0, 0},                      // 50 keypad 2 Down
    {0x5100, 0x5133, 0x7600, 0},                 // 51 keypad 3 PgDn
    {0x5200, 0x5230, 0, 0},                      // 52 keypad 0 Ins
    {0x5300, 0x532E, 0, 0},                      // 53 keypad . Del
    {}, {}, {},                                  // 54-56
    {0x8500, 0x8700, 0x8900, 0x8B00},            // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},            // 58 F12
};
// clang-format on

bool is_letter(uint8_t scan)
{
    return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
}
bool is_keypad(uint8_t scan) { return scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E; }

uint16_t buffer_next(uint16_t offset)
{
    offset = uint16_t(offset + 2);
    return offset == bda_word(BDA_BUFFER_END) ? bda_word(BDA_BUFFER_START) : offset;
}

void store_key(uint16_t entry)
{
    uint16_t tail = bda_word(BDA_KEYBOARD_TAIL);
    uint16_t next = buffer_next(tail);
    if (next == bda_word(BDA_KEYBOARD_HEAD)) {
        record(event_kind::key_dropped, 0, 0, 0, entry);  // a real BIOS beeps here
        return;
    }
    set_bda_word(tail, entry);  // the buffer lies in segment 40h, offsets as the pointers hold them
    set_bda_word(BDA_KEYBOARD_TAIL, next);
    record(event_kind::key_stored, 0, 0, 0, entry);
}

void set_bits(uint16_t offset, uint8_t bits, bool on)
{
    uint8_t value = bda_byte(offset);
    set_bda_byte(offset, on ? uint8_t(value | bits) : uint8_t(value & ~bits));
}

// Ctrl+Break: the buffer is emptied, interrupt 1Bh raised, and a 0000h entry stored so that a
// program waiting for a key sees it.
void ctrl_break()
{
    set_bda_word(BDA_KEYBOARD_HEAD, bda_word(BDA_BUFFER_START));
    set_bda_word(BDA_KEYBOARD_TAIL, bda_word(BDA_BUFFER_START));
    set_bda_byte(BDA_BREAK_FLAG, BREAK_FLAG);
    dispatch_interrupt(BREAK_VECTOR);
    store_key(0x0000);
}

// The Pause key: the BIOS acknowledges the interrupt and then waits, with interrupts enabled,
// until the next key press ends the hold state.
void hold()
{
    set_bits(BDA_SHIFT_FLAGS_2, HOLD_STATE, true);
    io_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
    bool flag = interrupt_flag();
    set_interrupt_flag(true);
    record(event_kind::pause_loop_entered, 0, 0, 0, 0);
    while (bda_byte(BDA_SHIFT_FLAGS_2) & HOLD_STATE)
        idle("the BIOS is paused (Pause key) until a key is pressed");
    record(event_kind::pause_loop_left, 0, 0, 0, 0);
    set_interrupt_flag(flag);
}

// Returns whether the byte changed a shift or lock state (and so stores nothing).
bool shift_key(uint8_t scan, bool released, bool extended)
{
    uint8_t flags = bda_byte(BDA_SHIFT_FLAGS);
    switch (scan) {
    case LEFT_SHIFT:
    case RIGHT_SHIFT:
        if (!extended)  // E0 2A and E0 36 are the enhanced keyboard's fake shifts
            set_bits(BDA_SHIFT_FLAGS, scan == LEFT_SHIFT ? LEFT_SHIFT_DOWN : RIGHT_SHIFT_DOWN, !released);
        return true;
    case LEFT_CTRL:
    case ALT: {
        bool ctrl = scan == LEFT_CTRL;
        set_bits(extended ? BDA_KEYBOARD_FLAGS_3 : BDA_SHIFT_FLAGS_2,
                 ctrl ? (extended ? RIGHT_CTRL_DOWN : LEFT_CTRL_DOWN)
                      : (extended ? RIGHT_ALT_DOWN : LEFT_ALT_DOWN),
                 !released);
        uint8_t left = bda_byte(BDA_SHIFT_FLAGS_2), right = bda_byte(BDA_KEYBOARD_FLAGS_3);
        bool down = ctrl ? ((left & LEFT_CTRL_DOWN) || (right & RIGHT_CTRL_DOWN))
                         : ((left & LEFT_ALT_DOWN) || (right & RIGHT_ALT_DOWN));
        set_bits(BDA_SHIFT_FLAGS, ctrl ? CTRL_DOWN : ALT_DOWN, down);
        return true;
    }
    case CAPS_LOCK:
    case NUM_LOCK:
    case SCROLL_LOCK: {
        uint8_t toggle = scan == CAPS_LOCK ? CAPS_LOCK_ON : scan == NUM_LOCK ? NUM_LOCK_ON : SCROLL_LOCK_ON;
        uint8_t held = scan == CAPS_LOCK  ? CAPS_LOCK_DOWN
                       : scan == NUM_LOCK ? NUM_LOCK_DOWN
                                          : SCROLL_LOCK_DOWN;
        if (released) {
            set_bits(BDA_SHIFT_FLAGS_2, held, false);
        } else if (!(bda_byte(BDA_SHIFT_FLAGS_2) & held)) {  // typematic repeats do not toggle again
            set_bits(BDA_SHIFT_FLAGS_2, held, true);
            set_bda_byte(BDA_SHIFT_FLAGS, uint8_t(flags ^ toggle));
        }
        return true;
    }
    default: return false;
    }
}

uint16_t translate(uint8_t scan, bool extended)
{
    if (extended) {
        if (scan == 0x1C) return 0xE00D;  // keypad Enter
        if (scan == 0x35) return 0xE02F;  // keypad /
    }
    if (scan >= sizeof key_table / sizeof key_table[0]) return 0;
    const key_entries& keys = key_table[scan];
    uint8_t flags = bda_byte(BDA_SHIFT_FLAGS);
    bool shifted = flags & (LEFT_SHIFT_DOWN | RIGHT_SHIFT_DOWN);
    if (flags & ALT_DOWN) return keys.alt;
    if (flags & CTRL_DOWN) return keys.ctrl;
    if (extended && is_keypad(scan)) return uint16_t((keys.normal & 0xFF00) | 0xE0);  // grey keys
    if (is_letter(scan) && (flags & CAPS_LOCK_ON)) shifted = !shifted;
    if (is_keypad(scan) && (flags & NUM_LOCK_ON)) shifted = !shifted;
    return shifted ? keys.shift : keys.normal;
}

void keyboard_interrupt()
{
    advance(BIOS_CALL_COST);
    uint8_t byte = io_read(KEYBOARD_DATA_PORT);
    uint8_t flags3 = bda_byte(BDA_KEYBOARD_FLAGS_3);
    if (byte == PREFIX_E0 || byte == PREFIX_E1) {
        set_bda_byte(BDA_KEYBOARD_FLAGS_3, uint8_t((flags3 & ~(LAST_WAS_E0 | LAST_WAS_E1)) |
                                                   (byte == PREFIX_E0 ? LAST_WAS_E0 : LAST_WAS_E1)));
        io_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
        return;
    }
    bool extended = flags3 & LAST_WAS_E0;
    bool pause_sequence = flags3 & LAST_WAS_E1;
    uint8_t scan = byte & ~KEY_RELEASED;
    bool released = byte & KEY_RELEASED;
    set_bda_byte(BDA_KEYBOARD_FLAGS_3, uint8_t(flags3 & ~(LAST_WAS_E0 | LAST_WAS_E1)));

    if (pause_sequence) {
        // E1 1D 45 on press, E1 9D C5 on release: the Ctrl byte keeps the sequence open.
        if (scan == LEFT_CTRL) set_bits(BDA_KEYBOARD_FLAGS_3, LAST_WAS_E1, true);
        if (scan == NUM_LOCK && !released && !(bda_byte(BDA_SHIFT_FLAGS_2) & HOLD_STATE))
            hold();
        else
            io_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
        return;
    }

    bool ctrl = bda_byte(BDA_SHIFT_FLAGS) & CTRL_DOWN;
    if (!released && scan == SCROLL_LOCK && (ctrl || extended)) {
        // Ctrl+ScrollLock on the 83-key keyboard, E0 46 (Ctrl+Pause) on the enhanced one.
        ctrl_break();
        io_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
        return;
    }
    if (!released && scan == NUM_LOCK && ctrl && !extended) {
        // Ctrl+NumLock is the 83-key keyboard's Pause.
        hold();
        return;
    }
    if (!shift_key(scan, released, extended) && !released) {
        if (bda_byte(BDA_SHIFT_FLAGS_2) & HOLD_STATE) {
            set_bits(BDA_SHIFT_FLAGS_2, HOLD_STATE, false);  // the key that ends a pause is used up
        } else {
            if (scan == INSERT && !(bda_byte(BDA_SHIFT_FLAGS) & (ALT_DOWN | CTRL_DOWN)))
                set_bits(BDA_SHIFT_FLAGS, INSERT_ON, !(bda_byte(BDA_SHIFT_FLAGS) & INSERT_ON));
            uint16_t entry = translate(scan, extended);
            if (entry != 0) store_key(entry);
        }
    }
    if (scan == INSERT) set_bits(BDA_SHIFT_FLAGS_2, INSERT_DOWN, !released);
    io_write(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
}

// The standard functions give the enhanced keyboard's grey keys as their 83-key counterparts.
uint16_t standard_entry(uint16_t entry)
{
    uint8_t character = uint8_t(entry), scan = uint8_t(entry >> 8);
    if (scan == 0xE0) return uint16_t(character == 0x0D ? 0x1C0D : 0x352F);
    if (character == 0xE0 && scan != 0) return uint16_t(scan << 8);
    return entry;
}

}  // namespace

void keyboard_store_key(uint16_t entry) { store_key(entry); }

uint16_t keyboard_read_key()
{
    advance(BIOS_CALL_COST);
    bool flag = interrupt_flag();
    set_interrupt_flag(true);  // the BIOS waits with interrupts enabled
    while (bda_word(BDA_KEYBOARD_HEAD) == bda_word(BDA_KEYBOARD_TAIL)) idle("the program waits for a key");
    set_interrupt_flag(flag);
    uint16_t head = bda_word(BDA_KEYBOARD_HEAD);
    uint16_t entry = bda_word(head);
    set_bda_word(BDA_KEYBOARD_HEAD, buffer_next(head));
    return standard_entry(entry);
}

bool keyboard_key_available()
{
    advance(BIOS_CALL_COST);
    return bda_word(BDA_KEYBOARD_HEAD) != bda_word(BDA_KEYBOARD_TAIL);
}

void bios_keyboard_install()
{
    set_bda_word(BDA_KEYBOARD_HEAD, BDA_KEYBOARD_BUFFER);
    set_bda_word(BDA_KEYBOARD_TAIL, BDA_KEYBOARD_BUFFER);
    set_bda_word(BDA_BUFFER_START, BDA_KEYBOARD_BUFFER);
    set_bda_word(BDA_BUFFER_END, KEYBOARD_BUFFER_END);
    set_bda_byte(BDA_KEYBOARD_FLAGS_3, ENHANCED_KEYBOARD);
    register_code(BIOS_KEYBOARD_HANDLER, keyboard_interrupt, code_owner::bios);
}

}  // namespace sim
