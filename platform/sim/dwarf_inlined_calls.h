// Where the compiler put a function's body in its caller's place (an inlined call, as
// port_out inside the tick handler): the debugging information's inlined subroutines
// (.debug_info, with .debug_abbrev, and their address ranges in .debug_rnglists or .debug_ranges),
// each with the offsets it covers and the file and line of its call. The line table gives an
// instruction's innermost line (port_out's own); these give the lines that called it.
// Throws dwarf_error where the information is cut short or malformed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <vector>

#include "dwarf_line_program.h"
#include "elf_line_table.h"

namespace sim {

// Reads every unit of .debug_info; a call's file is a number in the file table of the line unit
// that its compilation unit names (by its offset in .debug_line, as `unit_files` has them).
void read_inlined_calls(const dwarf_sections& sections,
                        const std::map<uint64_t, std::vector<uint32_t>>& unit_files, line_table& table);

}  // namespace sim
