// The real .COM files that the DOS build made, with the addresses of the program's symbols from
// the ELF file the link wrote beside each: where its variables and handlers are in its segment.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "elf_line_table.h"
#include "scenario.h"

namespace sim {

// A symbol of the link, as the ELF file's symbol table has it: its name (as the compiler wrote
// it, mangled), its offset in the program's segment, its size in bytes (0 for the assembly's
// labels, which the table gives none) and whether it names code.
struct elf_symbol {
    std::string name;
    uint16_t offset;
    uint16_t size;
    bool code;
};

struct com_build {
    program com;  // the .COM, to run
    std::map<std::string, uint16_t> symbols;  // offsets in the program's segment
    // The functions, labels and variables of the program's image (no absolute values, no
    // section markers), in the order of the table.
    std::vector<elf_symbol> image_symbols;
    // The C++ line of each instruction, from the ELF file's line table: empty where it has none
    // (clang's build), and where it cannot be read, which `lines_unreadable` then says: the
    // program runs without its lines.
    line_table lines;
    std::string lines_unreadable;

    // The offset of `name`; throws when the program has no such symbol.
    uint16_t symbol(const std::string& name) const;
    // Where `name` lives in the simulated PC's memory.
    uint32_t linear_address(const std::string& name) const;
};

// The named symbols of the ELF file `bytes` (read from `path`, which the messages name) into
// `values`, and the image's own among them as load_com_build gives them; throws where the bytes
// are not the link's ELF file (not one, cut short, without symbols).
std::vector<elf_symbol> read_elf_symbols(const std::string& path, const std::vector<uint8_t>& bytes,
                                         std::map<std::string, uint16_t>& values);

// Reads NAME.COM and the NAME.elf beside it, which must name each of `needed`; throws, with what
// is wrong and the file's path, when either cannot be read, the .COM is larger than its segment
// holds, or the ELF file is not the link's: not one, cut short, without symbols (stripped), or
// without a symbol needed. The line table's files are named from `source_root` where they are
// under it.
com_build load_com_build(const std::string& com_path, const std::vector<std::string>& needed = {},
                         const std::string& source_root = "");

}  // namespace sim
