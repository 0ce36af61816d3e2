// One unit of a .debug_line section: its header (DWARF 2 to 5: the opcodes' parameters, the
// directory and file tables) and its line-number program, run as the DWARF state machine runs it,
// its rows given to a line_table. Throws dwarf_error where the unit is cut short or malformed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "dwarf_cursor.h"
#include "elf_line_table.h"

namespace sim {

// The sections a unit reads: its own and those that DWARF 5's string forms point into (either
// may be missing: null, 0 bytes).
struct dwarf_sections {
    const uint8_t* line = nullptr;
    size_t line_size = 0;
    const uint8_t* line_str = nullptr;
    size_t line_str_size = 0;
    const uint8_t* str = nullptr;
    size_t str_size = 0;
};

// Reads the unit at `section`'s position, which it steps past; its files' paths relative to
// `project_root` where they are under it.
void read_line_unit(dwarf_cursor& section, const dwarf_sections& sections, const std::string& project_root,
                    line_table& table);

}  // namespace sim
