// The BIOS functions that only read the machine (the key test, the cursor read, the video mode),
// which the core in blocks serves inside the emulator's interrupt hook and the interpreter's core
// between two of its steps: each must answer a program with the registers and flags the ordinary
// loop between runs gives it, and those the BIOS promises.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "core_modes.h"
#include "keys.h"
#include "scenario.h"

using namespace sim;

namespace {

// The test's own numbers: the flags, and where the program keeps what each call answered.
constexpr uint16_t CARRY = 0x0001, ZERO = 0x0040, INTERRUPTS_ENABLED = 0x0200;
constexpr uint16_t ANSWERS = 0x0400;  // in the program's segment, past its code
constexpr uint32_t PROGRAM_LINEAR = 0x10000;

// What a call left in the registers, as the program stores them after it (EAX, EBX, ECX, EDX,
// then FLAGS).
struct answer {
    uint32_t eax, ebx, ecx, edx;
    uint16_t flags;
};
constexpr uint16_t ANSWER_SIZE = 18;

// The registers loaded before a call, each with a high word of its own that no service may touch.
constexpr uint32_t EBX_BEFORE = 0x56780033;  // BH 0: the page the cursor read asks for
constexpr uint32_t ECX_BEFORE = 0x9ABCDEF0, EDX_BEFORE = 0x13572468;
constexpr uint32_t EAX_HIGH_WORD = 0x12340000;
constexpr uint8_t AL_BEFORE = 0x55;

// A small assembler for the fixture: the bytes at 1000:0100 on.
struct fixture_code {
    std::vector<uint8_t> bytes;

    uint16_t here() const { return uint16_t(0x100 + bytes.size()); }
    void add(std::initializer_list<uint8_t> more) { bytes.insert(bytes.end(), more); }
    void mov32(uint8_t reg, uint32_t value)  // MOV r32, imm32
    {
        add({0x66, uint8_t(0xB8 + reg), uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
             uint8_t(value >> 24)});
    }
    void store32(uint8_t reg, uint16_t at)  // MOV [at], r32
    {
        add({0x66, 0x89, uint8_t(reg << 3 | 6), uint8_t(at), uint8_t(at >> 8)});
    }
    // The registers as a call found them, its function in AH; the carry set, which none of these
    // functions answers in, so that the caller's flags must come back.
    void load_call(uint8_t function, uint32_t ebx = EBX_BEFORE)
    {
        mov32(EBX, ebx);
        mov32(ECX, ECX_BEFORE);
        mov32(EDX, EDX_BEFORE);
        mov32(EAX, EAX_HIGH_WORD | uint32_t(function) << 8 | AL_BEFORE);
        add({0xF9});  // STC
    }
    void call(uint8_t vector) { add({0xCD, vector}); }
    void store_answer(int index)
    {
        uint16_t at = uint16_t(ANSWERS + index * ANSWER_SIZE);
        store32(EAX, at);
        store32(EBX, at + 4);
        store32(ECX, at + 8);
        store32(EDX, at + 12);
        add({0x9C, 0x8F, 0x06, uint8_t(at + 16), uint8_t((at + 16) >> 8)});  // PUSHF; POP [at+16]
    }

    static constexpr uint8_t EAX = 0, ECX = 1, EDX = 2, EBX = 3;
};

constexpr uint8_t VIDEO = 0x10, KEYBOARD = 0x16;
constexpr uint8_t KEY_TEST = 0x01, CURSOR_READ = 0x03, MODE_READ = 0x0F, CURSOR_SET = 0x02;
constexpr uint8_t CURSOR_ROW = 5, CURSOR_COLUMN = 7;
constexpr uint8_t TEXT_MODE = 0x03, COLUMNS = 80;

enum answer_index { NO_KEY, CURSOR, MODE, KEY_WAITING, KEY_STILL_WAITING, ANSWER_COUNT };

// The cursor put at row 5, column 7; the key test with no key waiting, the cursor read, the video
// mode read with BH 77h; the key test until a key waits, and once more with it still waiting.
std::vector<uint8_t> in_place_calls()
{
    fixture_code code;
    code.add({0xB4, CURSOR_SET, 0xB7, 0x00, 0xBA, CURSOR_COLUMN, CURSOR_ROW});  // MOV AH,02; MOV BH,0; MOV DX
    code.call(VIDEO);
    code.load_call(KEY_TEST);
    code.call(KEYBOARD);
    code.store_answer(NO_KEY);
    code.load_call(CURSOR_READ);
    code.call(VIDEO);
    code.store_answer(CURSOR);
    code.load_call(MODE_READ, 0x56787733);
    code.call(VIDEO);
    code.store_answer(MODE);
    uint16_t wait = code.here();
    code.load_call(KEY_TEST);
    code.call(KEYBOARD);
    code.add({0x74, uint8_t(wait - (code.here() + 2))});  // JZ back while no key waits
    code.store_answer(KEY_WAITING);
    code.load_call(KEY_TEST);
    code.call(KEYBOARD);
    code.store_answer(KEY_STILL_WAITING);
    code.add({0xB8, 0x00, 0x4C, 0xCD, 0x21});  // MOV AX,4C00h; INT 21h
    EXPECT_LT(code.here(), ANSWERS);
    return code.bytes;
}

std::vector<answer> answers_of(const run_result& result)
{
    std::vector<answer> answers(ANSWER_COUNT);
    for (int i = 0; i < ANSWER_COUNT; ++i) {
        const uint8_t* at = result.memory.data() + PROGRAM_LINEAR + ANSWERS + i * ANSWER_SIZE;
        memcpy(&answers[size_t(i)], at, 16);
        memcpy(&answers[size_t(i)].flags, at + 16, 2);
    }
    return answers;
}

uint32_t with_low_word(uint32_t before, uint16_t low) { return (before & 0xFFFF0000u) | low; }

struct expected_answer {
    const char* what;
    answer_index index;
    uint32_t eax, ebx, ecx, edx;
    bool key_test;  // ZF answers whether a key waits
    bool zero;
};

TEST(InPlaceServices, AnswerInTheRegistersAndFlagsOfTheOrdinaryLoopOnEveryCoreMode)
{
    program calling;
    calling.com_image = in_place_calls();
    machine_config config;
    config.keyboard = key_script().press(milliseconds(20), "A").bytes;

    run_result reference = run_on_core(REFERENCE_CORE_MODE, calling, config);
    ASSERT_EQ(reference.how, outcome::ended) << reference.describe();
    ASSERT_EQ(reference.keyboard_buffer().size(), 1u) << "the key tested, never read";
    uint16_t key = reference.keyboard_buffer().front();
    EXPECT_EQ(key, 0x1E61) << "A: scan code 1Eh, character a";
    const uint32_t eax_of = EAX_HIGH_WORD | AL_BEFORE;
    const expected_answer rows[] = {
        {"the key test, no key waiting", NO_KEY, eax_of | KEY_TEST << 8, EBX_BEFORE, ECX_BEFORE, EDX_BEFORE, true,
         true},
        {"the cursor read", CURSOR, eax_of | CURSOR_READ << 8, EBX_BEFORE, with_low_word(ECX_BEFORE, 0x0607),
         with_low_word(EDX_BEFORE, CURSOR_ROW << 8 | CURSOR_COLUMN), false, false},
        {"the video mode read", MODE, EAX_HIGH_WORD | COLUMNS << 8 | TEXT_MODE, 0x56780033, ECX_BEFORE,
         EDX_BEFORE, false, false},
        {"the key test, a key waiting", KEY_WAITING, EAX_HIGH_WORD | key, EBX_BEFORE, ECX_BEFORE, EDX_BEFORE, true,
         false},
        {"the key test, the key still waiting", KEY_STILL_WAITING, EAX_HIGH_WORD | key, EBX_BEFORE, ECX_BEFORE,
         EDX_BEFORE, true, false},
    };
    std::vector<answer> expected = answers_of(reference);
    for (const expected_answer& row : rows) {
        SCOPED_TRACE(row.what);
        const answer& got = expected[row.index];
        EXPECT_EQ(got.eax, row.eax);
        EXPECT_EQ(got.ebx, row.ebx);
        EXPECT_EQ(got.ecx, row.ecx);
        EXPECT_EQ(got.edx, row.edx);
        EXPECT_TRUE(got.flags & CARRY) << "the caller's carry kept";
        EXPECT_TRUE(got.flags & INTERRUPTS_ENABLED);
        if (row.key_test) {
            EXPECT_EQ(bool(got.flags & ZERO), row.zero);
        }
    }

    for (const core_mode& core : CORE_MODES) {
        SCOPED_TRACE(core.name);
        run_result result = run_on_core(core, calling, config);
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        std::vector<answer> got = answers_of(result);
        for (const expected_answer& row : rows) {
            SCOPED_TRACE(row.what);
            const answer& a = got[row.index], &e = expected[row.index];
            EXPECT_EQ(a.eax, e.eax);
            EXPECT_EQ(a.ebx, e.ebx);
            EXPECT_EQ(a.ecx, e.ecx);
            EXPECT_EQ(a.edx, e.edx);
            EXPECT_EQ(a.flags, e.flags);
        }
        EXPECT_EQ(result.end_time, reference.end_time);
    }
}

}  // namespace
