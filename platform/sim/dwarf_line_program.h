// One unit of a .debug_line section: its header (DWARF 2 to 5: the opcodes' parameters, the
// directory and file tables) and its line-number program, run as the DWARF state machine runs it,
// its rows given to a line_table. Throws dwarf_error where the unit is cut short or malformed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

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
    // The inlined calls' (dwarf_inlined_calls.h).
    const uint8_t* info = nullptr;
    size_t info_size = 0;
    const uint8_t* abbrev = nullptr;
    size_t abbrev_size = 0;
    const uint8_t* rnglists = nullptr;
    size_t rnglists_size = 0;
    const uint8_t* ranges = nullptr;
    size_t ranges_size = 0;
};

// Reads the unit at `section`'s position, which it steps past; its files' paths relative to
// `project_root` where they are under it. Returns the table's number of each of the unit's files,
// by the unit's own numbers (UINT32_MAX where a number names none).
std::vector<uint32_t> read_line_unit(dwarf_cursor& section, const dwarf_sections& sections,
                                     const std::string& project_root, line_table& table);

}  // namespace sim
