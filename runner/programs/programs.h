// The programs the runner can host, by name.
#pragma once

#include "program_variables.h"

struct hosted_program {
    const char* name;
    void (*main_procedure)();
    const char* description;
    const char* com_file;  // the real program that the DOS build makes of it, in build/dos
    program_watch watch;   // what the hardware panel shows of the program's own state
};

extern const hosted_program hosted_programs[];
extern const int hosted_program_count;
