// Our decoder of 16-bit real-mode code against Debian's capstone, the reference disassembler: the
// same length and text for every instruction of the real .COM files, walked from each symbol as
// the debugger's listing walks them, for a table of byte sequences on the edges, and for random
// bytes. Where the two differ by design, the difference is one of the few named below, and each is
// checked to be just that difference.
#include <gtest/gtest.h>
#include <capstone/capstone.h>

#include <dirent.h>
#include <stdio.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "com_build.h"
#include "program_symbols.h"
#include "x86_decoder.h"

namespace {

// The reference, in its Intel syntax for 16-bit code, with its details (the instruction's groups).
class reference_disassembler {
  public:
    reference_disassembler()
    {
        if (cs_open(CS_ARCH_X86, CS_MODE_16, &handle) != CS_ERR_OK) return;
        cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
        instruction = cs_malloc(handle);
    }
    ~reference_disassembler()
    {
        if (instruction) cs_free(instruction, 1);
        if (handle) cs_close(&handle);
    }
    struct result {
        bool valid;
        unsigned length;
        std::string text;  // "mov al, byte ptr [0x1234]"
        bool simd_group;   // in one of the reference's groups of vector and other later extensions
    };
    result decode(const uint8_t* bytes, size_t size, uint16_t address) const
    {
        uint64_t at = address;
        if (!instruction || !cs_disasm_iter(handle, &bytes, &size, &at, instruction)) return {false, 1, "(bad)", false};
        result decoded{true, instruction->size, text_of(instruction->mnemonic, instruction->op_str), false};
        for (int i = 0; i < instruction->detail->groups_count; ++i)
            decoded.simd_group |= LATER_GROUPS.count(instruction->detail->groups[i]) > 0;
        return decoded;
    }
    static std::string text_of(const std::string& mnemonic, const std::string& operands)
    {
        return operands.empty() ? mnemonic : mnemonic + " " + operands;
    }

  private:
    csh handle = 0;
    cs_insn* instruction = nullptr;  // the reference's, filled by each decoding
    inline static const std::set<uint8_t> LATER_GROUPS = {
        X86_GRP_VM, X86_GRP_3DNOW, X86_GRP_AES, X86_GRP_ADX, X86_GRP_AVX, X86_GRP_AVX2, X86_GRP_AVX512,
        X86_GRP_BMI, X86_GRP_BMI2, X86_GRP_F16C, X86_GRP_FMA, X86_GRP_FMA4, X86_GRP_MMX, X86_GRP_RTM,
        X86_GRP_SHA, X86_GRP_SSE1, X86_GRP_SSE2, X86_GRP_SSE3, X86_GRP_SSE41, X86_GRP_SSE42, X86_GRP_SSE4A,
        X86_GRP_SSSE3, X86_GRP_PCLMUL, X86_GRP_XOP, X86_GRP_CDI, X86_GRP_ERI, X86_GRP_TBM, X86_GRP_SGX,
        X86_GRP_DQI, X86_GRP_BWI, X86_GRP_PFI, X86_GRP_VLX};
};

const reference_disassembler& reference()
{
    static reference_disassembler disassembler;
    return disassembler;
}

std::string ours_text(const x86_instruction& ours)
{
    return reference_disassembler::text_of(ours.mnemonic, ours.operands);
}

std::string hex(const uint8_t* bytes, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        char byte[4];
        snprintf(byte, sizeof byte, i ? " %02x" : "%02x", bytes[i]);
        text += byte;
    }
    return text;
}

// The instructions after the Pentium's that the reference decodes and ours leaves `(bad)`: the
// vector extensions (by the reference's groups, or by their registers where it names no group)
// and these, of later system and security extensions, by name.
const std::set<std::string> LATER_INSTRUCTIONS = {
    "clac", "stac", "encls", "enclu", "xgetbv", "xsetbv", "xtest", "swapgs", "rdtscp", "prefetchw",
    "fxsave", "fxrstor", "xsave", "xrstor", "xsaveopt", "xrstors", "xsavec", "xsaves", "rdrand",
    "rdseed", "movbe", "montmul", "xsha1", "xsha256", "xstorerng", "xcryptecb", "xcryptcbc",
    "xcryptctr", "xcryptcfb", "xcryptofb", "monitor", "mwait", "vmcall", "vmlaunch", "vmresume",
    "vmxoff", "invept", "invvpid", "invpcid", "prefetch", "clflush", "clflushopt", "clwb", "ptwrite"};

bool later_extension(const reference_disassembler::result& reference_result)
{
    if (reference_result.simd_group) return true;
    const std::string& text = reference_result.text;
    for (const char* registers : {"xmm", "ymm", "zmm", " mm", ", mm", "bnd0", "bnd1", "bnd2", "bnd3"})
        if (text.find(registers) != std::string::npos) return true;
    return LATER_INSTRUCTIONS.count(text.substr(0, text.find(' '))) > 0;
}

// Where ours and the reference differ by design; empty where they do not (or differ otherwise).
// Each is checked to be exactly the difference named.
std::string known_difference(const uint8_t* bytes, size_t size, uint16_t address,
                             const reference_disassembler::result& theirs, const x86_instruction& ours)
{
    std::string our_text = ours_text(ours);
    // Later extensions: ours has none of them.
    if (theirs.valid && later_extension(theirs)) return ours.valid ? "" : "a later extension";
    size_t prefixes = 0;
    bool operand32 = false;
    while (prefixes < size && std::set<uint8_t>{0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65, 0x66, 0x67, 0xf0, 0xf2, 0xf3}.count(bytes[prefixes])) {
        operand32 |= bytes[prefixes] == 0x66;
        ++prefixes;
    }
    if (prefixes >= size) return "";
    uint8_t opcode = bytes[prefixes];
    // 98h and 99h with a 16-bit operand are CBW and CWD; the reference names them CWDE and CDQ
    // whatever the operand size.
    if (!operand32 && (opcode == 0x98 || opcode == 0x99) && theirs.length == ours.length &&
        theirs.text == (opcode == 0x98 ? "cwde" : "cdq") && our_text == (opcode == 0x98 ? "cbw" : "cwd"))
        return "CBW and CWD by their names";
    // 0F B9 is UD1, with a ModR/M; the reference reads `ud2b`, two bytes long, the ModR/M left to
    // the next instruction.
    if (opcode == 0x0f && prefixes + 1 < size && bytes[prefixes + 1] == 0xb9 && theirs.text == "ud2b" &&
        (!ours.valid || ours.mnemonic == "ud1"))
        return "UD1 with its ModR/M";
    // A near JMP with a 32-bit displacement goes to EIP + the displacement; the reference cuts
    // some of those targets to 16 bits and fills the upper half with ones or zeros.
    if (opcode == 0xe9 && operand32 && theirs.length == ours.length && prefixes + 5 <= size) {
        uint32_t displacement = uint32_t(bytes[prefixes + 1]) | uint32_t(bytes[prefixes + 2]) << 8 |
                                uint32_t(bytes[prefixes + 3]) << 16 | uint32_t(bytes[prefixes + 4]) << 24;
        char target[16];
        snprintf(target, sizeof target, "0x%x", uint32_t(address + ours.length + displacement));
        std::string mnemonic = theirs.text.substr(0, theirs.text.rfind(' '));
        if (our_text == mnemonic + " " + target) return "a JMP's 32-bit target";
    }
    // LOCK before the hint NOP 0F 1F, which the reference takes after an operand-size prefix.
    if (theirs.text.rfind("lock nop", 0) == 0 && !ours.valid) return "LOCK before a NOP";
    return "";
}

struct comparison {
    bool same;
    std::string difference;  // the known difference, where not the same
    std::string report;
};

comparison compare(const uint8_t* bytes, size_t size, uint16_t address)
{
    x86_instruction ours = decode_x86_instruction(bytes, size, address);
    reference_disassembler::result theirs = reference().decode(bytes, size, address);
    if (ours.length == theirs.length && ours_text(ours) == theirs.text && ours.valid == theirs.valid)
        return {true, "", ""};
    std::string report = hex(bytes, std::min<size_t>(size, 15)) + " at " + std::to_string(address) +
                         ": ours " + std::to_string(ours.length) + " `" + ours_text(ours) + "`, reference " +
                         std::to_string(theirs.length) + " `" + theirs.text + "`";
    return {false, known_difference(bytes, size, address, theirs, ours), report};
}

// --- A table of byte sequences on the edges ---

struct edge_case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* text;  // ours, which must be the reference's too unless `difference` names why not
    const char* difference = "";
};

const edge_case EDGE_CASES[] = {
    // Immediates: decimal up to 9, hex above; sign-extended bytes signed but for the masks
    {"an immediate byte", {0x04, 0xff}, "add al, 0xff"},
    {"an immediate byte below 10", {0x04, 0x09}, "add al, 9"},
    {"a sign-extended byte", {0x83, 0xc0, 0x80}, "add ax, -0x80"},
    {"a sign-extended byte -9", {0x83, 0xc0, 0xf7}, "add ax, -9"},
    {"a sign-extended mask", {0x83, 0xe0, 0xfe}, "and ax, 0xfffe"},
    {"a sign-extended mask, 32 bits", {0x66, 0x83, 0xc8, 0xfe}, "or eax, 0xfffffffe"},
    {"an immediate word", {0xb8, 0xff, 0xff}, "mov ax, 0xffff"},
    {"an immediate dword", {0x66, 0xb8, 0x78, 0x56, 0x34, 0x12}, "mov eax, 0x12345678"},
    {"PUSH of a byte", {0x6a, 0xff}, "push -1"},
    {"IMUL with three operands", {0x6b, 0xc0, 0xfe}, "imul ax, ax, -2"},
    {"ENTER", {0xc8, 0x08, 0x00, 0x01}, "enter 8, 1"},
    {"RET with a count", {0xc2, 0xff, 0xff}, "ret 0xffff"},
    {"INT", {0xcd, 0x21}, "int 0x21"},
    {"AAM in base 10", {0xd4, 0x0a}, "aam"},
    {"AAM in base 8", {0xd4, 0x08}, "aam 8"},
    {"IN from a port", {0xe4, 0x60}, "in al, 0x60"},
    {"OUT to a port", {0xe6, 0x20}, "out 0x20, al"},
    {"IN from DX, 32 bits", {0x66, 0xed}, "in eax, dx"},
    // ModR/M, 16-bit: each r/m with each displacement
    {"[bx + si]", {0x8b, 0x00}, "mov ax, word ptr [bx + si]"},
    {"[bp + di + disp8]", {0x8b, 0x43, 0x10}, "mov ax, word ptr [bp + di + 0x10]"},
    {"[bp - disp8]", {0x8b, 0x46, 0xfe}, "mov ax, word ptr [bp - 2]"},
    {"[bp + 0]", {0x8b, 0x46, 0x00}, "mov ax, word ptr [bp]"},
    {"[si + disp16]", {0x8b, 0x84, 0x34, 0x12}, "mov ax, word ptr [si + 0x1234]"},
    {"[di - 0x8000]", {0x8b, 0x85, 0x00, 0x80}, "mov ax, word ptr [di - 0x8000]"},
    {"a direct address", {0xa0, 0x34, 0x12}, "mov al, byte ptr [0x1234]"},
    {"a direct address in r/m", {0x8a, 0x06, 0xfe, 0xff}, "mov al, byte ptr [0xfffe]"},
    {"a register r/m", {0x88, 0xe0}, "mov al, ah"},
    {"LEA, no size", {0x8d, 0x46, 0xfe}, "lea ax, [bp - 2]"},
    // ModR/M with 67h, and SIB
    {"[eax]", {0x67, 0x8b, 0x00}, "mov ax, word ptr [eax]"},
    {"a direct 32-bit address", {0x67, 0x8b, 0x05, 0x78, 0x56, 0x34, 0x12}, "mov ax, word ptr [0x12345678]"},
    {"a direct address below zero", {0x67, 0x8b, 0x05, 0xf0, 0xff, 0xff, 0xff}, "mov ax, word ptr [0xfff0]"},
    {"SIB, scaled", {0x67, 0x8b, 0x44, 0x98, 0x10}, "mov ax, word ptr [eax + ebx*4 + 0x10]"},
    {"SIB, scale 1", {0x67, 0x8b, 0x04, 0x18}, "mov ax, word ptr [eax + ebx]"},
    {"SIB, no index", {0x67, 0x8b, 0x04, 0x24}, "mov ax, word ptr [esp]"},
    {"SIB, no base", {0x67, 0x8b, 0x04, 0x8d, 0x10, 0x00, 0x00, 0x00}, "mov ax, word ptr [ecx*4 + 0x10]"},
    {"SIB, neither", {0x67, 0x8b, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00}, "mov ax, word ptr [0x10]"},
    {"[ebp + 0]", {0x67, 0x8b, 0x45, 0x00}, "mov ax, word ptr [ebp]"},
    {"[esp - disp32]", {0x67, 0x8b, 0x84, 0x24, 0x00, 0x00, 0x00, 0x80}, "mov ax, word ptr [esp - 0x80000000]"},
    // 66h
    {"operand size", {0x66, 0x8b, 0x07}, "mov eax, dword ptr [bx]"},
    {"both sizes", {0x66, 0x67, 0x8b, 0x07}, "mov eax, dword ptr [edi]"},
    {"PUSHAD", {0x66, 0x60}, "pushal"},
    {"IRETD", {0x66, 0xcf}, "iretd"},
    {"CWDE", {0x66, 0x98}, "cwde"},
    {"CBW", {0x98}, "cbw", "CBW and CWD by their names"},
    {"CWD", {0x99}, "cwd", "CBW and CWD by their names"},
    {"MOV from a segment register, 32 bits", {0x66, 0x8c, 0xd8}, "mov eax, ds"},
    {"MOV to memory from a segment register", {0x66, 0x8c, 0x06, 0x34, 0x12}, "mov word ptr [0x1234], es"},
    {"MOVZX", {0x66, 0x0f, 0xb6, 0xc0}, "movzx eax, al"},
    // Segment overrides
    {"ES:", {0x26, 0x8b, 0x07}, "mov ax, word ptr es:[bx]"},
    {"DS: named though it is the default", {0x3e, 0x8b, 0x07}, "mov ax, word ptr ds:[bx]"},
    {"the last override counts", {0x26, 0x2e, 0x8b, 0x07}, "mov ax, word ptr cs:[bx]"},
    {"an override on a direct address", {0x26, 0xa1, 0x4a, 0x00}, "mov ax, word ptr es:[0x4a]"},
    {"an override where nothing is memory", {0x26, 0x01, 0xc0}, "add ax, ax"},
    // String instructions, REP and overrides
    {"MOVSB", {0xa4}, "movsb byte ptr es:[di], byte ptr [si]"},
    {"REP MOVSB", {0xf3, 0xa4}, "rep movsb byte ptr es:[di], byte ptr [si]"},
    {"REP MOVSW from ES", {0x26, 0xf3, 0xa5}, "rep movsw word ptr es:[di], word ptr es:[si]"},
    {"REP STOSD", {0xf3, 0x66, 0xab}, "rep stosd dword ptr es:[di], eax"},
    {"LODSB from CS", {0x2e, 0xac}, "lodsb al, byte ptr cs:[si]"},
    {"REPE CMPSB", {0xf3, 0xa6}, "repe cmpsb byte ptr [si], byte ptr es:[di]"},
    {"REPNE SCASB", {0xf2, 0xae}, "repne scasb al, byte ptr es:[di]"},
    {"REPNE MOVSB", {0xf2, 0xa4}, "repne movsb byte ptr es:[di], byte ptr [si]"},
    {"REPNE MOVSD, which the reference leaves bare", {0xf2, 0x66, 0xa5}, "movsd dword ptr es:[di], dword ptr [si]"},
    {"the last of REP and REPNE", {0xf3, 0xf2, 0xa4}, "repne movsb byte ptr es:[di], byte ptr [si]"},
    {"MOVSW with 32-bit addresses", {0x67, 0xa5}, "movsw word ptr es:[edi], word ptr [esi]"},
    {"REP INSB", {0xf3, 0x6c}, "rep insb byte ptr es:[di], dx"},
    {"REP OUTSW", {0xf3, 0x6f}, "rep outsw dx, word ptr [si]"},
    {"XLATB", {0x26, 0xd7}, "xlatb"},
    {"REP before no string instruction", {0xf3, 0x01, 0xc0}, "add ax, ax"},
    // LOCK
    {"LOCK INC", {0xf0, 0xff, 0x06, 0x34, 0x12}, "lock inc word ptr [0x1234]"},
    {"LOCK on a register", {0xf0, 0x01, 0xc0}, "(bad)"},
    {"LOCK on MOV", {0xf0, 0x8b, 0x07}, "(bad)"},
    {"LOCK on NOP", {0xf0, 0x90}, "(bad)"},
    {"an elided lock", {0xf2, 0xf0, 0x01, 0x07}, "xacquire lock add word ptr [bx], ax"},
    {"XCHG with an elided lock", {0xf3, 0x87, 0x07}, "xrelease xchg word ptr [bx], ax"},
    {"REPNE before a branch", {0xf2, 0xe8, 0x00, 0x00}, "bnd call 0x104"},
    // Relative targets, far pointers
    {"CALL", {0xe8, 0x00, 0xf0}, "call 0xf103"},
    {"JMP back", {0xeb, 0xfe}, "jmp 0x100"},
    {"Jcc short back past 0", {0x74, 0x80}, "je 0x82"},
    {"Jcc near", {0x0f, 0x84, 0x00, 0x00}, "je 0x104"},
    {"Jcc near, 32 bits, cut to IP", {0x66, 0x0f, 0x84, 0x00, 0x00, 0x01, 0x00}, "je 0x107"},
    {"CALL, 32 bits", {0x66, 0xe8, 0x00, 0x00, 0x01, 0x00}, "call 0x10106"},
    {"JMP, 32 bits", {0x66, 0xe9, 0x00, 0x80, 0x00, 0x00}, "jmp 0x8106", "a JMP's 32-bit target"},
    {"JCXZ", {0xe3, 0xfe}, "jcxz 0x100"},
    {"JECXZ", {0x67, 0xe3, 0xfe}, "jecxz 0x101"},
    {"LOOP", {0xe2, 0xfe}, "loop 0x100"},
    {"a far JMP", {0xea, 0x00, 0x01, 0x00, 0x10}, "ljmp 0x1000:0x100"},
    {"a far CALL, 32 bits", {0x66, 0x9a, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10}, "lcall 0x1000:0x100"},
    {"a far CALL through memory", {0xff, 0x1e, 0x34, 0x12}, "lcall [0x1234]"},
    {"a far JMP through memory", {0x66, 0xff, 0x2e, 0x34, 0x12}, "ljmp [0x1234]"},
    {"a far CALL through a register", {0xff, 0xd8}, "(bad)"},
    {"LES", {0xc4, 0x1e, 0x34, 0x12}, "les bx, ptr [0x1234]"},
    {"LSS, 32 bits", {0x66, 0x0f, 0xb2, 0x1e, 0x34, 0x12}, "lss ebx, ptr [0x1234]"},
    {"BOUND", {0x62, 0x06, 0x34, 0x12}, "bound ax, dword ptr [0x1234]"},
    // Groups and the 0F map
    {"shift by 1", {0xd1, 0xe0}, "shl ax, 1"},
    {"shift by CL", {0xd3, 0xf8}, "sar ax, cl"},
    {"SAL, /6", {0xd0, 0xf0}, "sal al, 1"},
    {"TEST, /1", {0xf6, 0xc8, 0x01}, "test al, 1"},
    {"the undefined member of FE", {0xfe, 0xd0}, "(bad)"},
    {"POP, /1", {0x8f, 0xc8}, "(bad)"},
    {"segment register 6", {0x8e, 0xf0}, "(bad)"},
    {"MOV CR0, mod ignored", {0x0f, 0x20, 0x06}, "mov esi, cr0"},
    {"MOV DR7", {0x0f, 0x21, 0xf8}, "mov eax, dr7"},
    {"SLDT, 32 bits", {0x66, 0x0f, 0x00, 0xc0}, "sldt eax"},
    {"LGDT", {0x0f, 0x01, 0x16, 0x34, 0x12}, "lgdt [0x1234]"},
    {"SHLD", {0x0f, 0xa4, 0xc0, 0x04}, "shld ax, ax, 4"},
    {"BT with an immediate", {0x0f, 0xba, 0xe0, 0x04}, "bt ax, 4"},
    {"LOCK BTS", {0xf0, 0x0f, 0xab, 0x07}, "lock bts word ptr [bx], ax"},
    {"CMPXCHG8B", {0x0f, 0xc7, 0x0e, 0x34, 0x12}, "cmpxchg8b qword ptr [0x1234]"},
    {"BSWAP", {0x66, 0x0f, 0xc8}, "bswap eax"},
    {"SETcc", {0x0f, 0x94, 0xc0}, "sete al"},
    {"CMOVcc", {0x0f, 0x44, 0x06, 0x34, 0x12}, "cmove ax, word ptr [0x1234]"},
    {"the hint NOP", {0x66, 0x0f, 0x1f, 0x00}, "nop dword ptr [bx + si]"},
    {"UD2", {0x0f, 0x0b}, "ud2"},
    {"UD1", {0x0f, 0xb9, 0xc0}, "ud1 ax, ax", "UD1 with its ModR/M"},
    // The x87
    {"FLD m32", {0xd9, 0x06, 0x34, 0x12}, "fld dword ptr [0x1234]"},
    {"FLD m80", {0xdb, 0x2e, 0x34, 0x12}, "fld xword ptr [0x1234]"},
    {"FBLD", {0xdf, 0x26, 0x34, 0x12}, "fbld tbyte ptr [0x1234]"},
    {"FCOMP m32, as data read as code", {0xd8, 0x1e, 0x34, 0x12}, "fcomp dword ptr [0x1234]"},
    {"FNSTENV", {0xd9, 0x36, 0x34, 0x12}, "fnstenv [0x1234]"},
    {"FADD ST(i)", {0xd8, 0xc1}, "fadd st(1)"},
    {"FDIVR ST(i), ST(0)", {0xdc, 0xf1}, "fdivr st(1), st(0)"},
    {"FCMOVB", {0xda, 0xc3}, "fcmovb st(0), st(3)"},
    {"FNSTSW AX", {0xdf, 0xe0}, "fnstsw ax"},
    {"FLDPI", {0xd9, 0xeb}, "fldpi"},
    {"an undefined x87 register form", {0xd9, 0xe2}, "(bad)"},
    {"an undefined x87 memory form", {0xd9, 0x0e, 0x34, 0x12}, "(bad)"},
    {"WAIT alone", {0x9b, 0xdb, 0xe3}, "wait"},
    // Undefined, later and cut short
    {"0F alone", {0x0f}, "(bad)"},
    {"an SSE opcode", {0x0f, 0x10, 0xc0}, "(bad)", "a later extension"},
    {"an MMX opcode", {0x0f, 0x6f, 0xc0}, "(bad)", "a later extension"},
    {"RDTSCP", {0x0f, 0x01, 0xf9}, "(bad)", "a later extension"},
    {"SALC", {0xd6}, "salc"},
    {"a prefix alone", {0x66}, "(bad)"},
    {"an immediate cut short", {0xb8, 0x34}, "(bad)"},
    {"a displacement cut short", {0x67, 0x8b, 0x84, 0x24, 0x00}, "(bad)"},
    {"fifteen bytes of prefixes and more", {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x90}, "(bad)"},
    {"fourteen prefixes and NOP", {0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x26, 0x90, 0x90}, "nop"},
};

TEST(X86Decoder, EdgeCasesAgreeWithTheReferenceOrDifferAsNamed)
{
    for (const edge_case& edge : EDGE_CASES) {
        SCOPED_TRACE(edge.what);
        x86_instruction ours = decode_x86_instruction(edge.bytes.data(), edge.bytes.size(), 0x100);
        EXPECT_EQ(ours_text(ours), edge.text);
        comparison result = compare(edge.bytes.data(), edge.bytes.size(), 0x100);
        SCOPED_TRACE(result.report);
        EXPECT_EQ(result.same ? "" : result.difference, edge.difference);
        EXPECT_TRUE(result.same || !result.difference.empty());
        if (!ours.valid) {
            EXPECT_EQ(ours.length, 1);
        }
    }
}

TEST(X86Decoder, ReadsNoBytePastItsInput)
{
    // Every prefix of a long instruction, as the last bytes of a buffer with nothing after them:
    // each is `(bad)` until the whole instruction is there.
    const std::vector<uint8_t> whole = {0x26, 0x66, 0x67, 0xc7, 0x84, 0x98, 0x78, 0x56, 0x34, 0x12, 0xef, 0xbe, 0xad, 0xde};
    for (size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(size));  // its own allocation: ASan sees past it
        x86_instruction ours = decode_x86_instruction(cut.data(), cut.size(), 0);
        EXPECT_EQ(ours.valid, size == whole.size());
        EXPECT_EQ(ours.length, size == whole.size() ? whole.size() : 1);
    }
    EXPECT_EQ(ours_text(decode_x86_instruction(whole.data(), whole.size(), 0)),
              "mov dword ptr es:[eax + ebx*4 + 0x12345678], 0xdeadbeef");
}

// Every opcode of a map (one-byte, or two-byte after 0Fh) with every ModR/M byte, after each
// prefix and pair of them that changes how the bytes read, and the same bytes after it; the
// differences by design counted by name.
std::map<std::string, int> compare_opcode_map(bool two_byte)
{
    const std::vector<std::vector<uint8_t>> prefix_sets = {
        {}, {0x66}, {0x67}, {0x26}, {0x3e}, {0x64}, {0xf0}, {0xf2}, {0xf3}, {0x66, 0x67}, {0xf3, 0x66}, {0x2e, 0x67}};
    const uint8_t tail[] = {0x12, 0x84, 0x56, 0xf8, 0x9a, 0xbc, 0xde, 0xf0, 0x11, 0x22, 0x33, 0x44};
    std::map<std::string, int> differences;
    int unexplained = 0;
    for (const std::vector<uint8_t>& prefixes : prefix_sets)
        for (int opcode = 0; opcode < 256; ++opcode)
            for (int modrm = 0; modrm < 256; ++modrm) {
                std::vector<uint8_t> bytes = prefixes;
                if (two_byte) bytes.push_back(0x0f);
                bytes.push_back(uint8_t(opcode));
                bytes.push_back(uint8_t(modrm));
                bytes.insert(bytes.end(), tail, tail + sizeof tail);
                comparison result = compare(bytes.data(), bytes.size(), 0x100);
                if (result.same) continue;
                if (result.difference.empty() && ++unexplained <= 20) ADD_FAILURE() << result.report;
                ++differences[result.difference];
            }
    EXPECT_EQ(unexplained, 0);
    return differences;
}

TEST(X86Decoder, EveryOneByteOpcodeAndModrmAgreesWithTheReference)
{
    std::map<std::string, int> differences = compare_opcode_map(false);
    // The known differences of this map show where they should.
    EXPECT_GT(differences["CBW and CWD by their names"], 0);
    EXPECT_GT(differences["a JMP's 32-bit target"], 0);
}

TEST(X86Decoder, EveryTwoByteOpcodeAndModrmAgreesWithTheReference)
{
    std::map<std::string, int> differences = compare_opcode_map(true);
    EXPECT_GT(differences["UD1 with its ModR/M"], 0);
    EXPECT_GT(differences["a later extension"], 0);
}

TEST(X86Decoder, RandomBytesAgreeWithTheReference)
{
    // Prefixes and escapes a third of the time, so that long and odd combinations come up; random
    // lengths, so that instructions are cut short; random addresses, so that targets wrap.
    const uint8_t prefixes[] = {0x66, 0x67, 0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65, 0xf0, 0xf2, 0xf3, 0x0f};
    std::mt19937 random(20270101);
    int unexplained = 0;
    for (int run = 0; run < 300000; ++run) {
        std::vector<uint8_t> bytes(1 + random() % 17);
        for (uint8_t& byte : bytes) byte = random() % 3 == 0 ? prefixes[random() % sizeof prefixes] : uint8_t(random());
        comparison result = compare(bytes.data(), bytes.size(), uint16_t(random()));
        if (!result.same && result.difference.empty() && ++unexplained <= 20) ADD_FAILURE() << result.report;
    }
    EXPECT_EQ(unexplained, 0);
}

// --- The real programs ---

std::vector<std::string> com_files_in(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* directory = opendir(folder.c_str())) {
        while (dirent* entry = readdir(directory)) {
            std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".COM") == 0) files.push_back(folder + "/" + name);
        }
        closedir(directory);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(RealPrograms, EveryInstructionFromEachSymbolReadsAsTheReferenceReadsIt)
{
    std::vector<std::string> files = com_files_in(DOS_BUILD);
    for (const std::string& clang_file : com_files_in(std::string(DOS_BUILD) + "/clang")) files.push_back(clang_file);
    std::set<std::string> names;
    for (const std::string& file : files) names.insert(file.substr(file.rfind('/') + 1));
    ASSERT_TRUE(names.count("TIMERDEM.COM") && names.count("KEYDEMO.COM")) << "no .COM files in " << DOS_BUILD;
    std::map<std::string, int> differences;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        sim::com_build build = sim::load_com_build(file);
        const std::vector<uint8_t>& image = build.com.com_image;
        program_symbols symbols(build.image_symbols);
        size_t instructions = 0;
        for (const program_symbol& symbol : symbols.all()) {
            SCOPED_TRACE(symbol.name);
            for (uint32_t at = symbol.offset; at < uint32_t(symbol.offset) + symbol.size;) {
                size_t start = at - 0x100;
                if (start >= image.size()) break;
                comparison result = compare(image.data() + start, std::min<size_t>(image.size() - start, 15), uint16_t(at));
                if (!result.same && result.difference.empty()) ADD_FAILURE() << result.report;
                if (!result.same) ++differences[result.difference + ": " + result.report];
                at += decode_x86_instruction(image.data() + start, image.size() - start, uint16_t(at)).length;
                ++instructions;
            }
        }
        EXPECT_GT(instructions, 0u);
        if (file.find("TIMERDEM") != std::string::npos || file.find("KEYDEMO") != std::string::npos) {
            EXPECT_GT(instructions, 500u);
        }
    }
    for (const auto& [difference, count] : differences) printf("known difference (%d): %s\n", count, difference.c_str());
}

}  // namespace
