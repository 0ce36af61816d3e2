#include "x86_decoder.h"

#include "x86_opcode_table.h"
#include "x86_operand_text.h"

using enum x86_operand;

namespace {

constexpr size_t X86_LONGEST_INSTRUCTION = 15;  // bytes, prefixes included: longer faults

// The prefixes.
constexpr uint8_t X86_OPERAND_SIZE_PREFIX = 0x66, X86_ADDRESS_SIZE_PREFIX = 0x67;
constexpr uint8_t X86_LOCK_PREFIX = 0xf0, X86_REPNE_PREFIX = 0xf2, X86_REP_PREFIX = 0xf3;
constexpr uint8_t X86_TWO_BYTE_ESCAPE = 0x0f;
constexpr uint8_t X87_FIRST_ESCAPE = 0xd8, X87_LAST_ESCAPE = 0xdf;
constexpr uint8_t X86_XCHG_BYTE = 0x86, X86_XCHG_WORD = 0x87, X86_MOVS_WORD = 0xa5;
constexpr uint8_t X86_NEAR_CALL = 0xe8, X86_NEAR_JMP = 0xe9, X86_UD0 = 0xff;
constexpr uint8_t X86_AAM = 0xd4, X86_AAD = 0xd5, X86_AAM_AAD_DECIMAL_BASE = 10;
// The segment override prefixes, in the order of the segment registers' numbers: ES, CS, SS, DS,
// FS, GS.
constexpr uint8_t X86_SEGMENT_OVERRIDE_PREFIXES[] = {0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65};
constexpr unsigned X86_ES = 0;
// The segment register a prefix names, or -1.
int x86_segment_override(uint8_t prefix)
{
    for (unsigned segment = 0; segment < sizeof X86_SEGMENT_OVERRIDE_PREFIXES; ++segment)
        if (X86_SEGMENT_OVERRIDE_PREFIXES[segment] == prefix) return int(segment);
    return -1;
}

// The 16-bit forms of the ModR/M's r/m field with memory: base and index.
constexpr const char* X86_ADDRESS16_BASE[8] = {"bx", "bx", "bp", "bp", "si", "di", "bp", "bx"};
constexpr const char* X86_ADDRESS16_INDEX[8] = {"si", "di", "si", "di", "", "", "", ""};
constexpr unsigned X86_MOD_REGISTER = 3, X86_RM_SIB = 4, X86_RM_DIRECT16 = 6, X86_RM_DIRECT32 = 5;
constexpr unsigned X86_SIB_NO_INDEX = 4, X86_SIB_NO_BASE = 5;

// Immediates of these are written as unsigned numbers of the operand's size even where they
// were a sign-extended byte: a mask reads better in hex (`and ax, 0xfffe`).
bool x86_writes_mask(const char* mnemonic)
{
    std::string name = mnemonic;
    return name == "and" || name == "or" || name == "xor";
}

// The state of one decoding: where it is in the bytes, the prefixes seen, the ModR/M.
struct x86_decoding {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    uint16_t address = 0;
    size_t at = 0;
    bool ran_out = false;
    bool operand32 = false, address32 = false;
    uint8_t lock_or_repeat = 0;  // the last of F0h, F2h and F3h
    int segment = -1;
    bool has_modrm = false;
    bool near_call_or_jmp = false;  // E8h or E9h
    unsigned mod = 0, reg = 0, rm = 0;
    x86_memory_address memory;

    uint8_t next()
    {
        if (at >= size || at >= X86_LONGEST_INSTRUCTION) {
            ran_out = true;
            return 0;
        }
        return bytes[at++];
    }
    // A little-endian value of `count` bytes.
    uint64_t next_value(unsigned count)
    {
        uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i) value |= uint64_t(next()) << (8 * i);
        return value;
    }
    int64_t next_signed(unsigned count)
    {
        uint64_t value = next_value(count);
        uint64_t sign = uint64_t(1) << (8 * count - 1);
        return int64_t(value ^ sign) - int64_t(sign);
    }
    unsigned operand_bytes() const { return operand32 ? 4 : 2; }
    std::string segment_name() const
    {
        return segment < 0 ? "" : x86_register_name(x86_register_kind::segment, unsigned(segment));
    }

    // `registers_only`: MOV to and from CRn and DRn, which take mod as 11 whatever it says.
    void read_modrm(bool registers_only)
    {
        uint8_t modrm = next();
        has_modrm = true;
        mod = registers_only ? X86_MOD_REGISTER : modrm >> 6;
        reg = (modrm >> 3) & 7;
        rm = modrm & 7;
        if (mod == X86_MOD_REGISTER) return;
        memory.segment = segment_name();
        if (!address32) {
            if (mod == 0 && rm == X86_RM_DIRECT16) {
                memory.displacement = next_signed(2);
                return;
            }
            memory.base = X86_ADDRESS16_BASE[rm];
            memory.index = X86_ADDRESS16_INDEX[rm];
            if (mod == 1) memory.displacement = next_signed(1);
            if (mod == 2) memory.displacement = next_signed(2);
            return;
        }
        unsigned base = rm;
        if (rm == X86_RM_SIB) {
            uint8_t sib = next();
            unsigned index = (sib >> 3) & 7;
            base = sib & 7;
            if (index != X86_SIB_NO_INDEX) {
                memory.index = x86_register_name(x86_register_kind::dword, index);
                memory.scale = 1u << (sib >> 6);
            }
            if (base == X86_SIB_NO_BASE && mod == 0) {
                memory.displacement = next_signed(4);
                return;
            }
        } else if (mod == 0 && rm == X86_RM_DIRECT32) {
            memory.displacement = next_signed(4);
            return;
        }
        memory.base = x86_register_name(x86_register_kind::dword, base);
        if (mod == 1) memory.displacement = next_signed(1);
        if (mod == 2) memory.displacement = next_signed(4);
    }

    // Memory at the ModR/M, introduced by its size.
    std::string memory_operand(x86_memory_size size) const
    {
        return x86_memory_size_text(size) + x86_memory_text(memory);
    }
    // The ModR/M's r/m: a register of `kind` or memory of `size`.
    std::string register_or_memory(x86_register_kind kind, x86_memory_size size) const
    {
        return mod == X86_MOD_REGISTER ? x86_register_name(kind, rm) : memory_operand(size);
    }
    x86_register_kind operand_register() const
    {
        return operand32 ? x86_register_kind::dword : x86_register_kind::word;
    }
    x86_memory_size operand_memory() const { return operand32 ? x86_memory_size::dword : x86_memory_size::word; }
    // A string instruction's DS:SI (or its override) or ES:DI.
    std::string string_operand(bool destination, x86_memory_size size) const
    {
        x86_memory_address string_address;
        string_address.segment = destination ? x86_register_name(x86_register_kind::segment, X86_ES) : segment_name();
        string_address.base = address32 ? (destination ? "edi" : "esi") : (destination ? "di" : "si");
        return x86_memory_size_text(size) + x86_memory_text(string_address);
    }
    // A relative target, made absolute and cut to 16 bits as IP holds it; the reference keeps
    // 32 bits for a near CALL or JMP with a 32-bit displacement alone.
    std::string relative_target(int64_t displacement, bool keeps_32_bits) const
    {
        uint64_t target = uint64_t(address) + at + uint64_t(displacement);
        return x86_immediate_text(int64_t(target & (keeps_32_bits ? 0xffffffffu : 0xffffu)), false);
    }
};

// The text of one operand, reading its bytes; false where the bytes make it no instruction.
bool x86_operand_text(x86_decoding& d, x86_operand operand, const char* mnemonic, std::string& text)
{
    using kind = x86_register_kind;
    using size = x86_memory_size;
    bool is_memory = d.mod != X86_MOD_REGISTER;
    switch (operand) {
    case none: return true;
    case Eb: text = d.register_or_memory(kind::byte, size::byte); return true;
    case Ew: text = d.register_or_memory(kind::word, size::word); return true;
    case Ev: text = d.register_or_memory(d.operand_register(), d.operand_memory()); return true;
    case Ed: text = d.register_or_memory(kind::dword, size::dword); return true;
    case Esw: text = d.register_or_memory(d.operand_register(), size::word); return true;
    case Evd: text = d.register_or_memory(d.operand_register(), size::dword); return true;
    case Gb: text = x86_register_name(kind::byte, d.reg); return true;
    case Gw: text = x86_register_name(kind::word, d.reg); return true;
    case Gv: text = x86_register_name(d.operand_register(), d.reg); return true;
    case Gv_with_register:
        if (is_memory) return true;
        text = x86_register_name(d.operand_register(), d.reg);
        return true;
    case M: case Mfar: case Mfpu: text = d.memory_operand(size::none); return is_memory;
    case Mb: text = d.memory_operand(size::byte); return is_memory;
    case Mv: text = d.memory_operand(d.operand_memory()); return is_memory;
    case Mw: text = d.memory_operand(size::word); return is_memory;
    case Md: text = d.memory_operand(size::dword); return is_memory;
    case Mq: text = d.memory_operand(size::qword); return is_memory;
    case Mt: text = d.memory_operand(size::tbyte); return is_memory;
    case Mx: text = d.memory_operand(size::xword); return is_memory;
    case Mp: text = d.memory_operand(size::far_pointer); return is_memory;
    case Ma: text = d.memory_operand(d.operand32 ? size::qword : size::dword); return is_memory;
    case Rd: text = x86_register_name(kind::dword, d.rm); return true;
    case Cd: text = x86_register_name(kind::control, d.reg); return true;
    case Dd: text = x86_register_name(kind::debug, d.reg); return true;
    case Sw: text = x86_register_name(kind::segment, d.reg); return !text.empty();
    case Ib: text = x86_immediate_text(int64_t(d.next_value(1)), false); return true;
    case Iw: text = x86_immediate_text(int64_t(d.next_value(2)), false); return true;
    case Iv: text = x86_immediate_text(int64_t(d.next_value(d.operand_bytes())), false); return true;
    case Ibs: {
        int64_t value = d.next_signed(1);
        if (x86_writes_mask(mnemonic)) value &= d.operand32 ? 0xffffffff : 0xffff;
        text = x86_immediate_text(value, true);
        return true;
    }
    case Ibs8: text = x86_immediate_text(d.next_signed(1), true); return true;
    case Iws: text = x86_immediate_text(d.next_signed(2), true); return true;
    case Jb: {
        int64_t displacement = d.next_signed(1);
        text = d.relative_target(displacement, false);
        return true;
    }
    case Jv: {
        int64_t displacement = d.next_signed(d.operand_bytes());
        text = d.relative_target(displacement, d.operand32 && d.near_call_or_jmp);
        return true;
    }
    case Ap: {
        uint64_t offset = d.next_value(d.operand_bytes());
        uint64_t segment = d.next_value(2);
        text = x86_immediate_text(int64_t(segment), false) + ":" + x86_immediate_text(int64_t(offset), false);
        return true;
    }
    case Ob: case Ov: {
        x86_memory_address direct;
        direct.segment = d.segment_name();
        direct.displacement = int64_t(d.next_value(d.address32 ? 4 : 2));
        size width = operand == Ob ? size::byte : d.operand_memory();
        text = x86_memory_size_text(width) + x86_memory_text(direct);
        return true;
    }
    case AL: text = "al"; return true;
    case CL: text = "cl"; return true;
    case DX: text = "dx"; return true;
    case eAX: text = d.operand32 ? "eax" : "ax"; return true;
    case one: text = "1"; return true;
    case Zb: case Zv: return true;  // written by the caller, which knows the opcode
    case ES: case CS: case SS: case DS: case FS: case GS:
        text = x86_register_name(kind::segment, unsigned(operand) - unsigned(ES));
        return true;
    case Xb: text = d.string_operand(false, size::byte); return true;
    case Xv: text = d.string_operand(false, d.operand_memory()); return true;
    case Yb: text = d.string_operand(true, size::byte); return true;
    case Yv: text = d.string_operand(true, d.operand_memory()); return true;
    case ST0: text = "st(0)"; return true;
    case STi: text = "st(" + std::to_string(d.rm) + ")"; return true;
    }
    return false;
}

bool x86_needs_modrm(const x86_opcode& opcode)
{
    if (opcode.flags & X86_GROUP) return true;
    for (x86_operand operand : opcode.operands) {
        switch (operand) {
        case Eb: case Ew: case Ev: case Ed: case Esw: case Evd: case Gb: case Gw: case Gv: case Gv_with_register: case M: case Mb: case Mw:
        case Md: case Mq: case Mv: case Mt: case Mx: case Mfar: case Mp: case Ma: case Mfpu: case Rd: case Cd:
        case Dd: case Sw: case STi:
            return true;
        default: break;
        }
    }
    return false;
}

// "pushaw/pushal": the form for the size that applies.
std::string x86_mnemonic_form(const char* mnemonic, bool second)
{
    std::string forms = mnemonic;
    size_t slash = forms.find('/');
    if (slash == std::string::npos) return forms;
    return second ? forms.substr(slash + 1) : forms.substr(0, slash);
}

x86_instruction x86_bad_instruction() { return {1, false, "(bad)", ""}; }

// The words the instruction's last LOCK, REPNE or REP puts before its mnemonic, as the reference
// writes them: `lock`, `rep`, `repe`, `repne`; `bnd` for REPNE before a branch; and for an
// instruction whose first bytes are REPNE or REP and then LOCK or XCHG, an elided lock,
// `xacquire` or `xrelease`. REPNE and REP before anything else, and before the 0Fh map, show nothing.
std::string x86_prefix_words(uint8_t lock_or_repeat, uint8_t flags, bool two_byte, bool xchg_memory,
                             bool movsd, const uint8_t* bytes, size_t size)
{
    uint8_t first = size > 1 ? bytes[0] : 0;
    bool elided = (first == X86_REPNE_PREFIX || first == X86_REP_PREFIX) &&
                  (bytes[1] == X86_LOCK_PREFIX || bytes[1] == X86_XCHG_BYTE || bytes[1] == X86_XCHG_WORD);
    bool rep = lock_or_repeat == X86_REP_PREFIX;
    if (lock_or_repeat == X86_LOCK_PREFIX) {
        if (elided && bytes[1] == X86_LOCK_PREFIX) return first == X86_REP_PREFIX ? "xrelease lock " : "xacquire lock ";
        return "lock ";
    }
    if ((!rep && lock_or_repeat != X86_REPNE_PREFIX) || two_byte) return "";
    // The reference leaves REPNE off MOVSD, whose name it shares with an SSE2 instruction.
    if (flags & X86_STRING) return rep ? "rep " : movsd ? "" : "repne ";
    if (flags & X86_STRING_COMPARE) return rep ? "repe " : "repne ";
    if (!rep && (flags & X86_BRANCH)) return "bnd ";
    if (xchg_memory && elided) return rep ? "xrelease " : "xacquire ";
    return "";
}

}  // namespace

x86_instruction decode_x86_instruction(const uint8_t* bytes, size_t size, uint16_t address)
{
    x86_decoding d;
    d.bytes = bytes;
    d.size = size;
    d.address = address;
    // The prefixes, in any order: the last of each kind counts. Of LOCK, REPNE and REP, only the
    // last is the instruction's (the reference reads them so).
    uint8_t opcode_byte = d.next();
    uint8_t prefix_before_opcode = 0;
    for (;;) {
        if (d.ran_out) return x86_bad_instruction();
        if (opcode_byte == X86_OPERAND_SIZE_PREFIX) d.operand32 = true;
        else if (opcode_byte == X86_ADDRESS_SIZE_PREFIX) d.address32 = true;
        else if (opcode_byte == X86_LOCK_PREFIX || opcode_byte == X86_REPNE_PREFIX || opcode_byte == X86_REP_PREFIX)
            d.lock_or_repeat = opcode_byte;
        else if (int segment = x86_segment_override(opcode_byte); segment >= 0) d.segment = segment;
        else break;
        prefix_before_opcode = opcode_byte;
        opcode_byte = d.next();
    }
    const x86_opcode* opcode = &x86_one_byte_opcodes[opcode_byte];
    bool two_byte = opcode_byte == X86_TWO_BYTE_ESCAPE;
    if (two_byte) {
        opcode_byte = d.next();
        opcode = &x86_two_byte_opcodes[opcode_byte];
    }
    x86_opcode chosen = *opcode;
    d.near_call_or_jmp = !two_byte && (opcode_byte == X86_NEAR_CALL || opcode_byte == X86_NEAR_JMP);
    bool x87 = !two_byte && opcode_byte >= X87_FIRST_ESCAPE && opcode_byte <= X87_LAST_ESCAPE;
    const char* x87_whole = nullptr;  // an x87 register form written whole: "fnstsw ax"
    if (x87) {
        d.read_modrm(false);
        unsigned escape = opcode_byte - X87_FIRST_ESCAPE;
        if (d.mod != X86_MOD_REGISTER) {
            chosen = x87_memory_forms[escape][d.reg];
        } else {
            const x87_register_row& row = x87_register_forms[escape][d.reg];
            chosen = row.each;
            if (!chosen.mnemonic && row.singles) x87_whole = row.singles[d.rm];
        }
        if (!chosen.mnemonic && !x87_whole) return x86_bad_instruction();
    } else if (x86_needs_modrm(chosen)) {
        d.read_modrm(chosen.operands[0] == Rd || chosen.operands[1] == Rd);
    }
    if (chosen.flags & X86_GROUP) {
        const x86_opcode& member = x86_opcode_groups[chosen.group][d.reg];
        if (!member.mnemonic) return x86_bad_instruction();
        x86_opcode resolved = member;
        if (member.operands[0] == none)
            for (int i = 0; i < 3; ++i) resolved.operands[i] = chosen.operands[i];
        resolved.flags = uint8_t(member.flags | (chosen.flags & ~X86_GROUP));
        chosen = resolved;
    }
    if (!chosen.mnemonic && !x87_whole) return x86_bad_instruction();
    if (d.ran_out) return x86_bad_instruction();
    // UD0 has no ModR/M, as the 386's successors first defined it; the reference takes it only
    // without prefixes.
    if (two_byte && opcode_byte == X86_UD0 && d.at > 2) return x86_bad_instruction();

    x86_instruction result{0, true, "", ""};
    if (x87_whole) {
        std::string whole = x87_whole;
        size_t space = whole.find(' ');
        result.mnemonic = whole.substr(0, space);
        if (space != std::string::npos) result.operands = whole.substr(space + 1);
    } else {
        // JECXZ is named, as the reference names it, where 67h comes right before the opcode.
        bool second_form = chosen.flags & X86_ADDRESS_SIZED ? prefix_before_opcode == X86_ADDRESS_SIZE_PREFIX
                                                            : d.operand32;
        result.mnemonic = x86_mnemonic_form(chosen.mnemonic, second_form);
        for (x86_operand operand : chosen.operands) {
            if (operand == none) break;
            std::string text;
            if (operand == Zb || operand == Zv)
                text = x86_register_name(operand == Zb ? x86_register_kind::byte : d.operand_register(),
                                         opcode_byte & 7);
            else if (!x86_operand_text(d, operand, chosen.mnemonic, text))
                return x86_bad_instruction();
            if (text.empty()) continue;
            if (!result.operands.empty()) result.operands += ", ";
            result.operands += text;
        }
        // AAM and AAD in base 10, the only base their mnemonics name, show no operand.
        if (!two_byte && (opcode_byte == X86_AAM || opcode_byte == X86_AAD) && !d.ran_out &&
            bytes[d.at - 1] == X86_AAM_AAD_DECIMAL_BASE)
            result.operands.clear();
    }
    if (d.ran_out) return x86_bad_instruction();

    // LOCK only before an instruction that reads, changes and writes memory.
    bool memory_operand = d.has_modrm && d.mod != X86_MOD_REGISTER;
    if (d.lock_or_repeat == X86_LOCK_PREFIX && !((chosen.flags & X86_LOCKABLE) && memory_operand))
        return x86_bad_instruction();
    bool xchg = !two_byte && (opcode_byte == X86_XCHG_BYTE || opcode_byte == X86_XCHG_WORD);
    bool movsd = !two_byte && opcode_byte == X86_MOVS_WORD && d.operand32;
    std::string prefix = x86_prefix_words(d.lock_or_repeat, chosen.flags, two_byte, xchg && memory_operand, movsd,
                                          bytes, size);
    result.mnemonic = prefix + result.mnemonic;
    result.length = uint8_t(d.at);
    return result;
}
