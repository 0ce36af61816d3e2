// What a translated block of the program's code may do, from a first look at its bytes: how many
// instructions it has and whether the block emulator can count them all at once, which segment
// registers its instructions reach memory through, whether it begins with a repeated string
// store, and where its port accesses are. The hooks (processor_hooks.cpp) decide from this where
// the block runs.
#include <unicorn/unicorn.h>

#include "machine.h"
#include "processor_core.h"
#include "x86_opcodes.h"

namespace sim::core {

string_instruction repeated_string_instruction(uint32_t address)
{
    bool repeat = false, wide = false;
    for (int i = 0; i < 4; ++i, ++address) {
        uint8_t byte = byte_at(address);
        if (byte == 0xF2 || byte == 0xF3) {
            repeat = true;
        } else if (byte == 0x66) {
            wide = true;
        } else if (byte != 0x67 && byte != 0x26 && byte != 0x2E && byte != 0x36 && byte != 0x3E &&
                   byte != 0x64 && byte != 0x65) {
            bool string = (byte >= 0xA4 && byte <= 0xA7) || (byte >= 0xAA && byte <= 0xAF) ||
                          (byte >= 0x6C && byte <= 0x6F);
            if (!repeat || !string) return {byte, 0};
            return {byte, uint8_t(byte & 1 ? (wide ? 4 : 2) : 1)};
        }
    }
    return {0, 0};
}

namespace {

// The length of the instruction at `address` in 16-bit code (0 for one the core does not know),
// and what the block emulator needs to know of it.
struct decoded_instruction {
    uint8_t length;
    uint8_t opcode;    // after the prefixes; 0Fh for a two-byte opcode
    bool repeat;       // F2h or F3h
    bool wide_operand; // 66h
    bool wide_address; // 67h
    uint8_t override_segment;  // the segment register a prefix names (its bit, below), or 0
    uint8_t loaded_segment;    // the segment register other than CS it loads (its bit), or 0
    uint8_t data_segments;     // those through which its operands may reach memory (bits)
    bool uses_stack;           // it pushes or pops
};

// The segment registers in the processor's own numbering, as bits of a set.
enum segment_register : uint8_t { ES, CS, SS, DS, FS, GS };
constexpr uint8_t segment_bit(segment_register r) { return uint8_t(1u << r); }

uint8_t override_segment_of(uint8_t prefix)
{
    switch (prefix) {
    case 0x26: return segment_bit(ES);
    case 0x2E: return segment_bit(CS);
    case 0x36: return segment_bit(SS);
    case 0x3E: return segment_bit(DS);
    case 0x64: return segment_bit(FS);
    case 0x65: return segment_bit(GS);
    default: return 0;
    }
}

// MOV Sreg, POP ES/SS/DS, LES and LDS; POP FS/GS, LSS, LFS and LGS after 0Fh: the segment
// register loaded, as a bit, or 0.
uint8_t loaded_segment_register(uint8_t opcode, uint8_t second, uint8_t modrm)
{
    switch (opcode) {
    case MOV_SREG_OPCODE: {
        uint8_t reg = modrm >> 3 & 7;
        return reg == CS || reg > GS ? 0 : segment_bit(segment_register(reg));
    }
    case 0x07: return segment_bit(ES);
    case POP_SS_OPCODE: return segment_bit(SS);
    case 0x1F: return segment_bit(DS);
    case 0xC4: return segment_bit(ES);
    case 0xC5: return segment_bit(DS);
    case 0x0F:
        switch (second) {
        case 0xA1:
        case 0xB4: return segment_bit(FS);
        case 0xA9:
        case 0xB5: return segment_bit(GS);
        case 0xB2: return segment_bit(SS);
        default: return 0;
        }
    default: return 0;
    }
}

// PUSH and POP of registers, flags and immediates, CALL, RET, INT, IRET, ENTER and LEAVE: the
// instructions that reach memory through SS:SP.
bool is_stack_instruction(uint8_t opcode, uint8_t second, uint8_t modrm)
{
    if (opcode == 0x0F) return second == 0xA0 || second == 0xA1 || second == 0xA8 || second == 0xA9;
    if (opcode == 0xFF) {
        uint8_t reg = modrm >> 3 & 7;
        return reg == 2 || reg == 3 || reg == 6;
    }
    return (opcode >= 0x50 && opcode <= 0x61) || opcode == 0x06 || opcode == 0x07 || opcode == 0x0E ||
           opcode == 0x16 || opcode == 0x17 || opcode == 0x1E || opcode == 0x1F || opcode == 0x68 ||
           opcode == 0x6A || opcode == 0x8F || opcode == 0x9A || opcode == 0x9C || opcode == 0x9D ||
           opcode == 0xC2 || opcode == 0xC3 || (opcode >= 0xC8 && opcode <= 0xCF) || opcode == 0xE8;
}

uint8_t modrm_length(uint32_t at, bool wide_address)
{
    uint8_t modrm = byte_at(at);
    uint8_t mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return 1;
    if (!wide_address) return uint8_t(1 + (mod == 1 ? 1 : mod == 2 ? 2 : rm == 6 ? 2 : 0));
    uint8_t length = 1;
    if (rm == 4) {
        ++length;
        if (mod == 0 && (byte_at(at + 1) & 7) == 5) length += 4;
    }
    if (mod == 1) length += 1;
    if (mod == 2 || (mod == 0 && rm == 5)) length += 4;
    return length;
}

bool is_string(uint8_t opcode)
{
    return (opcode >= 0xA4 && opcode <= 0xA7) || (opcode >= 0xAA && opcode <= 0xAF);
}

decoded_instruction decode(uint32_t address)
{
    decoded_instruction d = {};
    uint32_t at = address;
    for (int prefixes = 0;; ++at, ++prefixes) {
        uint8_t byte = byte_at(at);
        if (prefixes == 14) return {};
        if (byte == 0xF2 || byte == 0xF3) d.repeat = true;
        else if (byte == 0x66) d.wide_operand = true;
        else if (byte == 0x67) d.wide_address = true;
        else if (uint8_t segment = override_segment_of(byte))
            d.override_segment = segment;
        else if (byte != 0xF0)
            break;
    }
    uint8_t op = byte_at(at++);
    d.opcode = op;
    uint8_t second = op == 0x0F ? byte_at(at) : 0;
    uint8_t after_opcode = byte_at(op == 0x0F ? at + 1 : at);  // the ModRM byte, where there is one
    uint32_t immediate = d.wide_operand ? 4 : 2, offset = d.wide_address ? 4 : 2;
    uint32_t rest = 0;  // after the opcode, beyond a ModRM
    bool modrm = false;
    if (op == 0x0F) {
        uint8_t second = byte_at(at++);
        if (second >= 0x80 && second <= 0x8F) rest = immediate;
        else if ((second >= 0x90 && second <= 0x9F) || (second >= 0x40 && second <= 0x4F) || second <= 0x03 ||
                 (second >= 0x20 && second <= 0x23) || second == 0xA3 || second == 0xA5 || second == 0xAB ||
                 second == 0xAD || second == 0xAF || (second >= 0xB0 && second <= 0xB7) || second == 0xBB || (second >= 0xBC && second <= 0xBF) || second == 0xC0 ||
                 second == 0xC1)
            modrm = true;
        else if (second == 0xA4 || second == 0xAC || second == 0xBA) modrm = true, rest = 1;
        else if (!(second == 0xA0 || second == 0xA1 || second == 0xA2 || second == 0xA8 || second == 0xA9 ||
                   second == 0x31 || (second >= 0xC8 && second <= 0xCF)))
            return {};
    } else if (op < 0x40) {
        uint8_t low = op & 7;
        if (low < 4) modrm = true;
        else if (low == 4) rest = 1;
        else if (low == 5) rest = immediate;
    } else if (op < 0x62 || (op >= 0x6C && op <= 0x6F) || (op >= 0x90 && op <= 0x99) ||
               (op >= 0x9B && op <= 0x9F) || (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF) ||
               op == 0xC3 || op == 0xC9 || op == 0xCB || op == 0xCC || op == 0xCE || op == 0xCF || op == 0xD6 ||
               op == 0xD7 || op >= 0xEC) {
        if (op == 0xF6 || op == 0xF7) {
            modrm = true;
            if ((byte_at(at) >> 3 & 7) < 2) rest = op == 0xF6 ? 1 : immediate;
        } else if (op == 0xFE || op == 0xFF) {
            modrm = true;
        }
    } else if (op == 0x62 || op == 0x63 || (op >= 0x84 && op <= 0x8F) || op == 0xC4 || op == 0xC5 ||
               (op >= 0xD0 && op <= 0xD3) || (op >= 0xD8 && op <= 0xDF)) {
        modrm = true;
    } else if (op == 0x69 || op == 0x81 || op == 0xC7) {
        modrm = true, rest = immediate;
    } else if (op == 0x6B || op == 0x80 || op == 0x82 || op == 0x83 || op == 0xC0 || op == 0xC1 || op == 0xC6) {
        modrm = true, rest = 1;
    } else if (op == 0x68 || op == 0xA9 || (op >= 0xB8 && op <= 0xBF) || op == 0xE8 || op == 0xE9) {
        rest = immediate;
    } else if (op == 0x6A || (op >= 0x70 && op <= 0x7F) || op == 0xA8 || (op >= 0xB0 && op <= 0xB7) ||
               op == 0xCD || op == 0xD4 || op == 0xD5 || (op >= 0xE0 && op <= 0xE7) || op == 0xEB) {
        rest = 1;
    } else if (op >= 0xA0 && op <= 0xA3) {
        rest = offset;
    } else if (op == 0x9A || op == 0xEA) {
        rest = immediate + 2;
    } else if (op == 0xC2 || op == 0xCA) {
        rest = 2;
    } else if (op == 0xC8) {
        rest = 3;
    } else {
        return {};
    }
    uint32_t length = at - address + (modrm ? modrm_length(at, d.wide_address) : 0) + rest;
    d.length = uint8_t(length);
    uint8_t data = d.override_segment ? d.override_segment : segment_bit(DS);
    if (modrm && after_opcode >> 6 != 3 && op != LEA_OPCODE) d.data_segments |= data | segment_bit(SS);
    if ((op >= 0xA0 && op <= 0xA3) || op == 0xD7) d.data_segments |= data;
    if (is_string(op) || (op >= 0x6C && op <= 0x6F)) d.data_segments |= data | segment_bit(ES);
    d.uses_stack = is_stack_instruction(op, second, after_opcode);
    d.loaded_segment = loaded_segment_register(op, second, after_opcode);
    return d;
}

bool is_port_access(uint8_t opcode) { return (opcode >= 0xE4 && opcode <= 0xE7) || (opcode >= 0xEC && opcode <= 0xEF); }

}  // namespace

std::vector<block_info> blocks;
std::vector<int32_t> block_at;  // by linear address

const block_info& block_for(uint32_t start, uint32_t size)
{
    int32_t& index = block_at[start];
    if (index >= 0 && blocks[size_t(index)].size == size) return blocks[size_t(index)];
    block_info b = {start, size, 0, true, false, 0, 0, 0, false, false, {}, 0, {}, {}};
    uint8_t loaded = 0;
    uint32_t at = start;
    while (at < start + size) {
        decoded_instruction d = start + size <= MEMORY_SIZE ? decode(at) : decoded_instruction{};
        uint16_t i = uint16_t(b.offsets.size());
        bool counted_in_steps = d.length != 0 && !(d.opcode >= 0x6C && d.opcode <= 0x6F) &&
                                !(i > 0 && traps[at] != trap_kind::none) && !(i > 0 && d.repeat && is_string(d.opcode));
        if (!counted_in_steps && b.runs_whole) {
            b.runs_whole = false;
            b.exact_steps = uint16_t(i + 1);
        }
        if (d.length == 0) break;
        if (i == 0 && d.repeat && !d.wide_address && (d.opcode == STOSB_OPCODE || d.opcode == STOSW_OPCODE))
            b.store_width = uint8_t(d.opcode == STOSB_OPCODE ? 1 : d.wide_operand ? 4 : 2);
        if (is_port_access(d.opcode)) b.port_accesses.push_back(i);
        uint8_t used = uint8_t(d.data_segments | (d.uses_stack ? segment_bit(SS) : 0));
        b.segments |= used;
        if ((used & loaded) || (d.wide_address && d.data_segments)) b.reaches_anywhere = true;
        loaded |= d.loaded_segment;
        b.offsets.push_back(uint16_t(at - start));
        at += d.length;
    }
    b.instructions = uint16_t(b.offsets.size());
    b.first = repeated_string_instruction(start);
    uc_tb translated = {};
    if (at != start + size || uc_ctl_request_cache(block_engine, start, &translated) != UC_ERR_OK ||
        translated.icount != b.instructions) {
        b.runs_whole = false;
        if (b.exact_steps == 0) b.exact_steps = 1;
    }
    if (!b.runs_whole) b.store_width = 0;
    b.loads_segment = loaded != 0;
    b.plain = b.runs_whole && !b.reaches_anywhere && b.store_width == 0 && b.first.width == 0;
    b.last_instruction = b.offsets.empty() ? start : start + b.offsets.back();
    index = int32_t(blocks.size());
    blocks.push_back(std::move(b));
    return blocks.back();
}

// Text memory as the block emulator sees it: no write hook watches it there, since any such hook
// sends every load and store of every block down the library's slow path. A block that may reach
// text memory runs in the exact emulator instead, whose hook places each write at its
// instruction; the block emulator maps text memory as device memory whose writes it refuses.
// Whether a block may reach it follows from the segment registers its instructions use, as they
// are where it begins: each reaches 64 KiB from its base. They are read once a run and again after
// a block that loads one; CS, which jumps and interrupts change inside a run, counts as reaching
// text memory.
bool text_reaching_segments_known;
uint8_t text_reaching_segments;

uint8_t segments_reaching_text()
{
    if (text_reaching_segments_known) return text_reaching_segments;
    uint16_t es = 0, ss = 0, ds = 0, fs = 0, gs = 0;
    read_batch({UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS},
               {&es, &ss, &ds, &fs, &gs});
    auto reaches_text = [](uint16_t segment) {
        uint32_t base = uint32_t(segment) << 4;
        return base < TEXT_MEMORY_END && base + 0xFFFF >= TEXT_MEMORY_START;
    };
    text_reaching_segments = segment_bit(CS);
    if (reaches_text(es)) text_reaching_segments |= segment_bit(ES);
    if (reaches_text(ss)) text_reaching_segments |= segment_bit(SS);
    if (reaches_text(ds)) text_reaching_segments |= segment_bit(DS);
    if (reaches_text(fs)) text_reaching_segments |= segment_bit(FS);
    if (reaches_text(gs)) text_reaching_segments |= segment_bit(GS);
    text_reaching_segments_known = true;
    return text_reaching_segments;
}

bool may_reach_text(const block_info& b)
{
    return b.reaches_anywhere || (b.segments & segments_reaching_text());
}

}  // namespace sim::core
