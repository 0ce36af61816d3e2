// The program's main procedure, given as PROGRAM_MAIN when this file is compiled for a program,
// run by the run time. The start-up code calls program_entry once, with every variable zero.
#include "runtime.h"

void PROGRAM_MAIN();

extern "C" [[noreturn, gnu::used]] void program_entry() { start_program(PROGRAM_MAIN); }
