// The real program's symbols, by name and by address: its functions, the entry stubs of its
// handlers and its variables, as the link left them in the ELF file beside the .COM. Names are
// shown as the source writes them: without the namespace a file keeps to itself, the parameter
// list or the compiler's clone suffixes.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "com_build.h"

struct program_symbol {
    std::string name;  // as the source has it: tick_count, timer_tick_handler_body
    uint16_t offset;   // in the program's segment
    uint16_t size;     // bytes; a label's reaches the next symbol
    bool code;
};

class program_symbols {
  public:
    program_symbols() = default;
    explicit program_symbols(const std::vector<sim::elf_symbol>& symbols);

    // The symbol of that name, as shown or as the link spells it.
    std::optional<program_symbol> find(const std::string& name) const;
    // The symbol that holds the program's offset, or none.
    const program_symbol* holding(uint16_t offset) const;
    // "tick_count", "timer_tick_handler_body+12", or "" where no symbol holds the address (or it
    // is not in the program's segment).
    std::string name_at(uint16_t segment, uint16_t offset) const;
    bool empty() const { return by_offset.empty(); }
    const std::vector<program_symbol>& all() const { return by_offset; }

  private:
    std::vector<program_symbol> by_offset;
    std::vector<std::string> link_names;  // beside by_offset
};

// The name a C++ compiler's mangled name stands for, shortened as above.
std::string source_name(const std::string& link_name);
