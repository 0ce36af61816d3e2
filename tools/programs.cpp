/*
 * Lists the programs by name, entry procedure and description, with their count taken from the
 * table's own size.
 */
#include "programs.h"

#include "keydemo.h"
#include "timerdemo.h"

const hosted_program hosted_programs[] = {
    {"timerdemo", timerdemo_main, "the PIT at 100 Hz with a handler of its own on interrupt 08h"},
    {"keydemo", keydemo_main, "a keyboard filter on interrupt 09h; mode 13h colour fills"},
};
const int hosted_program_count = sizeof hosted_programs / sizeof hosted_programs[0];
