// The ELF file beside a .COM (load_com_build): any bytes are refused with a message or read into
// symbols, never read past their end.
#include <stdlib.h>

#include <stdexcept>

#include "com_build.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    std::map<std::string, uint16_t> values;
    try {
        std::vector<sim::elf_symbol> symbols = sim::read_elf_symbols("fuzz.elf", bytes, values);
        if (values.empty()) abort();  // a table without symbols is refused
        for (const sim::elf_symbol& symbol : symbols)
            if (!values.count(symbol.name)) abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
