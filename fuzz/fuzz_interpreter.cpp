// Our own x86 interpreter stepped over any bytes, in this process: the input's first bytes are
// the registers, the rest the code at CS:IP (and the memory after it). Every step ends in one of
// its results; an instruction it does not run changes nothing and names itself; no read or write
// falls outside the megabyte, whatever the addresses.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "x86_interpreter.h"

namespace {

using namespace sim::x86;

constexpr uint32_t MEGABYTE = 1u << 20;
constexpr int STEPS = 2000;

struct answering_ports final : io_ports {
    uint32_t in(uint16_t port, unsigned size) override
    {
        uint32_t value = port * 0x9E3779B1u;  // some bytes that differ from port to port
        return size == 4 ? value : value & ((1u << (8 * size)) - 1);
    }
    void out(uint16_t, unsigned, uint32_t) override {}
};

// The registers from the input: a real-mode state with IP within its segment.
registers registers_from(const uint8_t* data, size_t size)
{
    registers r{};
    uint8_t raw[sizeof r.general + sizeof r.segment + 4] = {};
    memcpy(raw, data, std::min(size, sizeof raw));
    memcpy(r.general, raw, sizeof r.general);
    memcpy(r.segment, raw + sizeof r.general, sizeof r.segment);
    r.eip = uint16_t(raw[sizeof r.general + sizeof r.segment] | raw[sizeof r.general + sizeof r.segment + 1] << 8);
    r.eflags = 0x0002u | ((raw[sizeof raw - 2] | raw[sizeof raw - 1] << 8) & 0x0FD5u);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t REGISTER_BYTES = sizeof(registers::general) + sizeof(registers::segment) + 4;
    static std::vector<uint8_t> memory(MEGABYTE);
    memset(memory.data(), 0, memory.size());
    static answering_ports ports;
    interpreter cpu(memory.data(), ports);
    cpu.state = registers_from(data, size);
    if (size > REGISTER_BYTES) {
        uint32_t code = (uint32_t(cpu.state.segment[CS]) << 4) + cpu.state.eip;
        for (size_t i = REGISTER_BYTES; i < size; ++i) memory[(code + i - REGISTER_BYTES) % MEGABYTE] = data[i];
    }
    for (int step = 0; step < STEPS; ++step) {
        registers before = cpu.state;
        step_result result = cpu.step();
        switch (result) {
        case step_result::executed:
        case step_result::repeat_pending:
        case step_result::halted: break;
        case step_result::interrupt_instruction: cpu.enter_interrupt(cpu.interrupt_number); break;
        case step_result::divide_error: cpu.enter_interrupt(0); break;
        case step_result::not_run:
            if (memcmp(&before, &cpu.state, sizeof before) != 0) abort();
            if (cpu.fault.cs != before.segment[CS] || cpu.fault.ip != uint16_t(before.eip)) abort();
            return 0;
        default: abort();
        }
        if (cpu.state.eip > 0xFFFF) abort();  // real mode: IP within its segment
    }
    return 0;
}
