// The real .COM files that the DOS build made, with the addresses of the program's symbols from
// the ELF file the link wrote beside each: where its variables and handlers are in its segment.
#pragma once

#include <stdint.h>

#include <map>
#include <string>

#include "scenario.h"

namespace sim {

struct com_build {
    program com;  // the .COM, to run
    std::map<std::string, uint16_t> symbols;  // offsets in the program's segment

    // The offset of `name`; throws when the program has no such symbol.
    uint16_t symbol(const std::string& name) const;
    // Where `name` lives in the simulated PC's memory.
    uint32_t linear_address(const std::string& name) const;
};

// Reads NAME.COM and the NAME.elf beside it; throws when either cannot be read.
com_build load_com_build(const std::string& com_path);

}  // namespace sim
