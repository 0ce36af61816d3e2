// The line table of the ELF file beside a .COM (read_elf_line_table): any bytes are refused with
// a message or read into a table whose every answer is a line of one of its files, never read
// past their end.
#include <stdlib.h>

#include <stdexcept>

#include "elf_line_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    try {
        sim::line_table table = sim::read_elf_line_table("fuzz.elf", bytes, "/work/project");
        // The offsets of a .COM's segment: every answer names a file, and a line from 1.
        for (uint32_t offset = 0; offset < 0x10000; offset += 97) {
            std::optional<sim::source_position> line = table.at(offset);
            std::vector<sim::source_position> lines = table.lines_at(offset);
            if (bool(line) != !lines.empty() || (line && line->line == 0)) abort();
            for (const sim::source_position& held : lines)
                if (held.line == 0) abort();
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
