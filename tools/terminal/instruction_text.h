// The instruction the processor core is about to run, as the runner's instruction step shows it:
// its address, its bytes, its disassembly, and the registers.
#pragma once

#include <string>

std::string instruction_text();
