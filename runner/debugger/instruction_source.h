// The C++ line that an instruction of the real .COM came from, as the debugger shows it beside
// the instruction: from the ELF file's line table, the innermost line of the program's code
// (where the compiler put a platform call's body in the program's place, as port_out's OUT inside
// the tick handler, the program's line that calls it; where the program's main procedure is in
// the run time's start, its own line), with the line's text from the sources the build embeds.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "elf_line_table.h"
#include "source_view.h"

class instruction_source {
  public:
    explicit instruction_source(const sim::line_table& lines) : lines(lines) {}

    // None outside the program's segment, or where the table gives the instruction no line
    // (the assembly's entry stubs, clang's build, which writes no table).
    std::optional<sim::source_position> line_of(uint16_t segment, uint16_t offset) const;
    // "timerdemo/tick_handler.cpp:39  port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);": the file
    // from the project's folder (its name alone without `whole_path`), the line's text without its
    // indentation; "file:line" alone where the text is not at hand.
    std::string text(const sim::source_position& line, bool whole_path) const;

  private:
    const sim::line_table& lines;
    source_view sources;
};
