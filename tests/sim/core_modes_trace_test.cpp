// The library's processor core runs translated blocks between the points where an interrupt can become due,
// and falls back to one instruction at a time where it must. Run both ways, a long stretch of each
// program must give the same trace to the byte (every port access, text write and interrupt at the
// same virtual time), the same screen and the same end.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <sstream>

#include "machine_state.h"
#include "processor.h"
#include "scenario.h"
#include "traced_run.h"

namespace {

using namespace sim;

traced_run run_on_core(const char* com_path, const key_script& keys, bool per_instruction)
{
    machine_config config;
    config.keyboard = keys.bytes;
    // The run's process inherits the choice: the library's core, one way or the other.
    choose_processor_core(processor_core_kind::library);
    run_per_instruction(per_instruction);
    traced_run run = run_traced(program::com_file(com_path), config);
    run_per_instruction(false);
    return run;
}

// The first line where the two traces part, for the failure message.
std::string first_difference(const std::string& a, const std::string& b)
{
    std::istringstream left(a), right(b);
    std::string l, r;
    for (int line = 1;; ++line) {
        bool more_left = bool(std::getline(left, l)), more_right = bool(std::getline(right, r));
        if (!more_left && !more_right) return "none";
        if (l != r || more_left != more_right)
            return "line " + std::to_string(line) + ":\n  per instruction: " + l + "\n  in blocks:       " + r;
    }
}

struct long_run {
    const char* what;
    const char* com_path;
    key_script keys;
    outcome how;
    int exit_code;
};

TEST(CoreInBlocks, GivesTheTraceOfThePerInstructionCoreToTheByte)
{
    key_script timerdemo_keys;
    timerdemo_keys.press(milliseconds(10), "Enter").press(seconds(20), "Pause").press(seconds(22), "Space");
    timerdemo_keys.press(seconds(60), "A");
    // keydemo: the fills with Shift, the right Ctrl and ScrollLock passed on, Pause and Ctrl+Pause
    // swallowed, a pause with the 83-key keyboard's Ctrl+NumLock until the next key, then the
    // 83-key keyboard's Break (Ctrl+ScrollLock), which ends it with ^C. The per-instruction core
    // takes about a second of the machine's for each virtual second of keydemo's fills, so this
    // run is shorter than timerdemo's.
    key_script keydemo_keys;
    keydemo_keys.press(milliseconds(10), "Enter").press(milliseconds(600), "Shift").press(milliseconds(900), "RightCtrl");
    keydemo_keys.press(milliseconds(1200), "ScrollLock").press(milliseconds(1500), "Pause");
    keydemo_keys.press(milliseconds(1800), "Ctrl+Pause").press(milliseconds(2100), "Ctrl+NumLock");
    keydemo_keys.press(milliseconds(3000), "Space").press(milliseconds(4000), "Ctrl+ScrollLock");
    const long_run runs[] = {
        {"timerdemo, 60 s with a pause", TIMERDEM_COM, timerdemo_keys, outcome::ended, 0},
        {"keydemo, 4 s of fills with each path through its filter and Break", KEYDEMO_COM, keydemo_keys,
         outcome::ended, 255},
    };
    for (const long_run& run : runs) {
        SCOPED_TRACE(run.what);
        traced_run exact = run_on_core(run.com_path, run.keys, true);
        traced_run blocks = run_on_core(run.com_path, run.keys, false);
        ASSERT_EQ(exact.result.how, run.how) << exact.result.describe();
        EXPECT_EQ(exact.result.exit_code, run.exit_code);
        EXPECT_GT(exact.trace.size(), 10000u);
        EXPECT_TRUE(exact.trace == blocks.trace) << first_difference(exact.trace, blocks.trace);
        EXPECT_EQ(blocks.result.how, exact.result.how) << blocks.result.describe();
        EXPECT_EQ(blocks.result.exit_code, exact.result.exit_code);
        EXPECT_EQ(blocks.result.standard_output, exact.result.standard_output);
        EXPECT_EQ(blocks.result.final_vectors, exact.result.final_vectors);
        EXPECT_EQ(blocks.result.end_time, exact.result.end_time);
        EXPECT_TRUE(blocks.result.memory == exact.result.memory) << "the memory (screen, variables) differs";
    }
}

// Every text write of a run, a line each with its virtual time, cell and bytes: written by the
// program's process, which the run forks, to a file of the test's.
FILE* text_write_output;

struct text_write_run {
    run_result result;
    std::string writes;
};

text_write_run run_with_text_writes(const std::vector<uint8_t>& code, bool per_instruction)
{
    text_write_output = tmpfile();
    machine_config config;
    config.record_events = false;
    config.on_event = [](const machine_event& event) {
        if (event.kind == event_kind::text_write)
            fprintf(text_write_output, "%llu %05X %02X %02X\n", static_cast<unsigned long long>(event.time),
                    event.address, event.number, event.value);
    };
    program fixture;
    fixture.com_image = code;
    choose_processor_core(processor_core_kind::library);
    run_per_instruction(per_instruction);
    text_write_run run = {sim::run(fixture, config,
                                   [] {
                                       fflush(text_write_output);
                                       return true;
                                   }),
                          {}};
    run_per_instruction(false);
    rewind(text_write_output);
    char line[64];
    while (fgets(line, sizeof line, text_write_output)) run.writes += line;
    fclose(text_write_output);
    return run;
}

struct text_writer {
    const char* what;
    std::vector<uint8_t> code;
};

// Code that writes text memory in ways that the core in blocks must hand to the exact emulator,
// which places each write at its instruction: 64 passes of 2000 writes each, about 80 ms with the
// BIOS's timer ticks among them, then DOS's end.
TEST(CoreInBlocks, GivesEachWriteToTextMemoryItsTimeThroughEverySegmentRegister)
{
    const text_writer rows[] = {
        {"ES loaded in one block, stored through in the blocks after it",
         {0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0xBA, 0x40, 0x00, 0x31, 0xFF, 0xB9, 0xD0, 0x07, 0xB8,
          0x41, 0x1F, 0xAB, 0x40, 0xE2, 0xFC, 0x4A, 0x75, 0xF1, 0xB8, 0x00, 0x4C, 0xCD, 0x21}},
        {"DS loaded in a block that ends there, moves in a loop after it",
         {0xB8, 0x00, 0xB8, 0x8E, 0xD8, 0xEB, 0x00, 0xBA, 0x40, 0x00, 0x31, 0xDB, 0xB9, 0xD0, 0x07,
          0x88, 0x0F, 0x43, 0x43, 0xE2, 0xFA, 0x4A, 0x75, 0xF2, 0xB8, 0x00, 0x4C, 0xCD, 0x21}},
        {"an FS prefix",
         {0xB8, 0x00, 0xB8, 0x8E, 0xE0, 0xEB, 0x00, 0xBA, 0x40, 0x00, 0x31, 0xDB, 0xB9, 0xD0, 0x07,
          0x64, 0x88, 0x0F, 0x43, 0x43, 0xE2, 0xF9, 0x4A, 0x75, 0xF1, 0xB8, 0x00, 0x4C, 0xCD, 0x21}},
        {"a 32-bit offset from the program's own segment",
         {0x66, 0xBB, 0x00, 0x80, 0x0A, 0x00, 0xBA, 0x40, 0x00, 0xB9, 0xD0, 0x07,
          0x67, 0x88, 0x0B, 0x66, 0x43, 0x66, 0x43, 0xE2, 0xF7, 0x66, 0x81, 0xEB,
          0xA0, 0x0F, 0x00, 0x00, 0x4A, 0x75, 0xEA, 0xB8, 0x00, 0x4C, 0xCD, 0x21}},
        {"the stack in text memory",
         {0xB8, 0x00, 0xB8, 0x8E, 0xD0, 0xBC, 0x00, 0x10, 0xEB, 0x00, 0xBA, 0x40, 0x00, 0xB9,
          0xD0, 0x07, 0x51, 0x59, 0xE2, 0xFC, 0x4A, 0x75, 0xF6, 0xB8, 0x00, 0x4C, 0xCD, 0x21}},
    };
    for (const text_writer& row : rows) {
        SCOPED_TRACE(row.what);
        text_write_run exact = run_with_text_writes(row.code, true);
        text_write_run blocks = run_with_text_writes(row.code, false);
        ASSERT_EQ(exact.result.how, outcome::ended) << exact.result.describe();
        EXPECT_GT(std::count(exact.writes.begin(), exact.writes.end(), '\n'), 64 * 2000 - 1);
        EXPECT_TRUE(exact.writes == blocks.writes) << first_difference(exact.writes, blocks.writes);
        EXPECT_EQ(blocks.result.how, exact.result.how) << blocks.result.describe();
        EXPECT_EQ(blocks.result.end_time, exact.result.end_time);
        EXPECT_TRUE(blocks.result.memory == exact.result.memory) << "the memory differs";
    }
}

}  // namespace
