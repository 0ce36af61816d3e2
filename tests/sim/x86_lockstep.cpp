#include "x86_lockstep.h"

#include <stdio.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <stdexcept>

#include "x86_flags.h"

namespace x86_lockstep {

using namespace sim::x86;

namespace {

constexpr uint32_t MEMORY_SIZE = 1u << 20;
// Above the megabyte, for the library's translation to read ahead into from code near its end
// (the FFFF:0000 of a far jump); no case's access goes there.
constexpr uint32_t HIGH_MEMORY_SIZE = 1u << 16;
constexpr uint64_t NEVER_REACHED = uint64_t(1) << 40;
constexpr uint32_t DEFINED_EFLAGS = 0x3F7FD7;  // the bits either processor may hold

constexpr int GENERAL_IDS[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
constexpr int SEGMENT_IDS[6] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                                UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};

uint32_t size_mask(uint32_t size) { return size >= 4 ? 0xFFFFFFFFu : (1u << (size * 8)) - 1; }

// Our interpreter's ports and observer, recording as the library's hooks do.
struct recorder final : io_ports, memory_observer {
    std::vector<access>* accesses = nullptr;
    uint32_t in(uint16_t port, unsigned size) override
    {
        accesses->push_back({'i', port, size, PORT_VALUE & size_mask(size)});
        return PORT_VALUE & size_mask(size);
    }
    void out(uint16_t port, unsigned size, uint32_t value) override
    {
        accesses->push_back({'o', port, size, value & size_mask(size)});
    }
    void before_write(uint32_t linear, unsigned size, uint32_t value) override
    {
        accesses->push_back({'w', linear, size, value & size_mask(size)});
    }
    void before_read(uint32_t, unsigned) override {}
};

// The library's hooks, with the outcome they fill (the lockstep's).
void on_library_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* data)
{
    auto* l = static_cast<lockstep*>(data);
    l->filling_->accesses.push_back(
        {'w', uint32_t(address), uint32_t(size), uint32_t(value) & size_mask(size)});
}

uint32_t on_library_in(uc_engine*, uint32_t port, int size, void* data)
{
    auto* l = static_cast<lockstep*>(data);
    l->filling_->accesses.push_back({'i', port, uint32_t(size), PORT_VALUE & size_mask(size)});
    return PORT_VALUE & size_mask(size);
}

void on_library_out(uc_engine*, uint32_t port, int size, uint32_t value, void* data)
{
    auto* l = static_cast<lockstep*>(data);
    l->filling_->accesses.push_back({'o', port, uint32_t(size), value & size_mask(size)});
}

void on_library_interrupt(uc_engine* engine, uint32_t number, void* data)
{
    static_cast<lockstep*>(data)->filling_->interrupt = int(number);
    uc_emu_stop(engine);
}

// Before each instruction, and each iteration of a repeated one: the second is not run. (The
// library's own count of one instruction ends a divide error's run before its interrupt.)
void on_library_instruction(uc_engine* engine, uint64_t, uint32_t, void* data)
{
    if (++static_cast<lockstep*>(data)->instructions_begun_ > 1) uc_emu_stop(engine);
}

std::string hex(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%X", value);
    return text;
}

std::string describe_access(const access& a)
{
    return std::string(1, a.kind) + " " + hex(a.where) + "/" + std::to_string(a.size) + "=" + hex(a.value);
}

}  // namespace

registers initial_registers(uint32_t eflags)
{
    registers r{};
    r.segment[ES] = EXTRA_SEGMENT;
    r.segment[CS] = CODE_SEGMENT;
    r.segment[SS] = STACK_SEGMENT;
    r.segment[DS] = DATA_SEGMENT;
    r.segment[FS] = F_SEGMENT;
    r.segment[GS] = G_SEGMENT;
    r.general[ESP] = STACK_TOP;
    r.eip = CODE_OFFSET;
    r.eflags = eflags | flags::FIXED_ONE;
    return r;
}

lockstep::lockstep() : ours_memory_(MEMORY_SIZE), library_memory_(MEMORY_SIZE), high_memory_(HIGH_MEMORY_SIZE)
{
    uc_engine* engine = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &engine) != UC_ERR_OK ||
        uc_mem_map_ptr(engine, 0, MEMORY_SIZE, UC_PROT_ALL, library_memory_.data()) != UC_ERR_OK ||
        uc_mem_map_ptr(engine, MEMORY_SIZE, HIGH_MEMORY_SIZE, UC_PROT_ALL, high_memory_.data()) != UC_ERR_OK)
        throw std::runtime_error("the library's processor did not open");
    engine_ = engine;
    uc_hook hook;
    uc_hook_add(engine, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_library_write), this, 1, 0);
    uc_hook_add(engine, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_library_in), this, 1, 0,
                UC_X86_INS_IN);
    uc_hook_add(engine, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_library_out), this, 1, 0,
                UC_X86_INS_OUT);
    uc_hook_add(engine, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_library_interrupt), this, 1, 0);
    uc_hook_add(engine, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_library_instruction), this, 1, 0);
    uc_context_alloc(engine, &clean_context_);
    uc_context_save(engine, clean_context_);
}

lockstep::~lockstep()
{
    uc_context_free(clean_context_);
    uc_close(engine_);
}

void lockstep::load(const machine_case& c)
{
    auto place = [&](uint32_t at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            uint32_t where = (at + uint32_t(i)) & (MEMORY_SIZE - 1);
            ours_memory_[where] = library_memory_[where] = bytes[i];
            touched_.push_back(where);
        }
    };
    uint32_t code_at = linear(c.in.segment[CS], c.in.eip);
    if (code_at != code_at_ || c.code != code_) {
        for (size_t i = 0; i < code_.size(); ++i)
            ours_memory_[(code_at_ + i) & (MEMORY_SIZE - 1)] =
                library_memory_[(code_at_ + i) & (MEMORY_SIZE - 1)] = 0;
        uc_ctl_remove_cache(engine_, code_at_, uint64_t(code_at_) + code_.size() + 16);
        code_ = c.code;
        code_at_ = code_at;
        for (size_t i = 0; i < code_.size(); ++i)
            ours_memory_[(code_at + i) & (MEMORY_SIZE - 1)] =
                library_memory_[(code_at + i) & (MEMORY_SIZE - 1)] = code_[i];
        uc_ctl_remove_cache(engine_, code_at, uint64_t(code_at) + code_.size() + 16);
    }
    for (const bytes_at& d : c.data) place(d.linear, d.bytes);
}

void lockstep::restore()
{
    for (const outcome* o : {&ours, &library})
        for (const access& a : o->accesses)
            if (a.kind == 'w')
                for (uint32_t i = 0; i < a.size; ++i) touched_.push_back((a.where + i) & (MEMORY_SIZE - 1));
    bool code_written = false;
    for (uint32_t where : touched_) {
        ours_memory_[where] = library_memory_[where] = 0;
        code_written |= where - code_at_ < code_.size() + 16;
    }
    touched_.clear();
    if (code_written) {
        // A case wrote over its own code (or a translation's reach past it): put it back, translate again.
        for (size_t i = 0; i < code_.size(); ++i)
            ours_memory_[(code_at_ + i) & (MEMORY_SIZE - 1)] =
                library_memory_[(code_at_ + i) & (MEMORY_SIZE - 1)] = code_[i];
        uc_ctl_remove_cache(engine_, code_at_, uint64_t(code_at_) + code_.size() + 16);
    }
}

outcome lockstep::run_ours(const machine_case& c)
{
    outcome o;
    recorder ports;
    ports.accesses = &o.accesses;
    interpreter cpu(ours_memory_.data(), ports);
    cpu.observer = &ports;
    cpu.every_access = true;
    cpu.state = c.in;
    result = cpu.step();
    o.out = cpu.state;
    o.undefined_flags = cpu.undefined_flags;
    if (result == step_result::interrupt_instruction) o.interrupt = cpu.interrupt_number;
    if (result == step_result::divide_error) o.interrupt = 0;
    o.halted = result == step_result::halted;
    return o;
}

bool lockstep::last_iteration_pending(const machine_case& c)
{
    bool repeated = false, address32 = false;
    for (uint8_t byte : c.code) {
        if (byte == 0xF2 || byte == 0xF3) repeated = true;
        else if (byte == 0x67) address32 = true;
        else if (byte != 0x26 && byte != 0x2E && byte != 0x36 && byte != 0x3E && byte != 0x64 && byte != 0x65 &&
                 byte != 0x66 && byte != 0xF0)
            break;
    }
    uint64_t ip = 0, ecx = 0;
    uc_reg_read(engine_, UC_X86_REG_EIP, &ip);
    uc_reg_read(engine_, UC_X86_REG_ECX, &ecx);
    bool at_start = ip == c.in.eip || ip == c.in.eip + (uint64_t(c.in.segment[CS]) << 4);
    return repeated && at_start && (address32 ? uint32_t(ecx) : uint16_t(ecx)) == 0 &&
           (address32 ? uint32_t(c.in.general[ECX]) : uint16_t(c.in.general[ECX])) != 0;
}

outcome lockstep::run_library(const machine_case& c)
{
    outcome o;
    filling_ = &o;
    instructions_begun_ = 0;

    for (int i = 0; i < 6; ++i) {
        uint64_t value = c.in.segment[i];
        uc_reg_write(engine_, SEGMENT_IDS[i], &value);
    }
    for (int i = 0; i < 8; ++i) {
        uint64_t value = c.in.general[i];
        uc_reg_write(engine_, GENERAL_IDS[i], &value);
    }
    uint64_t eflags = c.in.eflags, eip = c.in.eip;
    uc_reg_write(engine_, UC_X86_REG_EFLAGS, &eflags);
    uc_reg_write(engine_, UC_X86_REG_EIP, &eip);
    // No end address: the library would stop at one reached (its 0 included).
    uc_err error = uc_emu_start(engine_, linear(c.in.segment[CS], c.in.eip), NEVER_REACHED, 0, 0);
    if (error == UC_ERR_OK && o.interrupt < 0 && last_iteration_pending(c)) {
        // The library ends a REP whose last iteration left the count at 0 a step later, on the
        // count of 0; the processor (and ours) as that iteration ends: that step taken too.
        instructions_begun_ = 0;
        error = uc_emu_start(engine_, linear(c.in.segment[CS], c.in.eip), NEVER_REACHED, 0, 0);
    }
    filling_ = nullptr;
    if (error == UC_ERR_INSN_INVALID)
        o.interrupt = 6;
    else if (error != UC_ERR_OK)
        o.interrupt = 1000 + int(error);
    // HLT ends the library's run with IP after it, before a second instruction begins.
    o.halted = error == UC_ERR_OK && o.interrupt < 0 && instructions_begun_ == 1;
    // An exception stopped in its hook stays in the library's processor as the one under way, and
    // the next would be a double fault: the state from before any run taken back (the registers
    // are read first).
    bool reset = o.interrupt >= 0;

    for (int i = 0; i < 6; ++i) {
        uint64_t value = 0;
        uc_reg_read(engine_, SEGMENT_IDS[i], &value);
        o.out.segment[i] = uint16_t(value);
    }
    for (int i = 0; i < 8; ++i) {
        uint64_t value = 0;
        uc_reg_read(engine_, GENERAL_IDS[i], &value);
        o.out.general[i] = uint32_t(value);
    }
    uc_reg_read(engine_, UC_X86_REG_EFLAGS, &eflags);
    // The library's EIP after a run stopped at an instruction's start holds CS's base added in
    // (no case's IP passes FFFFh, and each case's CS base is 10000h or more or IP is plain).
    uc_reg_read(engine_, UC_X86_REG_EIP, &eip);
    if (eip > 0xFFFF) eip -= uint64_t(o.out.segment[CS]) << 4;
    o.out.eflags = uint32_t(eflags);
    o.out.eip = uint32_t(eip);
    if (reset) uc_context_restore(engine_, clean_context_);
    return o;
}

std::string lockstep::compare(const machine_case& c)
{
    // Each processor on its own copy of the same memory; only what either wrote can differ after.
    load(c);
    ours = run_ours(c);
    library = run_library(c);

    std::string differences;
    auto differ = [&](const std::string& what, uint32_t a, uint32_t b) {
        if (a != b) differences += what + " ours " + hex(a) + " library " + hex(b) + "; ";
    };
    if (result == step_result::not_run) differences += "not run by ours; ";
    for (int i = 0; i < 8; ++i)
        differ("general[" + std::to_string(i) + "]", ours.out.general[i], library.out.general[i]);
    for (int i = 0; i < 6; ++i)
        differ("segment[" + std::to_string(i) + "]", ours.out.segment[i], library.out.segment[i]);
    differ("eip", ours.out.eip, library.out.eip);
    uint32_t compared = DEFINED_EFLAGS & ~ours.undefined_flags & ~c.unreliable_flags;
    differ("eflags", ours.out.eflags & compared, library.out.eflags & compared);
    differ("interrupt", uint32_t(ours.interrupt), uint32_t(library.interrupt));
    differ("halted", ours.halted, library.halted);
    // The library's INS first writes 0 where the port's value will go (its check that the
    // destination is writable, which the processor makes without a write): not a write of the
    // instruction's.
    auto& l = library.accesses;
    for (size_t i = 0; i + 2 < l.size(); ++i)
        if (l[i].kind == 'w' && l[i].value == 0 && l[i + 1].kind == 'i' && l[i + 2].kind == 'w' &&
            l[i + 2].where == l[i].where)
            l.erase(l.begin() + long(i));
    // The writes of one instruction in the order of their addresses (the library's PUSHA stores
    // its eight registers lowest first, the processor pushes AX first), the port accesses after
    // them in their own order.
    for (outcome* o : {&ours, &library})
        std::stable_sort(o->accesses.begin(), o->accesses.end(), [](const access& a, const access& b) {
            bool a_write = a.kind == 'w', b_write = b.kind == 'w';
            if (a_write != b_write) return a_write;
            return a_write && a.where < b.where;
        });
    if (ours.accesses != library.accesses) {
        differences += "accesses ours [";
        for (const access& a : ours.accesses) differences += describe_access(a) + " ";
        differences += "] library [";
        for (const access& a : library.accesses) differences += describe_access(a) + " ";
        differences += "]; ";
    }
    for (const outcome* o : {&ours, &library})
        for (const access& a : o->accesses)
            if (a.kind == 'w')
                for (uint32_t i = 0; i < a.size; ++i) {
                    uint32_t where = (a.where + i) & (MEMORY_SIZE - 1);
                    differ("memory at " + hex(where), ours_memory_[where], library_memory_[where]);
                }
    restore();
    return differences;
}

std::string describe(const machine_case& c)
{
    std::string text = "code";
    for (uint8_t byte : c.code) text += " " + hex(byte);
    static const char* const names[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    for (int i = 0; i < 8; ++i)
        if (c.in.general[i]) text += std::string(" ") + names[i] + "=" + hex(c.in.general[i]);
    text += " eflags=" + hex(c.in.eflags);
    for (const bytes_at& d : c.data) {
        text += " [" + hex(d.linear) + "]=";
        for (uint8_t byte : d.bytes) text += hex(byte) + " ";
    }
    return text;
}

}  // namespace x86_lockstep
