#include "library_bound.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <vector>

#include "machine_types.h"

using namespace sim;

namespace {

// The memory as the core maps it: the megabyte and the 64 KiB above it (A20 enabled).
constexpr uint32_t HIGH_MEMORY_SIZE = 0x10000;
constexpr uint32_t ADDRESS_SPACE = MEMORY_SIZE + HIGH_MEMORY_SIZE;
constexpr uint32_t FRAME_BUFFER_START = 0xA0000, FRAME_BUFFER_END = 0xB0000;
constexpr uint32_t ZERO_FLAG = 0x0040, DIRECTION_FLAG = 0x0400;
constexpr uint8_t KEYBOARD_SERVICE = 0x16, KEY_TEST = 0x01;
constexpr uint8_t OPERAND_SIZE = 0x66, REP = 0xF3, STOSB = 0xAA, STOSW = 0xAB;
// Enough of the code hook's steps to meet every block of a main loop, a fill of 16,001 steps many
// times over among them.
constexpr uint64_t LEARNING_STEPS = 2000000;

double wall_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// One bare library at a time: its hooks reach it here.
struct bare_library {
    std::vector<uint8_t> memory = std::vector<uint8_t>(ADDRESS_SPACE);
    uc_engine* engine = nullptr;
    std::vector<uint32_t> steps_at;  // by a block's linear address: its steps, learned
    std::vector<uint8_t> store_width_at;  // a REP STOS block with 16-bit addresses: its width
    uint64_t steps, stop_at, string_steps, blocks_not_counted;
    // Where the core would run the block in its exact emulator, under the code hook and the write
    // hook on text memory: none in the programs' main loops, which the benchmark says.
    uint64_t text_accesses;
    uint64_t interrupt_calls[256][256];  // by vector and AH
    // While the steps are learned: the block under way, each block's entries and code hook calls.
    uint32_t block;
    std::vector<uint32_t> entries, calls;
};
bare_library bare;  // 512 KiB of counts: not on the stack

uint64_t on_text_read(uc_engine*, uint64_t offset, unsigned size, void*)
{
    uint64_t value = 0;
    memcpy(&value, bare.memory.data() + TEXT_MEMORY_START + offset, size);
    ++bare.text_accesses;
    return value;
}
void on_text_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void*)
{
    memcpy(bare.memory.data() + TEXT_MEMORY_START + offset, &value, size);
    ++bare.text_accesses;
}
uint32_t on_in(uc_engine*, uint32_t, int, void*) { return 0xFF; }
void on_out(uc_engine*, uint32_t, int, uint32_t, void*) {}

// As the core reads an INT's registers (one call for all) and answers the key test.
void on_interrupt(uc_engine* engine, uint32_t number, void*)
{
    uint16_t cs = 0, ss = 0;
    uint32_t eip = 0, eflags = 0, esp = 0, eax = 0;
    int ids[] = {UC_X86_REG_CS, UC_X86_REG_EIP, UC_X86_REG_EFLAGS, UC_X86_REG_SS, UC_X86_REG_ESP, UC_X86_REG_EAX};
    void* values[] = {&cs, &eip, &eflags, &ss, &esp, &eax};
    uc_reg_read_batch(engine, ids, values, 6);
    ++bare.interrupt_calls[uint8_t(number)][uint8_t(eax >> 8)];
    if (number == KEYBOARD_SERVICE && uint8_t(eax >> 8) == KEY_TEST) {
        eflags |= ZERO_FLAG;
        uc_reg_write(engine, UC_X86_REG_EFLAGS, &eflags);
    }
}

// The steps of a REP STOS into the frame buffer after its block's own, stored at once as the core
// stores them; CX and DI as the processor leaves them.
uint64_t store_at_once(uc_engine* engine, uint8_t width)
{
    uint16_t es = 0;
    uint32_t ecx = 0, edi = 0, eflags = 0, eax = 0;
    int ids[] = {UC_X86_REG_ES, UC_X86_REG_ECX, UC_X86_REG_EDI, UC_X86_REG_EFLAGS, UC_X86_REG_EAX};
    void* values[] = {&es, &ecx, &edi, &eflags, &eax};
    uc_reg_read_batch(engine, ids, values, 5);
    uint16_t count = uint16_t(ecx), di = uint16_t(edi);
    if (eflags & DIRECTION_FLAG || count <= 1) return 0;
    uint32_t n = std::min<uint32_t>(count - 1u, (0x10000u - di) / width);
    uint32_t from = uint32_t(es) * 16 + di, to = from + n * width;
    if (n == 0 || from < FRAME_BUFFER_START || to > FRAME_BUFFER_END) return 0;
    uint8_t* target = bare.memory.data() + from;
    for (uint32_t byte = 0; byte < width; ++byte) target[byte] = uint8_t(eax >> (8 * byte));
    for (uint32_t done = width; done < to - from; done *= 2) memcpy(target + done, target, std::min(done, to - from - done));
    ecx = (ecx & 0xFFFF0000u) | uint16_t(count - n);
    edi = (edi & 0xFFFF0000u) | uint16_t(di + n * width);
    uc_reg_write(engine, UC_X86_REG_ECX, &ecx);
    uc_reg_write(engine, UC_X86_REG_EDI, &edi);
    return n;
}

void on_block(uc_engine* engine, uint64_t address, uint32_t, void*)
{
    if (bare.steps >= bare.stop_at) {
        uc_emu_stop(engine);
        return;
    }
    uint32_t steps = bare.steps_at[address];
    if (steps == 0) ++bare.blocks_not_counted;
    if (uint8_t width = bare.store_width_at[address]) {
        uint64_t at_once = store_at_once(engine, width);
        bare.steps += at_once;
        bare.string_steps += at_once;
    }
    bare.steps += steps;
}

void on_block_learning(uc_engine*, uint64_t address, uint32_t, void*)
{
    bare.block = uint32_t(address);
    ++bare.entries[address];
}
void on_instruction_learning(uc_engine* engine, uint64_t, uint32_t, void*)
{
    ++bare.calls[bare.block];
    if (++bare.steps >= LEARNING_STEPS) uc_emu_stop(engine);
}

// A repeated STOSB, STOSW or STOSD with 16-bit addresses at `address`: its width.
uint8_t repeated_store_width(uint32_t address)
{
    const uint8_t* code = bare.memory.data() + address;
    bool wide = false, repeated = false;
    for (; *code == OPERAND_SIZE || *code == REP; ++code) (*code == REP ? repeated : wide) = true;
    if (!repeated || (*code != STOSB && *code != STOSW)) return 0;
    return *code == STOSB ? 1 : wide ? 4 : 2;
}

uc_engine* open_bare(bool learning)
{
    uc_engine* engine = nullptr;
    uint8_t* memory = bare.memory.data();
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &engine) != UC_ERR_OK ||
        uc_mem_map_ptr(engine, 0, TEXT_MEMORY_START, UC_PROT_ALL, memory) != UC_ERR_OK ||
        uc_mmio_map(engine, TEXT_MEMORY_START, TEXT_MEMORY_END - TEXT_MEMORY_START, on_text_read, nullptr,
                    on_text_write, nullptr) != UC_ERR_OK ||
        uc_mem_map_ptr(engine, TEXT_MEMORY_END, ADDRESS_SPACE - TEXT_MEMORY_END, UC_PROT_ALL,
                       memory + TEXT_MEMORY_END) != UC_ERR_OK) {
        fprintf(stderr, "the bare library could not start\n");
        exit(1);
    }
    uc_hook hook;
    if (learning) {
        uc_hook_add(engine, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block_learning), nullptr, 1, 0);
        uc_hook_add(engine, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction_learning), nullptr, 1, 0);
    } else {
        uc_hook_add(engine, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), nullptr, 1, 0);
    }
    uc_hook_add(engine, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), nullptr, 1, 0);
    uc_hook_add(engine, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), nullptr, 1, 0, UC_X86_INS_IN);
    uc_hook_add(engine, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), nullptr, 1, 0, UC_X86_INS_OUT);
    return engine;
}

// The snapshot's memory and registers back, and the engine run from there until its hook stops it.
double run_from(uc_engine* engine, const machine_snapshot& snapshot)
{
    memcpy(bare.memory.data(), snapshot.memory.data(), MEMORY_SIZE);
    const processor_registers& r = snapshot.registers;
    uint32_t eip = r.ip;
    uint16_t segments[] = {r.cs, r.ds, r.es, r.fs, r.gs, r.ss};
    int segment_ids[] = {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_FS, UC_X86_REG_GS, UC_X86_REG_SS};
    uint32_t words[] = {r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.ebp, r.esp, r.eflags, eip};
    int word_ids[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                      UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_EIP};
    for (int i = 0; i < 6; ++i) uc_reg_write(engine, segment_ids[i], &segments[i]);
    for (int i = 0; i < 10; ++i) uc_reg_write(engine, word_ids[i], &words[i]);
    bare.steps = bare.string_steps = 0;
    double start = wall_seconds();
    uc_err error = uc_emu_start(engine, uint32_t(r.cs) * 16 + r.ip, 0, 0, 0);
    double wall = wall_seconds() - start;
    if (error != UC_ERR_OK) fprintf(stderr, "the bare library stopped: %s\n", uc_strerror(error));
    return wall;
}

// Each block's steps as the code hook counts them (a repeated string instruction's block a step
// each time it begins again), and where the REP STOS blocks are.
void learn_block_steps(const machine_snapshot& snapshot)
{
    bare.entries.assign(ADDRESS_SPACE, 0);
    bare.calls.assign(ADDRESS_SPACE, 0);
    bare.block = 0;
    bare.stop_at = ~0ull;
    uc_engine* learning = open_bare(true);
    run_from(learning, snapshot);
    uc_close(learning);
    bare.steps_at.assign(ADDRESS_SPACE, 0);
    bare.store_width_at.assign(ADDRESS_SPACE, 0);
    for (uint32_t address = 0; address < ADDRESS_SPACE; ++address) {
        if (bare.entries[address] == 0) continue;
        uint32_t steps = bare.calls[address] / bare.entries[address];
        if (steps * bare.entries[address] != bare.calls[address])
            fprintf(stderr, "the block at %05X took %u steps in %u entries: not the same each time\n", address,
                    bare.calls[address], bare.entries[address]);
        bare.steps_at[address] = steps;
        bare.store_width_at[address] = repeated_store_width(address);
        if (bare.store_width_at[address] && steps != 1)
            fprintf(stderr, "the REP STOS block at %05X took %u steps an entry, not one\n", address, steps);
    }
}

}  // namespace

library_speed library_speed_on(const machine_snapshot& snapshot, int repeats, double seconds)
{
    learn_block_steps(snapshot);
    uc_engine* engine = open_bare(false);
    // Warm: the translations made, and the steps that take about `seconds` found.
    uint64_t steps = 1000000;
    bare.blocks_not_counted = 0;
    for (;;) {
        bare.stop_at = steps;
        double wall = run_from(engine, snapshot);
        if (wall >= seconds || steps >= (1ull << 40)) break;
        steps = wall > seconds / 64 ? uint64_t(double(steps) * seconds / wall) : steps * 8;
    }
    library_speed speed = {};
    speed.repeats = repeats;
    speed.steps_a_repeat = steps;
    memset(bare.interrupt_calls, 0, sizeof bare.interrupt_calls);
    bare.blocks_not_counted = bare.text_accesses = 0;
    std::vector<double> rates;
    uint64_t all_steps = 0, all_string_steps = 0;
    double all_wall = 0;
    for (int i = 0; i < repeats; ++i) {
        bare.stop_at = steps;
        double wall = run_from(engine, snapshot);
        rates.push_back(double(bare.steps) / wall);
        all_steps += bare.steps;
        all_string_steps += bare.string_steps;
        all_wall += wall;
    }
    uc_close(engine);
    std::sort(rates.begin(), rates.end());
    speed.median = rates[rates.size() / 2];
    speed.slowest = rates.front();
    speed.fastest = rates.back();
    speed.seconds_a_repeat = all_wall / repeats;
    speed.string_share = all_steps ? double(all_string_steps) / double(all_steps) : 0;
    speed.blocks_not_counted = bare.blocks_not_counted;
    speed.text_accesses = bare.text_accesses;
    for (int vector = 0; vector < 256; ++vector)
        for (int function = 0; function < 256; ++function)
            if (uint64_t calls = bare.interrupt_calls[vector][function]) {
                char name[16];
                snprintf(name, sizeof name, "%02Xh/%02Xh", vector, function);
                speed.interrupts[name] = calls;
            }
    return speed;
}
