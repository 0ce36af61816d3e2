// One instruction run from the same registers and memory on our interpreter and on the library's
// processor (Debian's unicorn), and the two outcomes compared: the registers, the flags that the
// instruction defines, every memory write and every port access. The tables of cases build on it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "x86_interpreter.h"

struct uc_struct;   // the library's engine
struct uc_context;  // and a saved state of it

namespace x86_lockstep {

using sim::x86::registers;

// Where a case's code and data stand: CS:IP, and the data segments far enough apart that no case
// reaches from one into another.
constexpr uint16_t CODE_SEGMENT = 0x1000, CODE_OFFSET = 0x0100;
constexpr uint16_t DATA_SEGMENT = 0x2000, EXTRA_SEGMENT = 0x3000, STACK_SEGMENT = 0x4000, F_SEGMENT = 0x5000,
                   G_SEGMENT = 0x6000;
constexpr uint32_t STACK_TOP = 0x8000;
// What every IN reads: its low bytes by the access's size.
constexpr uint32_t PORT_VALUE = 0x89ABCDEF;

inline uint32_t linear(uint16_t segment, uint32_t offset)
{
    return ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
}

// The registers a case starts from: the segments above, SP at STACK_TOP, the rest 0 but for `eflags`.
registers initial_registers(uint32_t eflags = 0x2);

struct bytes_at {
    uint32_t linear;
    std::vector<uint8_t> bytes;
};

struct machine_case {
    registers in = initial_registers();
    std::vector<uint8_t> code;   // at CS:IP
    std::vector<bytes_at> data;  // any other memory the instruction reads
    // Flags not compared although defined: where the library's own are wrong (library_faults.md).
    uint32_t unreliable_flags = 0;
};

// An access an instruction made, as either processor reports it.
struct access {
    char kind;  // 'w' memory write, 'i' IN, 'o' OUT
    uint32_t where, size, value;
    bool operator==(const access&) const = default;
};

struct outcome {
    registers out;
    std::vector<access> accesses;
    uint32_t undefined_flags = 0;
    int interrupt = -1;  // the vector of an INT or of the divide error, else -1
    bool halted = false;
};

class lockstep {
public:
    lockstep();
    ~lockstep();
    lockstep(const lockstep&) = delete;
    lockstep& operator=(const lockstep&) = delete;

    // Runs the case once on each processor. Empty when they agree, otherwise what differs.
    std::string compare(const machine_case& c);

    // The last comparison's outcomes and our interpreter's step result.
    outcome ours, library;
    sim::x86::step_result result = sim::x86::step_result::executed;

private:
    void load(const machine_case& c);
    void restore();
    outcome run_ours(const machine_case& c);
    outcome run_library(const machine_case& c);
    bool last_iteration_pending(const machine_case& c);

    std::vector<uint8_t> ours_memory_, library_memory_, high_memory_;
    std::vector<uint32_t> touched_;  // linear addresses to clear again after a case
    // The code in place: a case with the same bytes at the same address keeps the library's
    // translation of them.
    std::vector<uint8_t> code_;
    uint32_t code_at_ = 0;
    uc_struct* engine_ = nullptr;
    uc_context* clean_context_ = nullptr;

public:
    // For the library's hooks: the outcome of the run under way, and its instructions begun.
    outcome* filling_ = nullptr;
    unsigned instructions_begun_ = 0;
};

// A case's name for a failure's message: its code bytes and its registers in.
std::string describe(const machine_case& c);

}  // namespace x86_lockstep
