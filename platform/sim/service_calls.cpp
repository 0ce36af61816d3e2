/*
 * Turns the register form of INT 10h, INT 16h and INT 21h into calls on the simulated BIOS and
 * DOS. The three services switch on the function number in AH, unpack arguments from the caller's
 * registers and write answers back into the same registers and flags. A function outside the
 * switch ends the run as a fault instead of returning a made-up answer. The two predicates
 * classify function numbers by what the switches here do, so they must change together with them.
 */
#include "service_calls.h"

#include <stdio.h>

#include "bios.h"
#include "bios_data_area.h"
#include "costs.h"
#include "dos.h"
#include "machine.h"

namespace sim {

namespace {

uint8_t high(uint32_t reg) { return uint8_t(reg >> 8); }
uint8_t low(uint32_t reg) { return uint8_t(reg); }
// The setters replace only their own bits, as a 16-bit service leaves the rest of a 32-bit
// register alone: AL = ABh turns 12345678h into 123456ABh.
void set_low(uint32_t& reg, uint8_t value) { reg = (reg & ~0xFFu) | value; }
void set_high(uint32_t& reg, uint8_t value) { reg = (reg & ~0xFF00u) | uint32_t(value) << 8; }
void set_word(uint32_t& reg, uint16_t value) { reg = (reg & ~0xFFFFu) | value; }
void set_flag(uint32_t& flags, uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }

[[noreturn]] void not_simulated(const char* service, uint8_t function)
{
    char message[80];
    snprintf(message, sizeof message, "%s function %02Xh is not simulated", service, function);
    finish(outcome::fault, 0, message);
}

constexpr uint16_t CURSOR_SHAPE = 0x0607;  // lines 6 to 7 of the character cell

constexpr uint8_t DIRECT_CONSOLE_INPUT = 0xFF;  // DL of DOS_DIRECT_CONSOLE_IO: read, not write

// Success changes only the carry flag; failure also puts the error code in AX and the largest
// possible size in BX.
void resize_memory_block(processor_registers& r)
{
    uint16_t largest = 0;
    bool resized = dos_resize_memory_block(r.es, uint16_t(r.ebx), largest);
    set_flag(r.eflags, CARRY_FLAG, !resized);
    if (resized) return;
    constexpr uint16_t INSUFFICIENT_MEMORY = 8;
    set_word(r.eax, INSUFFICIENT_MEMORY);
    set_word(r.ebx, largest);
}

}  // namespace

void video_service(processor_registers& r)
{
    advance(BIOS_CALL_COST);
    switch (high(r.eax)) {
    case 0x00:
        // Bit 7 of AL, a request to keep the screen contents on a real BIOS, is dropped: 83h sets
        // and records mode 03h.
        video_set_mode(low(r.eax) & 0x7F);
        record(event_kind::video_mode_set, low(r.eax) & 0x7F, 0, 0, 0);
        break;
    case 0x02: video_set_cursor(high(r.edx), low(r.edx)); break;
    case 0x03:
        set_word(r.edx, video_cursor());
        set_word(r.ecx, CURSOR_SHAPE);
        break;
    case 0x06: video_scroll_up(low(r.eax), high(r.ebx), high(r.ecx), low(r.ecx), high(r.edx), low(r.edx)); break;
    case 0x0F:
        set_low(r.eax, bda_byte(BDA_VIDEO_MODE));
        set_high(r.eax, uint8_t(bda_word(BDA_SCREEN_COLUMNS)));
        set_high(r.ebx, bda_byte(BDA_ACTIVE_PAGE));
        break;
    default: not_simulated("INT 10h", high(r.eax));
    }
}

bool video_function_only_reads(uint8_t function) { return function == 0x03 || function == 0x0F; }

void keyboard_service(processor_registers& r)
{
    switch (high(r.eax)) {
    case 0x00: set_word(r.eax, keyboard_read_key()); break;
    case 0x01: {
        bool available = keyboard_key_available();
        set_flag(r.eflags, ZERO_FLAG, !available);
        // The head word holds the oldest entry's offset in the BIOS data area, hence the double
        // read. The head does not move, so the key stays waiting.
        if (available) set_word(r.eax, bda_word(bda_word(BDA_KEYBOARD_HEAD)));
        break;
    }
    default: not_simulated("INT 16h", high(r.eax));
    }
}

// Function 00h is left out because it takes a key.
bool keyboard_function_only_reads(uint8_t function) { return function == 0x01; }

void dos_service(processor_registers& r)
{
    switch (high(r.eax)) {
    case DOS_DIRECT_CONSOLE_IO:
        if (low(r.edx) == DIRECT_CONSOLE_INPUT) not_simulated("INT 21h input of", DOS_DIRECT_CONSOLE_IO);
        dos_direct_output(char(low(r.edx)));
        break;
    case DOS_SET_VECTOR: dos_set_vector(low(r.eax), make_handler_address(r.ds, uint16_t(r.edx))); break;
    case DOS_GET_VECTOR: {
        handler_address vector = dos_get_vector(low(r.eax));
        r.es = segment_of(vector);
        set_word(r.ebx, offset_of(vector));
        break;
    }
    case DOS_IOCTL:
        if (low(r.eax) != DOS_IOCTL_DEVICE_INFORMATION) not_simulated("INT 21h function 44h sub", low(r.eax));
        set_word(r.edx, dos_ioctl_device_information(uint16_t(r.ebx)));
        set_flag(r.eflags, CARRY_FLAG, false);
        break;
    case DOS_RESIZE_MEMORY_BLOCK: resize_memory_block(r); break;
    // Without a break here, dos_exit must not return, or control would fall into the fault below.
    case DOS_TERMINATE: dos_exit(low(r.eax));
    default: not_simulated("INT 21h", high(r.eax));
    }
}

}  // namespace sim
