// Our own x86 interpreter's speed: millions of simple instructions a second, stepped one at a
// time as a processor core steps it, on a loop of register and memory moves, ALU operations and
// a conditional jump, and on a REP STOSB fill (an iteration a step). The goal: well over 50
// million simple instructions a second natively.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <vector>

#include "x86_interpreter.h"

namespace {

using namespace sim::x86;

struct no_ports final : io_ports {
    uint32_t in(uint16_t, unsigned) override { return 0; }
    void out(uint16_t, unsigned, uint32_t) override {}
};

double steps_per_second(const std::vector<uint8_t>& code, uint64_t steps)
{
    std::vector<uint8_t> memory(1u << 20);
    memcpy(&memory[0x10100], code.data(), code.size());
    no_ports ports;
    interpreter cpu(memory.data(), ports);
    cpu.state.segment[CS] = cpu.state.segment[DS] = cpu.state.segment[ES] = cpu.state.segment[SS] = 0x1000;
    cpu.state.eip = 0x100;
    cpu.state.general[ESP] = 0xFFFE;
    cpu.state.eflags = 2;
    auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < steps; ++i)
        if (cpu.step() == step_result::not_run) return 0;
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return double(steps) / elapsed.count();
}

}  // namespace

int main()
{
    const uint64_t steps = 200'000'000;
    // l: add ax, bx; mov [si+2000h], ax; inc si; and si, 0FFFh; mov dx, [si+2000h]; dec cx; jnz l; jmp l
    const std::vector<uint8_t> loop = {0x01, 0xD8, 0x89, 0x84, 0x00, 0x20, 0x46, 0x81, 0xE6, 0xFF, 0x0F,
                                       0x8B, 0x94, 0x00, 0x20, 0x49, 0x75, 0xEE, 0xEB, 0xEC};
    // l: mov cx, 8000h; mov di, 4000h; rep stosb; jmp l
    const std::vector<uint8_t> fill = {0xB9, 0x00, 0x80, 0xBF, 0x00, 0x40, 0xF3, 0xAA, 0xEB, 0xF6};
    printf("register, memory and ALU loop: %.1f million instructions a second\n", steps_per_second(loop, steps) / 1e6);
    printf("REP STOSB, an iteration a step: %.1f million steps a second\n", steps_per_second(fill, steps) / 1e6);
    printf("goal: well over 50 million simple instructions a second\n");
    return 0;
}
