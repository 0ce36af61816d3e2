// A name for the program's code or data at an address ("timer_tick_handler", "tick_count+2"), or
// "" where none holds it: what the real program's symbols give the trace, the debugger's views and
// its disassembly. Empty for the host build, whose code has no such symbols.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

using address_namer = std::function<std::string(uint16_t segment, uint16_t offset)>;
