// Our interpreter's own promises, beyond one instruction's agreement with the library: a REP's
// iterations a step each with interrupts between them, the interrupt shadow, what it does not run
// and the divide error (nothing changed), interrupt entry, the memory observer's range, and the
// few places where the library's processor is wrong and the processor's manual is the reference.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "x86_flags.h"
#include "x86_interpreter.h"

namespace {

using namespace sim::x86;

constexpr uint16_t CODE_SEGMENT = 0x1000, CODE_OFFSET = 0x0100, STACK_SEGMENT = 0x4000, STACK_TOP = 0x8000;

uint32_t linear(uint16_t segment, uint32_t offset) { return ((uint32_t(segment) << 4) + offset) & 0xFFFFF; }

struct fixed_ports final : io_ports {
    uint32_t in(uint16_t, unsigned) override { return 0x5A; }
    void out(uint16_t, unsigned, uint32_t) override {}
};

struct write_log final : memory_observer {
    std::vector<uint32_t> writes, reads;
    void before_write(uint32_t at, unsigned, uint32_t) override { writes.push_back(at); }
    void before_read(uint32_t at, unsigned) override { reads.push_back(at); }
};

class X86Interpreter : public ::testing::Test {
protected:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1u << 20);
    fixed_ports ports;
    interpreter cpu{memory.data(), ports};

    void SetUp() override
    {
        cpu.state.segment[CS] = CODE_SEGMENT;
        cpu.state.segment[DS] = 0x2000;
        cpu.state.segment[ES] = 0x3000;
        cpu.state.segment[SS] = STACK_SEGMENT;
        cpu.state.general[ESP] = STACK_TOP;
        cpu.state.eip = CODE_OFFSET;
        cpu.state.eflags = flags::FIXED_ONE;
    }
    void code(std::vector<uint8_t> bytes, uint16_t offset = CODE_OFFSET)
    {
        for (size_t i = 0; i < bytes.size(); ++i) memory[linear(CODE_SEGMENT, offset + uint32_t(i))] = bytes[i];
    }
    void set_vector(uint8_t number, uint16_t segment, uint16_t offset)
    {
        memcpy(&memory[number * 4u], &offset, 2);
        memcpy(&memory[number * 4u + 2], &segment, 2);
    }
};

bool same(const registers& a, const registers& b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST_F(X86Interpreter, RepeatedStringRunsAnIterationAStepWithInterruptsBetween)
{
    // ES: REP MOVSB of three bytes (the override names the source), a timer interrupt taken
    // after each iteration, its handler an IRET: the copy goes on where it stopped.
    code({0x26, 0xF3, 0xA4});
    set_vector(8, 0x0F00, 0x0000);
    memory[linear(0x0F00, 0)] = 0xCF;  // IRET
    const uint8_t source[] = {0x11, 0x22, 0x33};
    memcpy(&memory[linear(0x3000, 0x0010)], source, 3);
    cpu.state.general[ESI] = 0x0010;
    cpu.state.general[EDI] = 0x0200;
    cpu.state.general[ECX] = 0xABCD0003;  // CX counts with 16-bit addressing, the upper half stays
    cpu.state.eflags |= flags::IF;
    std::vector<step_result> results;
    for (int iteration = 0; iteration < 3; ++iteration) {
        results.push_back(cpu.step());
        if (results.back() != step_result::repeat_pending) break;
        EXPECT_EQ(cpu.state.eip, CODE_OFFSET) << "at the first prefix, where the interrupt returns";
        cpu.enter_interrupt(8);
        EXPECT_EQ(cpu.step(), step_result::executed);  // the handler's IRET
        EXPECT_EQ(cpu.state.eip, CODE_OFFSET);
    }
    EXPECT_EQ(results, (std::vector<step_result>{step_result::repeat_pending, step_result::repeat_pending,
                                                 step_result::executed}));
    EXPECT_EQ(cpu.state.eip, CODE_OFFSET + 3u);
    EXPECT_EQ(cpu.state.general[ECX], 0xABCD0000u);
    EXPECT_EQ(cpu.state.general[ESI], 0x0013u);
    EXPECT_EQ(cpu.state.general[EDI], 0x0203u);
    EXPECT_EQ(memcmp(&memory[linear(0x3000, 0x0200)], source, 3), 0);
    EXPECT_EQ(cpu.state.segment[SS] * 16u + cpu.state.general[ESP], linear(STACK_SEGMENT, STACK_TOP));
}

TEST_F(X86Interpreter, RepeatWithCountZeroDoesNothing)
{
    // REP STOSW and REPE CMPSB with CX 0 (ECX's upper half not counting), and under 67h ECX 0.
    for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{0xF3, 0xAB}, {0xF3, 0xA6}, {0x67, 0xF3, 0xAA}}) {
        SetUp();
        code(bytes);
        cpu.state.general[ECX] = bytes[0] == 0x67 ? 0 : 0x00010000;
        cpu.state.general[EAX] = 0xFFFF;
        registers before = cpu.state;
        write_log log;
        cpu.observer = &log;
        cpu.every_access = true;
        EXPECT_EQ(cpu.step(), step_result::executed);
        EXPECT_EQ(cpu.state.eip, CODE_OFFSET + bytes.size());
        before.eip = cpu.state.eip;
        EXPECT_TRUE(same(before, cpu.state));
        EXPECT_TRUE(log.writes.empty());
        EXPECT_TRUE(log.reads.empty());
        cpu.observer = nullptr;
    }
}

TEST_F(X86Interpreter, ShadowAfterAnStiThatEnablesAndAfterLoadingSs)
{
    struct shadow_case {
        std::vector<uint8_t> bytes;
        bool interrupts_enabled_before, shadow;
    };
    const shadow_case cases[] = {
        {{0xFB}, false, true},               // STI setting IF
        {{0xFB}, true, false},               // STI with IF already set
        {{0x8E, 0xD0}, true, true},          // MOV SS, AX
        {{0x17}, true, true},                // POP SS
        {{0x66, 0x17}, true, true},
        {{0x8E, 0xD8}, true, false},         // MOV DS, AX
        {{0x0F, 0xB2, 0x07}, true, false},   // LSS: not one that holds interrupts back
        {{0x9D}, false, false},              // POPF setting IF
        {{0x90}, true, false},
    };
    for (const shadow_case& c : cases) {
        SetUp();
        code(c.bytes);
        memory[linear(STACK_SEGMENT, STACK_TOP)] = 0x00;
        memory[linear(STACK_SEGMENT, STACK_TOP) + 1] = 0x02;  // FLAGS with IF, for POPF
        if (c.interrupts_enabled_before) cpu.state.eflags |= flags::IF;
        cpu.interrupt_shadow = !c.shadow;  // what the step before left must not stay
        EXPECT_EQ(cpu.step(), step_result::executed);
        EXPECT_EQ(cpu.interrupt_shadow, c.shadow) << "opcode " << int(c.bytes[0]);
    }
}

TEST_F(X86Interpreter, UnrunInstructionsChangeNothingAndAreNamed)
{
    // Each with the opcode bytes not run and what they stand for.
    const std::vector<std::vector<uint8_t>> unrun = {
        {0x0F, 0x0B},                          // UD2
        {0x0F, 0x01, 0x10},                    // LGDT: system instructions
        {0x0F, 0xA2},                          // CPUID
        {0xD8, 0xC1},                          // the coprocessor
        {0x9B},                                // WAIT
        {0x62, 0x07},                          // BOUND
        {0x63, 0xC0},                          // ARPL
        {0xD6},                                // SALC
        {0xF1},                                // INT1
        {0x8E, 0xC8},                          // MOV CS, AX
        {0x8C, 0xF0},                          // MOV AX, a seventh segment register
        {0xFF, 0xFF},                          // FFh /7
        {0xFF, 0xD8},                          // CALL FAR with a register operand
        {0xFE, 0x10},                          // FEh /2
        {0xF6, 0xC8, 0x00},                    // F6h /1
        {0xC6, 0xC8, 0x00},                    // C6h /1
        {0x8D, 0xC0},                          // LEA of a register
        {0xC4, 0xC0},                          // LES of a register
        {0x8F, 0xC8},                          // 8Fh /1
        {0x0F, 0xBA, 0x00, 0x01},              // 0F BA /0
        {0x0F, 0xC8},                          // BSWAP without 66h
        {0x66, 0xE9, 0x00, 0x00, 0x01, 0x00},  // a 32-bit jump past CS's limit
        {0x66, 0xEA, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20},
        {0x66, 0xC3},                          // RET to EIP 00010000h (on the stack below)
        {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x90},  // 15 bytes
        {0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xF3, 0xA4},
    };
    for (const auto& bytes : unrun) {
        SetUp();
        code(bytes);
        const uint32_t esp_pattern = 0x00010000;
        memcpy(&memory[linear(STACK_SEGMENT, STACK_TOP)], &esp_pattern, 4);
        cpu.state.general[ECX] = 5;
        std::vector<uint8_t> memory_before = memory;
        registers before = cpu.state;
        write_log log;
        cpu.observer = &log;
        EXPECT_EQ(cpu.step(), step_result::not_run) << "opcode " << int(bytes[0]) << " " << int(bytes[1]);
        EXPECT_TRUE(same(before, cpu.state)) << "opcode " << int(bytes[0]);
        EXPECT_TRUE(memory == memory_before);
        EXPECT_TRUE(log.writes.empty());
        EXPECT_EQ(cpu.fault.cs, CODE_SEGMENT);
        EXPECT_EQ(cpu.fault.ip, CODE_OFFSET);
        ASSERT_EQ(cpu.fault.length, 8);
        EXPECT_EQ(memcmp(cpu.fault.bytes, bytes.data(), std::min<size_t>(8, bytes.size())), 0);
        cpu.observer = nullptr;
    }
}

TEST_F(X86Interpreter, DivideErrorChangesNothingAndStandsAtTheFirstPrefix)
{
    // DIV and IDIV by 0 and with a quotient too large, through a memory operand under overrides
    // and 66h, and AAM 0: EIP at the first prefix, registers, flags and memory as they were.
    const std::vector<std::vector<uint8_t>> faulting = {
        {0xF6, 0xF1},                    // DIV CL (CL 0)
        {0x66, 0x26, 0xF7, 0x37},        // DIV dword ES:[BX] (0)
        {0x26, 0x66, 0xF7, 0x3F},        // IDIV
        {0xF7, 0xF2},                    // DIV DX: DX:AX / DX, the quotient at least 10000h
        {0xF6, 0xFC},                    // IDIV AH: AX 8000h / 80h = 100h
        {0x66, 0xF7, 0xFB},              // IDIV EBX (0)
        {0xD4, 0x00},                    // AAM 0
    };
    for (const auto& bytes : faulting) {
        SetUp();
        code(bytes);
        cpu.state.general[EAX] = 0x00008000;
        cpu.state.general[EDX] = 0x00000080;
        cpu.state.general[ECX] = 0x00000100;
        cpu.state.eflags |= flags::ARITHMETIC & ~flags::ZF;
        registers before = cpu.state;
        std::vector<uint8_t> memory_before = memory;
        EXPECT_EQ(cpu.step(), step_result::divide_error) << "opcode " << int(bytes[0]);
        EXPECT_TRUE(same(before, cpu.state));
        EXPECT_TRUE(memory == memory_before);
    }
}

TEST_F(X86Interpreter, EnterInterruptPushesFlagsCsIpAndLoadsTheVector)
{
    set_vector(0x21, 0x1234, 0x5678);
    cpu.state.general[ESP] = 0x12340004;  // SP wraps below 0 within SS; the upper half stays
    cpu.state.eflags = flags::FIXED_ONE | flags::IF | flags::TF | flags::CF | flags::AC;
    cpu.enter_interrupt(0x21);
    EXPECT_EQ(cpu.state.segment[CS], 0x1234);
    EXPECT_EQ(cpu.state.eip, 0x5678u);
    EXPECT_EQ(cpu.state.general[ESP], 0x1234FFFEu);
    EXPECT_EQ(cpu.state.eflags, flags::FIXED_ONE | flags::CF | flags::AC);
    uint16_t pushed[3];
    memcpy(&pushed[2], &memory[linear(STACK_SEGMENT, 0x0002)], 2);
    memcpy(&pushed[1], &memory[linear(STACK_SEGMENT, 0x0000)], 2);
    memcpy(&pushed[0], &memory[linear(STACK_SEGMENT, 0xFFFE)], 2);
    EXPECT_EQ(pushed[2], uint16_t(flags::FIXED_ONE | flags::IF | flags::TF | flags::CF));
    EXPECT_EQ(pushed[1], CODE_SEGMENT);
    EXPECT_EQ(pushed[0], CODE_OFFSET);
}

TEST_F(X86Interpreter, ObserverSeesWritesInItsRangeAndEveryAccessWhenAsked)
{
    // MOV [BX], AX twice: once inside [writes_first, writes_end), once just below it; then with
    // every_access, a read too.
    code({0x89, 0x07, 0x89, 0x07, 0x8B, 0x07});
    write_log log;
    cpu.observer = &log;
    cpu.writes_first = linear(0x2000, 0x0101);
    cpu.writes_end = linear(0x2000, 0x0200);
    cpu.state.general[EBX] = 0x0100;  // the word's second byte is inside
    cpu.step();
    cpu.state.general[EBX] = 0x00FE;  // wholly below
    cpu.step();
    EXPECT_EQ(log.writes, std::vector<uint32_t>{linear(0x2000, 0x0100)});
    EXPECT_TRUE(log.reads.empty());
    cpu.every_access = true;
    cpu.step();
    EXPECT_EQ(log.reads, std::vector<uint32_t>{linear(0x2000, 0x00FE)});
}

TEST_F(X86Interpreter, ObserverSeesEachDataReadButNoFetch)
{
    // With every_access: an instruction's data reads, by linear address, and none of its fetches
    // (BX 0100h, SI 0010h, DI 0020h, DS 2000h, ES 3000h, SS:SP 4000:8000).
    struct read_case {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> reads;
    };
    const uint32_t ds = 0x20000, es = 0x30000, ss = 0x40000;
    const read_case cases[] = {
        {{0x01, 0x07}, {ds + 0x100}},                         // ADD [BX], AX: read, then written
        {{0x89, 0x07}, {}},                                   // MOV [BX], AX: written only
        {{0x8B, 0x07}, {ds + 0x100}},
        {{0xA4}, {ds + 0x10}},                                // MOVSB: the source
        {{0xA6}, {ds + 0x10, es + 0x20}},                     // CMPSB: both
        {{0x58}, {ss + 0x8000}},                              // POP AX
        {{0x50}, {}},                                         // PUSH AX
        {{0xCB}, {ss + 0x8000, ss + 0x8002}},                 // RETF: IP, CS
        {{0xC4, 0x07}, {ds + 0x100, ds + 0x102}},             // LES: offset, segment
        {{0x0F, 0xA3, 0x07}, {ds + 0x100}},                   // BT [BX], AX
        {{0x90}, {}},
    };
    for (const read_case& c : cases) {
        SetUp();
        code(c.bytes);
        cpu.state.general[EBX] = 0x0100;
        cpu.state.general[ESI] = 0x0010;
        cpu.state.general[EDI] = 0x0020;
        write_log log;
        cpu.observer = &log;
        cpu.every_access = true;
        EXPECT_EQ(cpu.step(), step_result::executed);
        EXPECT_EQ(log.reads, c.reads) << "opcode " << int(c.bytes[0]);
        cpu.observer = nullptr;
    }
}

TEST_F(X86Interpreter, LinearAddressesWrapAtTheMegabyte)
{
    // MOV AX, [FFFFh] in segment FFFFh: the word at 10FFEFh, wrapping to 0FFEFh (A20 off).
    code({0xA1, 0xFF, 0xFF});
    cpu.state.segment[DS] = 0xFFFF;
    memory[0x0FFEF] = 0x34;
    memory[0x0FFF0] = 0x12;
    EXPECT_EQ(cpu.step(), step_result::executed);
    EXPECT_EQ(cpu.state.general[EAX] & 0xFFFF, 0x1234u);
    // And the fetch: a JMP short at FFFF:FFFF, at linear 10FFEFh wrapping to 0FFEFh, its
    // displacement at IP 0000h (IP wraps within CS: linear FFFF0h).
    SetUp();
    cpu.state.segment[CS] = 0xFFFF;
    cpu.state.eip = 0xFFFF;
    memory[0x0FFEF] = 0xEB;
    memory[0xFFFF0] = 0x02;
    EXPECT_EQ(cpu.step(), step_result::executed);
    EXPECT_EQ(cpu.state.eip, 0x0003u);
}

TEST_F(X86Interpreter, StackWrapsAt64KiB)
{
    // RETF at SP FFFEh: IP from SS:FFFE, CS from SS:0000 (the library reads past the end).
    code({0xCB});
    cpu.state.general[ESP] = 0xFFFE;
    const uint16_t ip = 0x4321, cs = 0x2468;
    memcpy(&memory[linear(STACK_SEGMENT, 0xFFFE)], &ip, 2);
    memcpy(&memory[linear(STACK_SEGMENT, 0x0000)], &cs, 2);
    EXPECT_EQ(cpu.step(), step_result::executed);
    EXPECT_EQ(cpu.state.eip, ip);
    EXPECT_EQ(cpu.state.segment[CS], cs);
    EXPECT_EQ(cpu.state.general[ESP], 0x0002u);
}

TEST_F(X86Interpreter, EnterCopiesTheEnclosingFrames)
{
    // ENTER 4, 3 with BP 7FF0h: BP pushed, the two frame pointers at [BP-2] and [BP-4] copied,
    // the new frame's own pointer pushed, BP at the new frame and SP 4 below the pushes.
    code({0xC8, 0x04, 0x00, 0x03});
    cpu.state.general[EBP] = 0x7FF0;
    const uint16_t enclosing[2] = {0xAAAA, 0xBBBB};  // at 7FEEh and 7FECh
    memcpy(&memory[linear(STACK_SEGMENT, 0x7FEE)], &enclosing[0], 2);
    memcpy(&memory[linear(STACK_SEGMENT, 0x7FEC)], &enclosing[1], 2);
    EXPECT_EQ(cpu.step(), step_result::executed);
    const uint16_t expected[4] = {0x7FFE, 0xBBBB, 0xAAAA, 0x7FF0};  // from SP upwards
    uint16_t pushed[4];
    memcpy(pushed, &memory[linear(STACK_SEGMENT, 0x7FF8)], 8);
    EXPECT_EQ(memcmp(pushed, expected, 8), 0);
    EXPECT_EQ(cpu.state.general[EBP], 0x7FFEu);
    EXPECT_EQ(cpu.state.general[ESP], 0x7FF4u);
}

TEST_F(X86Interpreter, MemoryShiftsByClSetTheFlagsOfTheRegisterForms)
{
    // The library's memory forms by CL have CF and OF wrong; ours are held to our register forms,
    // which agree with the library's (the lockstep tables).
    const uint32_t values[] = {0x00000001, 0x0000007F, 0x00000080, 0x00008001, 0x80000000, 0xFFFFFFFF};
    for (uint8_t operation : {4, 5, 7})
        for (uint8_t prefix : {0x00, 0x66})
            for (uint8_t opcode : {0xD2, 0xD3})
                for (uint32_t value : values)
                    for (uint8_t count : {1, 2, 7, 8, 15, 16, 31}) {
                        uint32_t results[2], eflags[2];
                        for (int memory_form = 0; memory_form < 2; ++memory_form) {
                            SetUp();
                            std::vector<uint8_t> bytes = {opcode, uint8_t(operation << 3 | (memory_form ? 0x07 : 0xC0))};
                            if (prefix) bytes.insert(bytes.begin(), prefix);
                            code(bytes);
                            cpu.state.general[EAX] = value;
                            cpu.state.general[ECX] = count;
                            cpu.state.general[EBX] = 0x0040;
                            memcpy(&memory[linear(0x2000, 0x0040)], &value, 4);
                            ASSERT_EQ(cpu.step(), step_result::executed);
                            uint32_t in_memory;
                            memcpy(&in_memory, &memory[linear(0x2000, 0x0040)], 4);
                            results[memory_form] = memory_form ? in_memory : cpu.state.general[EAX];
                            eflags[memory_form] = cpu.state.eflags & ~cpu.undefined_flags;
                        }
                        EXPECT_EQ(results[0], results[1]);
                        EXPECT_EQ(eflags[0], eflags[1]) << "operation " << int(operation) << " value " << value
                                                        << " count " << int(count);
                    }
}

}  // namespace
