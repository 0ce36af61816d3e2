#include "runtime.h"

#include "pc_hardware.h"

namespace {

// The vectors saved at start and written back at the end, whoever changes them meanwhile: Ctrl+C,
// divide error, NMI, Ctrl+Break (the console's), DOS, critical error, 34h to 3Fh, and IRQ 13.
// Ctrl+C's comes first and goes back last, in reverse order: while DOS's own handler is in place,
// a Ctrl+C it notices ends the program there and then, so none of the program's handlers may be
// in place at that time.
// clang-format off
constexpr uint8_t saved_vector_numbers[] = {
    CTRL_C_VECTOR, DIVIDE_ERROR_VECTOR, NMI_VECTOR, BREAK_VECTOR, DOS_SERVICE_VECTOR, CRITICAL_ERROR_VECTOR,
    0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    COPROCESSOR_ERROR_VECTOR};
// clang-format on
constexpr uint8_t saved_vector_count = sizeof saved_vector_numbers;

constexpr uint8_t INTERRUPT_3FH = 0x3F;

constexpr uint16_t STANDARD_OUTPUT_HANDLE = 1;

constexpr uint16_t DIVISION_BY_ZERO = 200;
constexpr uint8_t CTRL_C_EXIT_CODE = 255;

handler_address saved_vectors[saved_vector_count];
uint8_t program_exit_code;
uint16_t error_number;
handler_address error_address;
procedure output_close_routine;
procedure early_end_routine;
bool ending;  // the program's end has begun: through end_program, a Ctrl+C or a run-time error

INTERRUPT_HANDLER(divide_error_handler) { run_time_error(DIVISION_BY_ZERO, interrupted_code_address()); }

// `value` in `base` (10 or 16; upper-case letters) into the report's field that ends before `end`:
// into each of its '0's, from the last back to the space before the field, as many of the last
// digits as it holds. The ':' between an address's segment and offset stays where it is.
void put_digits(char* end, uint32_t value, uint8_t base)
{
    for (char* digit = end; *--digit != ' ';) {
        if (*digit != '0') continue;
        *digit = "0123456789ABCDEF"[value % base];
        value /= base;
    }
}

// The report as it goes through DOS to standard output, the digits filled in when it is written:
// the number as the exit code's three decimal digits, the address with its segment counted from
// the program's first code segment, where its handlers live.
char error_report[] = "Runtime error 000 at 0000:0000.\r\n";
char* const report_number_end = error_report + 17;
char* const report_address_end = error_report + 30;

void write_error_report()
{
    handler_address first_code_segment = make_handler_address(segment_of(address_of(divide_error_handler)), 0);
    put_digits(report_number_end, program_exit_code, 10);
    put_digits(report_address_end, error_address - first_code_segment, 16);
    for (uint8_t i = 0; i < sizeof error_report - 1; ++i) dos_write_character(error_report[i]);
}

// The routine named in `routine`, forgotten in the same step: one exchange with memory on the real
// machine, where a load and a clearing store take 4 bytes more.
procedure take_routine(procedure& routine) { return __atomic_exchange_n(&routine, nullptr, __ATOMIC_RELAXED); }

void close_standard_files()
{
    // Standard input needs nothing at its close. Standard output's close routine is forgotten
    // before it runs: if that routine ends the program itself, the second end finds none to run.
    if (procedure close_routine = take_routine(output_close_routine)) close_routine();
}

// Every end comes here: end_program's, once the program has put back what it changed, and the ends
// that bypass that (a Ctrl+C noticed by DOS, a run-time error) with the early-end routine still
// named, which first puts back what the program still has in place (the timer's rate, its vector).
// The routine is forgotten before it runs, so an end that comes while it runs finds nothing to run
// again: each thing is put back once.
[[noreturn]] void end_run(uint8_t exit_code)
{
    ending = true;
    program_exit_code = exit_code;
    if (procedure restore_routine = take_routine(early_end_routine)) restore_routine();
    close_standard_files();
    for (uint8_t i = saved_vector_count; i-- > 0;) set_interrupt_vector(saved_vector_numbers[i], saved_vectors[i]);
    if (error_number != 0) write_error_report();
    dos_terminate(program_exit_code);
}

// DOS raises 23h when it notices Ctrl+C during one of its calls. Once an end has begun, a further
// Ctrl+C changes nothing: the handler returns and DOS goes on with its call, so that each thing is
// put back once, by the end already under way.
INTERRUPT_HANDLER(ctrl_c_handler)
{
    if (!ending) end_run(CTRL_C_EXIT_CODE);
}

}  // namespace

uint16_t output_result;

void start_program(procedure main_procedure)
{
    for (uint8_t i = 0; i < saved_vector_count; ++i)
        saved_vectors[i] = get_interrupt_vector(saved_vector_numbers[i]);
    set_interrupt_vector(CTRL_C_VECTOR, ctrl_c_handler);
    set_interrupt_vector(DIVIDE_ERROR_VECTOR, divide_error_handler);
    set_interrupt_vector(CRITICAL_ERROR_VECTOR, critical_error_handler);
    set_interrupt_vector(INTERRUPT_3FH, return_at_once_handler);  // nothing in the programs raises 3Fh

    // Opening standard output asks DOS what it is; the console later takes it over, writes to the
    // screen itself and names the routine that closing it runs, so the answer changes nothing here.
    dos_device_information(STANDARD_OUTPUT_HANDLE);

    main_procedure();
    end_program(0);
}

void end_program(uint8_t exit_code)
{
    // The program's own putting back is done: nothing is left for the early-end routine.
    early_end_routine = nullptr;
    end_run(exit_code);
}

void run_time_error(uint16_t number, handler_address address)
{
    error_number = number;
    error_address = address;
    end_run(uint8_t(number));
}

void check_output()
{
    if (output_result != 0) {
        uint16_t number = output_result;
        output_result = 0;
        run_time_error(number, make_handler_address(segment_of(address_of(divide_error_handler)),
                                                    uint16_t(uintptr_t(__builtin_return_address(0)))));
    }
}

void set_output_close_routine(procedure close_routine) { output_close_routine = close_routine; }

void set_early_end_routine(procedure restore_routine) { early_end_routine = restore_routine; }
