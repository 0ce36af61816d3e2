// The programs the runner can host, by name.
#pragma once

#include "program_variables.h"

struct hosted_program {
    const char* name;
    void (*main_procedure)();
    const char* description;
    program_watch watch;  // what the hardware panel shows of the program's own state
};

extern const hosted_program hosted_programs[];
extern const int hosted_program_count;
