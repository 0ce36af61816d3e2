#include "dos.h"

#include <string.h>

#include "bios.h"
#include "bios_data_area.h"
#include "costs.h"
#include "machine.h"
#include "machine_state.h"
#include "pc_hardware.h"
#include "x86_opcodes.h"

namespace sim {

namespace {

constexpr uint8_t CTRL_C = 0x03;
constexpr uint16_t CTRL_C_KEY = 0x2E03;  // scan code of C, character 3

// The program segment prefix, the 256 bytes in front of the program: an INT 20h at its start, and
// the vectors 22h, 23h and 24h as they were when DOS started the program, which DOS writes back
// into the vector table at every end of the program.
constexpr uint16_t PSP_SEGMENT = PROGRAM_SEGMENT;
constexpr uint16_t PSP_INT_20H = 0x0000;
constexpr uint16_t PSP_SAVED_VECTORS = 0x000A;  // 22h, 23h, 24h: a doubleword each
constexpr uint8_t PSP_VECTOR_COUNT = 3;
constexpr uint16_t INT_20H_INSTRUCTION = PROGRAM_TERMINATE_VECTOR << 8 | INT_OPCODE;  // a word: opcode first

constexpr uint16_t CONSOLE_DEVICE_INFORMATION = 0x80D3;  // a character device: console in and out
constexpr uint16_t FILE_INFORMATION = 0x0002;            // a disk file on drive C:

constexpr handler_address DOS_ENTRY = make_handler_address(DOS_SEGMENT, 0x0100);
constexpr handler_address DOS_CTRL_C_HANDLER = make_handler_address(DOS_SEGMENT, 0x0140);
constexpr handler_address DOS_CRITICAL_ERROR_HANDLER = make_handler_address(DOS_SEGMENT, 0x0180);
constexpr handler_address DOS_DIVIDE_ERROR_HANDLER = make_handler_address(DOS_SEGMENT, 0x01C0);
// Where the program's parent goes on after the program: what DOS puts in vector 22h.
constexpr handler_address PARENT_RETURN_ADDRESS = make_handler_address(DOS_SEGMENT, 0x0200);

bool break_checking;
bool output_redirected;
uint32_t calls_made;
uint32_t ctrl_c_before_call;

// An address as the vector table and the program segment prefix hold it: offset, then segment.
handler_address read_address(uint32_t at) { return read_word(at) | uint32_t(read_word(at + 2)) << 16; }
void write_address(uint32_t at, handler_address address)
{
    write_word(at, offset_of(address));
    write_word(at + 2, segment_of(address));
}

handler_address get_vector(uint8_t number) { return read_address(number * 4u); }
void set_vector(uint8_t number, handler_address address) { write_address(number * 4u, address); }

// Where the prefix keeps vector 22h, 23h or 24h (i = 0, 1, 2).
uint32_t prefix_vector_entry(uint8_t i) { return linear(PSP_SEGMENT, uint16_t(PSP_SAVED_VECTORS + 4 * i)); }

void build_program_segment_prefix()
{
    write_word(linear(PSP_SEGMENT, PSP_INT_20H), INT_20H_INSTRUCTION);
    for (uint8_t i = 0; i < PSP_VECTOR_COUNT; ++i)
        write_address(prefix_vector_entry(i), get_vector(uint8_t(TERMINATE_ADDRESS_VECTOR + i)));
}

// Every end of a program goes through here: the vector table is kept as the program left it,
// then DOS writes back 22h, 23h and 24h from the program segment prefix, whatever the program did
// with them, and returns to the parent.
[[noreturn]] void end_program_through_dos(uint8_t exit_code, const char* message)
{
    keep_program_vectors();
    for (uint8_t i = 0; i < PSP_VECTOR_COUNT; ++i)
        set_vector(uint8_t(TERMINATE_ADDRESS_VECTOR + i), read_address(prefix_vector_entry(i)));
    finish(outcome::ended, exit_code, message);
}

void dos_entry() {}
void default_critical_error() { finish(outcome::fault, 0, "a critical error reached DOS's own handler"); }
void default_ctrl_c() { end_program_through_dos(0, "ended by DOS's own Ctrl+C handler"); }
void default_divide_error()
{
    for (char character : "Divide overflow\r\n")
        if (character) dos_direct_output(character);
    end_program_through_dos(0, "ended by DOS's own divide error handler");
}

void write_output(char character)
{
    machine_state& s = state();
    if (s.output_length < OUTPUT_CAPACITY) s.output[s.output_length++] = character;
    if (!output_redirected) video_teletype(character);
}

// With BREAK ON, DOS looks at the keyboard on every call: a Ctrl+C there is taken out, echoed as
// "^C", and interrupt 23h raised. If the handler returns, the call goes on.
void enter(uint8_t function, bool checks_for_ctrl_c, uint8_t al = 0)
{
    advance(DOS_CALL_COST);
    record(event_kind::dos_call, function, al, 0, 0);
    // The test's Ctrl+C, as the BIOS stores it had it been typed just before this call.
    if (++calls_made == ctrl_c_before_call) keyboard_store_key(CTRL_C_KEY);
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
    calls_made = 0;
    ctrl_c_before_call = config.ctrl_c_before_dos_call;
    register_code(DOS_ENTRY, dos_entry, code_owner::dos);
    register_code(DOS_CTRL_C_HANDLER, default_ctrl_c, code_owner::dos);
    register_code(DOS_CRITICAL_ERROR_HANDLER, default_critical_error, code_owner::dos);
    register_code(DOS_DIVIDE_ERROR_HANDLER, default_divide_error, code_owner::dos);
    set_vector(DIVIDE_ERROR_VECTOR, DOS_DIVIDE_ERROR_HANDLER);
    set_vector(DOS_SERVICE_VECTOR, DOS_ENTRY);
    set_vector(TERMINATE_ADDRESS_VECTOR, PARENT_RETURN_ADDRESS);
    set_vector(CTRL_C_VECTOR, DOS_CTRL_C_HANDLER);
    set_vector(CRITICAL_ERROR_VECTOR, DOS_CRITICAL_ERROR_HANDLER);
    build_program_segment_prefix();
}

handler_address dos_get_vector(uint8_t number)
{
    enter(DOS_GET_VECTOR, true, number);
    return get_vector(number);
}

void dos_set_vector(uint8_t number, handler_address handler)
{
    enter(DOS_SET_VECTOR, true, number);
    // The event first, the vector after it: a runner that stops at the event shows the table as
    // it was, and the change with the event's own line.
    record(event_kind::vector_set, number, 0, 0, handler);
    set_vector(number, handler);  // at one point in time: no interrupt sees half an address
}

void dos_direct_output(char character)
{
    enter(DOS_DIRECT_CONSOLE_IO, false);
    write_output(character);
}

uint16_t dos_ioctl_device_information(uint16_t handle)
{
    enter(DOS_IOCTL, true);
    if (handle == 1 && output_redirected) return FILE_INFORMATION;
    return CONSOLE_DEVICE_INFORMATION;
}

// The program's block is the one DOS gave it at its prefix, all memory up to the top: it can
// shrink to anything and grow back to that.
bool dos_resize_memory_block(uint16_t segment, uint16_t paragraphs, uint16_t& largest)
{
    enter(DOS_RESIZE_MEMORY_BLOCK, true);
    largest = uint16_t(DOS_MEMORY_TOP_SEGMENT - PSP_SEGMENT);
    return segment == PSP_SEGMENT && paragraphs <= largest;
}

void dos_exit(uint8_t exit_code)
{
    enter(DOS_TERMINATE, true);
    end_program_through_dos(exit_code, "");
}

}  // namespace sim
