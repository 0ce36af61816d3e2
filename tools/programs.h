// The programs the runner can host, by name.
#pragma once

struct hosted_program {
    const char* name;
    void (*main_procedure)();
    const char* description;
};

extern const hosted_program hosted_programs[];
extern const int hosted_program_count;
