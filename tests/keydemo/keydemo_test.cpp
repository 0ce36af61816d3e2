// keydemo whole, on the simulated PC, with the simulated BIOS keyboard handler behind the filter:
// each test on both builds, the program compiled for the host and the real .COM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios.h"
#include "bios_data_area.h"
#include "console.h"
#include "keydemo.h"
#include "keydemo_run.h"
#include "pic.h"
#include "program_test.h"
#include "random.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

using vector_numbers::BREAK_VECTOR, vector_numbers::KEYBOARD_VECTOR;
constexpr uint8_t MODE_13H = 0x13;
constexpr uint32_t FRAME_BUFFER = 0xA0000;
constexpr uint32_t FRAME_BUFFER_SIZE = 64000;
constexpr uint32_t GRAPHICS_SEGMENT_SIZE = 0x10000;
constexpr uint16_t A_KEY = 0x1E61;

// The key that answers the intro prompt, and the key that ends the fills.
key_script prompt_then(clocks end_key_time, const char* end_key = "A")
{
    key_script keys;
    keys.press(milliseconds(10), "Enter");
    if (end_key) keys.press(end_key_time, end_key);
    return keys;
}

machine_config with_keys(const key_script& keys)
{
    machine_config config;
    config.keyboard = keys.bytes;
    return config;
}

int interrupts_of(const run_result& result, uint8_t number)
{
    int count = 0;
    for (const machine_event& event : result.events_of(event_kind::interrupt))
        count += event.number == number;
    return count;
}

int program_eois(const run_result& result)
{
    int count = 0;
    for (const machine_event& event : result.events_of(event_kind::port_out))
        count += event.owner == code_owner::program && event.port == PIC_COMMAND_PORT &&
                 event.value == NON_SPECIFIC_EOI;
    return count;
}

// What the program's process sees while it runs: each fill's colour as the frame buffer holds it,
// and the screen mode and fill count whenever vector 09h changes.
struct vector_change {
    handler_address address;
    uint8_t video_mode;
    size_t fills_before;
};
uint32_t watched_seed;
uint8_t previous_colour;
std::vector<uint8_t> fill_colours;
std::vector<vector_change> vector_09h_changes;
int frame_buffer_faults;

// At every point the program passes: the fill in progress has stored its colour upward from the
// first byte, and the rest still holds the fill before, whole (0, the mode switch's clear, before
// the first fill and beyond the 64000 bytes).
void watch_frame_buffer()
{
    uint32_t seed = program_variable(random_seed, "random_seed");
    if (bda_byte(BDA_VIDEO_MODE) != MODE_13H || seed == 0) return;
    uint8_t colour = uint8_t((uint64_t(seed) * 200) >> 32);
    if (seed != watched_seed) {
        watched_seed = seed;
        previous_colour = fill_colours.empty() ? 0 : fill_colours.back();
        fill_colours.push_back(colour);
    }
    const uint8_t* frame = memory() + FRAME_BUFFER;
    uint32_t stored = 0;
    while (stored < FRAME_BUFFER_SIZE && frame[stored] == colour) ++stored;
    for (uint32_t i = stored; i < GRAPHICS_SEGMENT_SIZE; ++i) {
        uint8_t expected = i < FRAME_BUFFER_SIZE ? previous_colour : 0;
        if (frame[i] != expected && frame_buffer_faults++ < 5)
            ADD_FAILURE() << "fill " << fill_colours.size() << " in colour " << int(colour)
                          << ", stored up to " << stored << ": byte " << i << " holds " << int(frame[i])
                          << ", not " << int(expected);
    }
}

void watch_vector_changes(const machine_event& event)
{
    if (event.kind == event_kind::vector_set && event.number == KEYBOARD_VECTOR)
        vector_09h_changes.push_back({event.address, bda_byte(BDA_VIDEO_MODE), fill_colours.size()});
}

class Keydemo : public ::testing::TestWithParam<build_kind> {
protected:
    program keydemo() const { return keydemo_run::keydemo(GetParam()); }
};

TEST_P(Keydemo, FillsInTheColourSequenceUntilAKeyThenPutsBackModeAndVectorAndLeavesTheKey)
{
    machine_config config = with_keys(prompt_then(milliseconds(400)));
    config.poll_interval = 997;  // many points inside every fill of about 16000 clocks
    config.on_poll = watch_frame_buffer;
    config.on_event = watch_vector_changes;
    run_result result = keydemo_run::run(keydemo(), config, [] {
        const uint8_t first_colours[] = {0, 6, 172, 40, 54, 134, 63, 32, 74, 85};
        EXPECT_GE(fill_colours.size(), 10u);
        for (size_t i = 0; i < 10 && i < fill_colours.size(); ++i)
            EXPECT_EQ(fill_colours[i], first_colours[i]) << "fill " << i + 1;
        EXPECT_EQ(fill_colours.size(), keydemo_run::calls_to_reach(program_variable(random_seed, "random_seed")))
            << "every fill seen whole";
        // The filter goes in while the text screen is still up and comes out after it is back.
        EXPECT_EQ(vector_09h_changes.size(), 2u);
        if (vector_09h_changes.size() == 2) {
            EXPECT_EQ(vector_09h_changes[0].address,
                      program_handler(keyboard_filter_handler, "keyboard_filter_handler"));
            EXPECT_EQ(vector_09h_changes[0].video_mode, 0x03);
            EXPECT_EQ(vector_09h_changes[0].fills_before, 0u);
            EXPECT_EQ(vector_09h_changes[1].address, BIOS_KEYBOARD_HANDLER);
            EXPECT_EQ(vector_09h_changes[1].video_mode, 0x03);
            EXPECT_EQ(vector_09h_changes[1].fills_before, fill_colours.size());
        }
        return !::testing::Test::HasFailure();
    });
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_TRUE(result.end_hook_ok) << "checks in the program's process failed (printed above)";
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.video_mode(), 0x03);
    EXPECT_EQ(result.vector(KEYBOARD_VECTOR), result.initial_vector(KEYBOARD_VECTOR));
    EXPECT_EQ(result.final_vectors, result.initial_vectors);
    EXPECT_EQ(result.keyboard_buffer(), std::vector<uint16_t>{A_KEY}) << "the key that ended the fills";
    // What is set up last is put back first.
    std::vector<std::string> changes;
    for (const machine_event& event : result.events) {
        if (event.kind == event_kind::video_mode_set)
            changes.push_back("mode " + std::to_string(event.number));
        if (event.kind == event_kind::vector_set && event.number == KEYBOARD_VECTOR)
            changes.push_back(event.address == BIOS_KEYBOARD_HANDLER ? "09h to the BIOS"
                                                                     : "09h to the program");
    }
    EXPECT_EQ(changes,
              (std::vector<std::string>{"09h to the program", "mode 19", "mode 3", "09h to the BIOS"}));
    // A fill takes about 13.5 ms of the machine's time: nearly 30 fit before the key at 400 ms.
    EXPECT_GE(keydemo_run::fills_made(result), 20u);
    EXPECT_EQ(trimmed_row(result, 0), "") << "text mode 03h, cleared by the mode switch";
}

struct quiet_key {
    const char* name;
    int filter_eois;  // the bytes the filter swallows and acknowledges itself
};

TEST_P(Keydemo, PauseBreakAndTheShiftAndLockKeysNeitherEndNorHoldUpTheFills)
{
    // The same fills as a run with nothing pressed in between: a key that paused the BIOS would
    // hold the program until the next key, which it would then use up, and so never end.
    run_result baseline = keydemo_run::run(keydemo(), with_keys(prompt_then(seconds(1))));
    ASSERT_EQ(baseline.how, outcome::ended) << baseline.describe();
    uint32_t baseline_fills = keydemo_run::fills_made(baseline);
    EXPECT_EQ(program_eois(baseline), 0);

    const quiet_key keys[] = {
        {"Pause", 6}, {"Ctrl+Pause", 1}, {"Shift", 0},   {"RightShift", 0}, {"Ctrl", 0},
        {"Alt", 0},   {"CapsLock", 0},   {"NumLock", 0}, {"ScrollLock", 0}, {"RightCtrl", 0},
    };
    for (const quiet_key& key : keys) {
        SCOPED_TRACE(key.name);
        key_script script = prompt_then(seconds(1));
        script.press(milliseconds(300), key.name).press(milliseconds(600), key.name);
        run_result result = keydemo_run::run(keydemo(), with_keys(script));
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NEAR(double(keydemo_run::fills_made(result)), double(baseline_fills), 1.0);
        EXPECT_GE(result.end_time, seconds(1));
        EXPECT_EQ(interrupts_of(result, BREAK_VECTOR), 0) << "no break raised";
        EXPECT_EQ(program_eois(result), 2 * key.filter_eois);
        EXPECT_EQ(result.bda_byte(BDA_SHIFT_FLAGS_2) & HOLD_STATE, 0);
        std::vector<uint16_t> buffer = result.keyboard_buffer();
        ASSERT_EQ(buffer.size(), 1u) << "only the key that ended the fills";
        EXPECT_EQ(buffer[0] >> 8, A_KEY >> 8);
        EXPECT_EQ(result.final_vectors, result.initial_vectors);
        EXPECT_EQ(result.video_mode(), 0x03);
    }
}

TEST_P(Keydemo, CtrlScrollLockBreaksThroughTheBiosEndsTheFillsInTextModeWithCaretC)
{
    // The 83-key keyboard's Break: 46h without E0h, which the filter passes on. Started in the
    // monochrome mode 07h, the program still ends in mode 03h, and the "^C" goes to that mode's
    // text memory at B800h, where it is seen.
    for (uint8_t initial_mode : {0x03, 0x07}) {
        SCOPED_TRACE(int(initial_mode));
        key_script keys = prompt_then(0, nullptr);
        keys.press(milliseconds(300), "Ctrl+ScrollLock");
        machine_config config = with_keys(keys);
        config.initial_video_mode = initial_mode;
        run_result result = keydemo_run::run(keydemo(), config);
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_EQ(result.exit_code, 255);
        EXPECT_EQ(interrupts_of(result, BREAK_VECTOR), 1);
        EXPECT_LT(result.end_time, milliseconds(300) + milliseconds(50)) << "ended after the fill in progress";
        EXPECT_EQ(result.video_mode(), 0x03);
        EXPECT_EQ(trimmed_row(result, 0), "^C");
        EXPECT_EQ(result.cursor_row(), 1);
        EXPECT_EQ(result.cursor_column(), 0);
        EXPECT_EQ(result.final_vectors, result.initial_vectors) << "vector 09h back before the end";
        EXPECT_TRUE(result.keyboard_buffer().empty()) << "the break check empties the buffer";
    }
}

struct waiting_key {
    const char* what;
    key_script keys;
    std::vector<uint16_t> buffer_at_end;
};

TEST_P(Keydemo, AKeyAlreadyWaitingWhenTheFillsStartGivesExactlyOneFill)
{
    const waiting_key rows[] = {
        // Up gives two characters: 0 answers the prompt, its scan code stays pending.
        {"a two-character key at the prompt", key_script().press(milliseconds(10), "Up"), {}},
        {"a key typed ahead at the prompt", key_script().press(0, "Enter").press(0, "A"), {A_KEY}},
    };
    for (const waiting_key& row : rows) {
        SCOPED_TRACE(row.what);
        run_result result = keydemo_run::run(keydemo(), with_keys(row.keys));
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(keydemo_run::fills_made(result), 1u);
        EXPECT_EQ(result.keyboard_buffer(), row.buffer_at_end);
        EXPECT_EQ(result.final_vectors, result.initial_vectors);
    }
}

struct early_end {
    const char* what;
    key_script keys;
    bool ctrl_c_before_installation;  // typed just before the DOS call that installs the filter
    size_t vector_09h_changes;
};

// The number of the DOS call (from 1) that installs the filter, on the build of `keydemo`: the
// call before the first change of vector 09h.
uint32_t installing_dos_call(const program& keydemo)
{
    run_result probe = keydemo_run::run(keydemo, with_keys(prompt_then(milliseconds(300))));
    uint32_t calls = 0;
    for (const machine_event& event : probe.events) {
        calls += event.kind == event_kind::dos_call;
        if (event.kind == event_kind::vector_set && event.number == KEYBOARD_VECTOR) return calls;
    }
    ADD_FAILURE() << "the filter was never installed: " << probe.describe();
    return 0;
}

TEST_P(Keydemo, CtrlCNoticedByDosWhileTheFilterIsInPutsBackTextModeAndVector09h)
{
    const early_end rows[] = {
        // Ctrl+C ends the fills like any key; DOS notices it at the removal's vector call, with
        // the filter still in place.
        {"during the fills", prompt_then(milliseconds(300), "Ctrl+C"), false, 2},
        // Typed ahead behind a Ctrl+Enter at the prompt: DOS notices it at the installation's
        // first call, which reads vector 09h, before anything has changed.
        {"typed ahead, noticed before vector 09h is saved",
         key_script().send(0, {0x1D, 0x1C, 0x2E, 0xAE, 0x9C, 0x9D}), false, 0},
        // Typed as the installation's second call begins, with vector 09h saved but not yet
        // changed: the early end writes it back unchanged.
        {"noticed after vector 09h is saved", key_script().press(0, "Enter"), true, 1},
    };
    for (const early_end& row : rows) {
        SCOPED_TRACE(row.what);
        machine_config config = with_keys(row.keys);
        config.dos_break_checking = true;
        if (row.ctrl_c_before_installation) config.ctrl_c_before_dos_call = installing_dos_call(keydemo());
        run_result result = keydemo_run::run(keydemo(), config);
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_EQ(result.exit_code, 255);
        EXPECT_EQ(result.standard_output, "^C\r\n");
        EXPECT_EQ(result.video_mode(), 0x03);
        EXPECT_EQ(trimmed_row(result, 0), "^C") << "DOS's echo stays on the text screen";
        EXPECT_EQ(result.final_vectors, result.initial_vectors);
        size_t changes = 0;
        for (const machine_event& event : result.events_of(event_kind::vector_set))
            changes += event.number == KEYBOARD_VECTOR;
        EXPECT_EQ(changes, row.vector_09h_changes) << "which DOS call noticed the Ctrl+C";
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, Keydemo, ::testing::ValuesIn(every_build), build_name);

// A routine of the program called directly: the host build only.
TEST(KeydemoEarlyEnd, RoutinePutsBackWhatIsChangedAndLeavesTheRest)
{
    // With the filter in and the graphics screen up: both go back.
    run_result result = run_checks_in_program(+[] {
        console_start();
        install_keyboard_filter();
        set_video_mode(0x13);
        put_back_after_early_end();
        EXPECT_EQ(get_video_mode(), 0x03);
        EXPECT_EQ(get_interrupt_vector(KEYBOARD_VECTOR), BIOS_KEYBOARD_HANDLER);
    });
    EXPECT_EQ(result.final_vectors, result.initial_vectors);

    // Nothing changed yet, text on a text screen: the screen stays as it is, the vector untouched.
    result = run_checks_in_program(+[] {
        console_start();
        console_write("^C");
        put_back_after_early_end();
    });
    EXPECT_EQ(trimmed_row(result, 0), "^C");
    EXPECT_TRUE(result.events_of(event_kind::video_mode_set).empty());
    for (const machine_event& event : result.events_of(event_kind::vector_set))
        EXPECT_NE(event.number, KEYBOARD_VECTOR);
}

}  // namespace
