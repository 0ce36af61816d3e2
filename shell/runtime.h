// The run time: what happens before the program's first step and after its last.
//
// At start the run time saves the interrupt vectors that it and the console take over, installs
// its own handlers for the divide error (00h), Ctrl+C (23h), critical errors (24h) and 3Fh, and
// opens standard input and output. end_program puts all of that back and ends through DOS.
#pragma once

#include <stdint.h>

#include "platform.h"

using procedure = void (*)();

// Runs the program's main procedure between the run time's start and end. The machine's start-up
// code calls this once, with every variable of the program already zero.
[[noreturn]] void start_program(procedure main_procedure);

// Closes standard input and output (the output's close routine runs once more), writes the saved
// vectors back, writes the run-time error report if an error ended the program, and ends through
// DOS with the exit code.
[[noreturn]] void end_program(uint8_t exit_code);

// Ends the program with run-time error `number`, reported at `address`. The early-end routine runs
// first, as for a Ctrl+C noticed by DOS.
[[noreturn]] void run_time_error(uint16_t number, handler_address address);

// The check after every written line: a nonzero result of the text output since the last check
// ends the program as a run-time error with that number.
void check_output();

// Who writes standard output may record a failure here for the next check.
extern uint16_t output_result;

// The routine that standard output runs when it is closed; the console takes it over.
void set_output_close_routine(procedure close_routine);

// What the program has changed beyond the saved vectors (timer rate, vector 08h or 09h, video
// mode), to be put back when an end bypasses the program's own putting back: a Ctrl+C noticed by
// DOS, a run-time error. The program names a routine for what is still in place at each step; the
// routine runs at most once, and end_program forgets it, so that nothing is put back twice.
void set_early_end_routine(procedure restore_routine);
