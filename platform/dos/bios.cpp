// BIOS video (INT 10h) and keyboard (INT 16h) services, one call each. The function number goes
// into AH inside the call's own instructions: as a byte move it is half the size of what the
// compiler, which takes this for 32-bit code, would load.
#include "pc_hardware.h"
#include "platform.h"

namespace {

constexpr uint8_t SET_VIDEO_MODE = 0x00;
constexpr uint8_t SET_CURSOR_POSITION = 0x02;
constexpr uint8_t GET_CURSOR_POSITION = 0x03;
constexpr uint8_t SCROLL_WINDOW_UP = 0x06;
constexpr uint8_t GET_VIDEO_MODE = 0x0F;

constexpr uint8_t READ_KEY = 0x00;
constexpr uint8_t KEY_STATUS = 0x01;

}  // namespace

// Some video BIOSes lose BP in the mode set and the scroll, and DS in the scroll: both are kept.
void set_video_mode(uint8_t mode)
{
    asm volatile("movb %[function], %%ah\n\t"
                 "pushw %%bp\n\t"
                 "int %[vector]\n\t"
                 "popw %%bp"
                 : "+a"(mode)
                 : [vector] "i"(VIDEO_SERVICE_VECTOR), [function] "i"(SET_VIDEO_MODE)
                 : "memory", "cc");
}

uint8_t get_video_mode()
{
    uint8_t mode;
    asm volatile("movb %[function], %%ah\n\t"
                 "int %[vector]"
                 : "=a"(mode)
                 : [vector] "i"(VIDEO_SERVICE_VECTOR), [function] "i"(GET_VIDEO_MODE)
                 : "bx", "cc");
    return mode;
}

// Page 0: BH = 0. Row and column go into DH and DL as the bytes they are.
void set_cursor_position(uint8_t row, uint8_t column)
{
    asm volatile("movb %[row], %%dh\n\t"
                 "movb %[column], %%dl\n\t"
                 "movb %[function], %%ah\n\t"
                 "xorb %%bh, %%bh\n\t"
                 "int %[vector]"
                 :
                 : [row] "qm"(row), [column] "qm"(column), [vector] "i"(VIDEO_SERVICE_VECTOR),
                   [function] "i"(SET_CURSOR_POSITION)
                 : "ax", "bx", "dx", "cc");
}

uint16_t get_cursor_position()
{
    uint16_t position;
    asm volatile("movb %[function], %%ah\n\t"
                 "xorb %%bh, %%bh\n\t"
                 "int %[vector]"
                 : "=d"(position)
                 : [vector] "i"(VIDEO_SERVICE_VECTOR), [function] "i"(GET_CURSOR_POSITION)
                 : "ax", "bx", "cx", "cc");
    return position;
}

// The attribute and the bottom row go into BH and DH as the bytes they are: the attribute through
// BL, the row from memory or a constant where the caller has it there.
void scroll_window_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                      uint8_t right)
{
    asm volatile("movb %[function], %%ah\n\t"
                 "movb %%bl, %%bh\n\t"
                 "movb %[bottom], %%dh\n\t"
                 "pushw %%bp\n\t"
                 "pushw %%ds\n\t"
                 "int %[vector]\n\t"
                 "popw %%ds\n\t"
                 "popw %%bp"
                 : "+a"(lines), "+b"(attribute)
                 : "c"(uint16_t(top << 8 | left)), "d"(right), [bottom] "qmi"(bottom),
                   [vector] "i"(VIDEO_SERVICE_VECTOR), [function] "i"(SCROLL_WINDOW_UP)
                 : "memory", "cc");
}

uint16_t read_key()
{
    uint16_t key;
    asm volatile("movb %[function], %%ah\n\t"
                 "int %[vector]"
                 : "=a"(key)
                 : [vector] "i"(KEYBOARD_SERVICE_VECTOR), [function] "i"(READ_KEY)
                 : "memory", "cc");
    return key;
}

// The zero flag clear says that a key waits.
bool key_available()
{
    bool available;
    asm volatile("movb %[function], %%ah\n\t"
                 "int %[vector]"
                 : "=@ccnz"(available)
                 : [vector] "i"(KEYBOARD_SERVICE_VECTOR), [function] "i"(KEY_STATUS)
                 : "ax", "memory");
    return available;
}
