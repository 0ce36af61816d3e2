#include "dos.h"

#include <string.h>

#include "bios.h"
#include "bios_data_area.h"
#include "costs.h"
#include "machine_state.h"

namespace sim {

namespace {

constexpr uint8_t DIVIDE_ERROR_VECTOR = 0x00;
constexpr uint8_t DOS_VECTOR = 0x21;
constexpr uint8_t CTRL_C_VECTOR = 0x23;
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;
constexpr uint8_t CTRL_C = 0x03;

constexpr uint16_t CONSOLE_DEVICE_INFORMATION = 0x80D3;  // a character device: console in and out
constexpr uint16_t FILE_INFORMATION = 0x0002;            // a disk file on drive C:

constexpr handler_address DOS_ENTRY = make_handler_address(DOS_SEGMENT, 0x0100);
constexpr handler_address DOS_CTRL_C_HANDLER = make_handler_address(DOS_SEGMENT, 0x0140);
constexpr handler_address DOS_CRITICAL_ERROR_HANDLER = make_handler_address(DOS_SEGMENT, 0x0180);
constexpr handler_address DOS_DIVIDE_ERROR_HANDLER = make_handler_address(DOS_SEGMENT, 0x01C0);

bool break_checking;
bool output_redirected;

void set_vector(uint8_t number, handler_address address)
{
    write_word(number * 4u, offset_of(address));
    write_word(number * 4u + 2, segment_of(address));
}

void dos_entry() {}
void default_critical_error() { finish(outcome::fault, 0, "a critical error reached DOS's own handler"); }
void default_ctrl_c() { finish(outcome::ended, 0, "ended by DOS's own Ctrl+C handler"); }
void default_divide_error()
{
    for (char character : "Divide overflow\r\n")
        if (character) dos_direct_output(character);
    finish(outcome::ended, 0, "ended by DOS's own divide error handler");
}

void write_output(char character)
{
    machine_state& s = state();
    if (s.output_length < OUTPUT_CAPACITY) s.output[s.output_length++] = character;
    if (!output_redirected) video_teletype(character);
}

// With BREAK ON, DOS looks at the keyboard on every call: a Ctrl+C there is taken out, echoed as
// "^C", and interrupt 23h raised. If the handler returns, the call goes on.
void enter(uint8_t function, bool checks_for_ctrl_c)
{
    advance(DOS_CALL_COST);
    record(event_kind::dos_call, function, 0, 0, 0);
    if (!break_checking || !checks_for_ctrl_c) return;
    if (!keyboard_key_available()) return;
    uint16_t head = bda_word(BDA_KEYBOARD_HEAD);
    if (uint8_t(bda_word(head)) != CTRL_C) return;
    keyboard_read_key();
    for (char character : "^C\r\n")
        if (character) write_output(character);
    dispatch_interrupt(CTRL_C_VECTOR);
}

}  // namespace

void dos_install(const machine_config& config)
{
    break_checking = config.dos_break_checking;
    output_redirected = config.standard_output_redirected;
    register_code(DOS_ENTRY, dos_entry, code_owner::dos);
    register_code(DOS_CTRL_C_HANDLER, default_ctrl_c, code_owner::dos);
    register_code(DOS_CRITICAL_ERROR_HANDLER, default_critical_error, code_owner::dos);
    register_code(DOS_DIVIDE_ERROR_HANDLER, default_divide_error, code_owner::dos);
    set_vector(DIVIDE_ERROR_VECTOR, DOS_DIVIDE_ERROR_HANDLER);
    set_vector(DOS_VECTOR, DOS_ENTRY);
    set_vector(CTRL_C_VECTOR, DOS_CTRL_C_HANDLER);
    set_vector(CRITICAL_ERROR_VECTOR, DOS_CRITICAL_ERROR_HANDLER);
}

handler_address dos_get_vector(uint8_t number)
{
    enter(0x35, true);
    return read_word(number * 4u) | uint32_t(read_word(number * 4u + 2)) << 16;
}

void dos_set_vector(uint8_t number, handler_address handler)
{
    enter(0x25, true);
    set_vector(number, handler);  // at one point in time: no interrupt sees half an address
    record(event_kind::vector_set, number, 0, 0, handler);
}

void dos_direct_output(char character)
{
    enter(0x06, false);
    write_output(character);
}

uint16_t dos_ioctl_device_information(uint16_t handle)
{
    enter(0x44, true);
    if (handle == 1 && output_redirected) return FILE_INFORMATION;
    return CONSOLE_DEVICE_INFORMATION;
}

void dos_exit(uint8_t exit_code)
{
    enter(0x4C, true);
    finish(outcome::ended, exit_code, "");
}

}  // namespace sim
