// The operations of platform.h on the simulated PC. Each is a point between two instructions of
// the program: it costs its clocks and lets due interrupts in.
#include "platform.h"

#include "bios.h"
#include "bios_data_area.h"
#include "costs.h"
#include "dos.h"
#include "host_faults.h"
#include "machine.h"
#include "machine_state.h"

using namespace sim;

platform_call_site_scope::platform_call_site_scope(const char* file, unsigned line)
    : outermost(!current_call_site().known())
{
    if (outermost) current_call_site() = make_source_site(file, line);
}

platform_call_site_scope::~platform_call_site_scope()
{
    if (outermost) current_call_site() = {};
}

handler_address address_of(interrupt_entry handler) { return program_code_address(handler); }

handler_address get_interrupt_vector(uint8_t number) { return dos_get_vector(number); }

void set_interrupt_vector(uint8_t number, const handler_address& handler) { dos_set_vector(number, handler); }

void set_interrupt_vector(uint8_t number, interrupt_entry handler)
{
    dos_set_vector(number, program_code_address(handler));
}

void call_previous_handler(const handler_address& handler PLATFORM_CALL_SITE_PARAMETERS)
{
    advance(REGISTER_OPERATION_COST);
    // The previous handler's events (its EOI, the BIOS tick) are this call's.
    platform_call_site_scope site(call_file, call_line);
    record(event_kind::previous_handler_call, 0, 0, 0, handler);
    bool flag = interrupt_flag();  // PUSHF
    call_code(handler);
    set_interrupt_flag(flag);  // the previous handler's IRET pops the flags again
    record(event_kind::previous_handler_return, 0, 0, 0, handler);
}

// Free, as a division in the program's own code is: the operands are the host's. The failing
// instruction is the call, whose return address stands for it as the host's divisions do.
int32_t processor_divide(int32_t dividend, int32_t divisor)
{
    if (divisor == 0 || (dividend == INT32_MIN && divisor == -1))
        raise_divide_error(uint16_t(reinterpret_cast<uintptr_t>(__builtin_return_address(0))));
    return dividend / divisor;
}

handler_address interrupted_code_address() { return interrupted_address(); }

bool interrupts_enabled()
{
    advance(REGISTER_OPERATION_COST);
    return interrupt_flag();
}

// Belongs to the program's run time; the simulated DOS raises no critical errors, so it never runs.
// On the real machine it returns AL = 3: the call fails.
void critical_error_handler() {}

// As on the real machine: an IRET alone.
void return_at_once_handler() {}

uint8_t port_in(uint16_t port PLATFORM_CALL_SITE_PARAMETERS)
{
    advance(PORT_ACCESS_COST);
    platform_call_site_scope site(call_file, call_line);
    return io_read(port);
}

void port_out(uint16_t port, uint8_t value PLATFORM_CALL_SITE_PARAMETERS)
{
    advance(PORT_ACCESS_COST);
    platform_call_site_scope site(call_file, call_line);
    io_write(port, value);
}

uint8_t far_read_byte(uint16_t segment, uint16_t offset)
{
    advance(FAR_MEMORY_ACCESS_COST);
    return read_byte(linear(segment, offset));
}

uint16_t far_read_word(uint16_t segment, uint16_t offset)
{
    advance(FAR_MEMORY_ACCESS_COST);
    return read_word(linear(segment, offset));
}

const char* far_write_characters(uint16_t segment, uint16_t offset, const char* characters, uint8_t count,
                                 uint8_t attribute PLATFORM_CALL_SITE_PARAMETERS)
{
    platform_call_site_scope site(call_file, call_line);
    for (uint8_t i = 0; i < count; ++i, offset = uint16_t(offset + 2)) {
        advance(FAR_MEMORY_ACCESS_COST);
        uint32_t address = linear(segment, offset);
        write_word(address, uint16_t(attribute << 8 | uint8_t(characters[i])));
        if (address >= TEXT_MEMORY_START && address < TEXT_MEMORY_END)
            record(event_kind::text_write, uint8_t(characters[i]), attribute, 0, address);
    }
    return characters + count;
}

void far_fill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count)
{
    // Stores go upward within the segment, as REP STOS does, wrapping at 64 KiB. A string store
    // can be interrupted between any two of its steps: the fill is made in pieces that end where
    // the next interrupt can fall due, so it comes after the same store as on the real machine.
    uint8_t* base = memory() + linear(segment, 0);
    fill_progress& progress = state().fill;
    progress = {progress.number + 1, segment, offset, value, count, 0};
    uint32_t remaining = count;
    while (remaining > 0) {
        uint32_t piece = remaining;
        clocks room = time_to_next_event() / FILL_COST_PER_4_BYTES * 4;
        if (room < piece) piece = room < 4 ? 4 : uint32_t(room);
        if (piece > remaining) piece = remaining;  // the last few bytes of a count not a multiple of 4
        if (offset + piece > 0x10000) piece = 0x10000 - offset;
        __builtin_memset(base + offset, value, piece);
        progress.stored = uint16_t(progress.stored + piece);
        offset = uint16_t(offset + piece);
        remaining -= piece;
        advance(FILL_COST_PER_4_BYTES * ((piece + 3) / 4));
    }
}

void set_video_mode(uint8_t mode)
{
    advance(BIOS_CALL_COST);
    video_set_mode(mode);
    record(event_kind::video_mode_set, mode, 0, 0, 0);
}

uint8_t get_video_mode()
{
    advance(BIOS_CALL_COST);
    return bda_byte(BDA_VIDEO_MODE);
}

void set_cursor_position(uint8_t row, uint8_t column)
{
    advance(BIOS_CALL_COST);
    video_set_cursor(row, column);
}

uint16_t get_cursor_position()
{
    advance(BIOS_CALL_COST);
    return video_cursor();
}

void scroll_window_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                      uint8_t right)
{
    advance(BIOS_CALL_COST);
    video_scroll_up(lines, attribute, top, left, bottom, right);
}

uint16_t read_key() { return keyboard_read_key(); }

bool key_available() { return keyboard_key_available(); }

void dos_write_character(char character) { dos_direct_output(character); }

uint16_t dos_device_information(uint16_t handle) { return dos_ioctl_device_information(handle); }

void dos_terminate(uint8_t exit_code) { dos_exit(exit_code); }
