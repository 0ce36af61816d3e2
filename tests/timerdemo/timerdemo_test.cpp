// timerdemo whole, on the simulated PC, with the simulated BIOS's timer handler behind the
// program's own: each test on both builds, the program compiled for the host and the real .COM.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bios.h"
#include "bios_data_area.h"
#include "both_builds.h"
#include "console.h"
#include "pit.h"
#include "program_test.h"
#include "timerdemo.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

using vector_numbers::CTRL_C_VECTOR, vector_numbers::TIMER_VECTOR;
constexpr clocks TICK_AT_100_HZ = 11931;
constexpr clocks STANDARD_TICK = 65536;
constexpr uint16_t A_KEY = 0x1E61;
const std::string message_row = std::string(tick_message.characters, tick_message.length);

// --- What the program's process sees while timerdemo runs ---

struct message_seen {
    uint32_t tick;  // the handler's tick on which the line appeared, counted from 1
    clocks time;
    uint8_t attribute_set;  // text_attribute as the tick found it
    uint8_t row;            // where the line stood right after the tick
    std::string text;
    std::vector<uint8_t> attributes;  // of the line's characters
};

handler_address program_handler;  // the first address the program put into vector 08h
bool handler_removed;
clocks installed_at;
uint32_t handler_ticks;
std::vector<uint8_t> screen_at_tick;
uint8_t attribute_at_tick;
std::vector<message_seen> messages;
clocks tick_time;
std::vector<uint8_t> attributes_set;  // each change of text_attribute while the handler is in
uint8_t last_attribute;

std::vector<uint8_t> text_screen()
{
    const uint8_t* text_memory = memory() + linear(0xB800, 0);
    return std::vector<uint8_t>(text_memory, text_memory + 80 * 25 * 2);
}

void watch_events(const machine_event& event)
{
    if (event.number != TIMER_VECTOR) return;
    if (event.kind == event_kind::vector_set) {
        if (program_handler == 0) {
            program_handler = event.address;
            installed_at = event.time;
            last_attribute = program_variable(text_attribute, "text_attribute");
        } else {
            handler_removed = true;
        }
    } else if (event.kind == event_kind::interrupt && event.address == program_handler) {
        ++handler_ticks;
        tick_time = event.time;
        screen_at_tick = text_screen();
        attribute_at_tick = program_variable(text_attribute, "text_attribute");
    } else if (event.kind == event_kind::interrupt_return && event.address == program_handler) {
        if (text_screen() == screen_at_tick) return;
        message_seen seen = {handler_ticks, tick_time, attribute_at_tick, 0, "", {}};
        seen.row = uint8_t(bda_byte(BDA_CURSOR_POSITION + 1) - 1);
        for (int column = 0; column < tick_message.length; ++column) {
            uint32_t cell = linear(0xB800, uint16_t((seen.row * 80 + column) * 2));
            seen.text += char(read_byte(cell));
            seen.attributes.push_back(read_byte(cell + 1));
        }
        messages.push_back(seen);
    }
}

void watch_colours()
{
    if (program_handler == 0 || handler_removed) return;
    uint8_t attribute = program_variable(text_attribute, "text_attribute");
    if (attribute != last_attribute) attributes_set.push_back(last_attribute = attribute);
}

class Timerdemo : public ::testing::TestWithParam<build_kind> {
protected:
    program timerdemo() const { return program_for(GetParam(), timerdemo_main, TIMERDEM_COM); }
};

// Runs timerdemo on a fresh machine; `checks` runs in the program's process at its end, with the
// observations above, and its gtest failures fail the calling test.
run_result run_timerdemo(const program& timerdemo, machine_config config, void (*checks)() = nullptr)
{
    config.on_event = watch_events;
    config.on_poll = watch_colours;
    config.poll_interval = 1;  // each pass of the colour loop takes longer than a clock
    run_result result = run(timerdemo, std::move(config), [checks] {
        if (checks) checks();
        return !::testing::Test::HasFailure();
    });
    EXPECT_TRUE(result.end_hook_ok) << "checks inside the program failed (printed above)";
    return result;
}

machine_config prompt_then(clocks end_key_time, const char* end_key = "A", uint8_t attribute = 0x07)
{
    key_script keys;
    keys.press(milliseconds(10), "Enter");
    if (end_key) keys.press(end_key_time, end_key);
    machine_config config;
    config.keyboard = keys.bytes;
    config.initial_attribute = attribute;
    return config;
}

// What the colour rule makes of the loop's colours 0 to 16, in turn, on the given background.
uint8_t loop_attribute(int pass, uint8_t background)
{
    int colour = pass % 17;
    return uint8_t(background | (colour < 16 ? colour : 0x80));
}

// The program's writes to the timer's ports and its changes of vector 08h, in order.
std::string timer_log(const run_result& result)
{
    std::string log;
    char entry[32];
    for (const machine_event& event : result.events) {
        if (event.owner != code_owner::program) continue;
        if (event.kind == event_kind::port_out &&
            (event.port == PIT_COMMAND_PORT || event.port == PIT_CHANNEL0_PORT))
            snprintf(entry, sizeof entry, "%02X:%02X ", event.port, event.value);
        else if (event.kind == event_kind::vector_set && event.number == TIMER_VECTOR)
            snprintf(entry, sizeof entry, "08h=%s ",
                     event.address == result.initial_vector(TIMER_VECTOR) ? "bios" : "own");
        else
            continue;
        log += entry;
    }
    return log;
}

const std::string NORMAL_TIMER_LOG = "43:34 40:9B 40:2E 08h=own 43:34 40:00 40:00 08h=bios ";

// The message lines as they fall due: the 101st tick of the handler and every 101st after it, at
// 100 Hz, each written in the attribute the loop set last.
void check_messages(size_t expected_count)
{
    ASSERT_EQ(messages.size(), expected_count);
    EXPECT_EQ(handler_ticks / 101, expected_count) << "a message tick without a line";
    for (size_t k = 0; k < messages.size(); ++k) {
        const message_seen& seen = messages[k];
        SCOPED_TRACE("message " + std::to_string(k + 1));
        EXPECT_EQ(seen.tick, 101 * (k + 1));
        // The first tick comes within one period of the installation.
        clocks after = seen.time - installed_at;
        EXPECT_GE(after, (101 * (k + 1) - 1) * TICK_AT_100_HZ);
        EXPECT_LE(after, 101 * (k + 1) * TICK_AT_100_HZ + 100);
        EXPECT_EQ(seen.text, message_row);
        EXPECT_EQ(seen.row, k < 24 ? k : 23);
        EXPECT_EQ(seen.attributes, std::vector<uint8_t>(tick_message.length, seen.attribute_set));
    }
}

TEST_P(Timerdemo, MessagesInTheLoopsColoursThenRateAndVectorPutBackAndTheKeyLeftWaiting)
{
    for (uint8_t attribute : {0x07, 0x17}) {
        SCOPED_TRACE(attribute);
        static uint8_t background;
        background = attribute & 0x70;
        run_result result = run_timerdemo(timerdemo(), prompt_then(milliseconds(3500), "A", attribute), [] {
            check_messages(3);
            // The loop's colours, 0 to 16 and round again, then 15 for the end.
            ASSERT_GT(attributes_set.size(), 40u);
            for (int pass = 0; pass < 40; ++pass)
                EXPECT_EQ(attributes_set[pass], loop_attribute(pass, background)) << "pass " << pass;
            EXPECT_EQ(attributes_set.back(), background | 0x0F);
            EXPECT_EQ(pit_period(), STANDARD_TICK);
        });
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(timer_log(result), NORMAL_TIMER_LOG) << "rate first, vector second, at both ends";
        EXPECT_EQ(result.vector(TIMER_VECTOR), BIOS_TIMER_HANDLER);
        EXPECT_EQ(result.final_vectors, result.initial_vectors);
        EXPECT_EQ(result.keyboard_buffer(), std::vector<uint16_t>{A_KEY});
        for (int row = 0; row < 3; ++row) EXPECT_EQ(trimmed_row(result, row), message_row);
        EXPECT_EQ(trimmed_row(result, 3), "");
        EXPECT_EQ(result.cursor_row(), 3);
        EXPECT_EQ(result.cursor_column(), 0);
        // Every tick acknowledged exactly once: nothing left in service, no EOI too many.
        EXPECT_EQ(result.pic_in_service, 0);
        EXPECT_TRUE(result.events_of(event_kind::extra_eoi).empty());
    }
}

TEST_P(Timerdemo, MessageLinesScrollPastTheBottomRowEachInItsOwnColour)
{
    run_result result = run_timerdemo(timerdemo(), prompt_then(milliseconds(31500)), [] {
        check_messages(31);
        for (size_t k = 1; k < messages.size(); ++k) {
            clocks gap = messages[k].time - messages[k - 1].time;
            EXPECT_NEAR(double(gap), 101.0 * TICK_AT_100_HZ, 50.0) << "before message " << k + 1;
        }
        // Rows 0 to 23 hold the last 24 lines, each as it was written; the row that scrolled in
        // last is blank in the last line's attribute.
        std::vector<uint8_t> screen = text_screen();
        for (int row = 0; row < 24; ++row)
            EXPECT_EQ(screen[row * 160 + 1], messages[7 + row].attribute_set) << "row " << row;
        EXPECT_EQ(screen[24 * 160 + 1], messages.back().attribute_set);
    });
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_EQ(result.exit_code, 0);
    for (int row = 0; row < 24; ++row) EXPECT_EQ(trimmed_row(result, row), message_row) << "row " << row;
    EXPECT_EQ(trimmed_row(result, 24), "");
    EXPECT_EQ(result.cursor_row(), 24);
}

TEST_P(Timerdemo, TimeOfDayStaysWithinATickForEachRateChange)
{
    // The two rate changes each lose what was left of a count; the accounting loses nothing more.
    for (clocks end_key : {milliseconds(12300), seconds(60), milliseconds(100250)}) {
        SCOPED_TRACE(end_key);
        machine_config config = prompt_then(end_key);
        config.record_events = false;
        run_result result = run(timerdemo(), config);
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_EQ(result.exit_code, 0);
        int64_t standard_ticks = int64_t(result.end_time / STANDARD_TICK);
        EXPECT_LE(standard_ticks - int64_t(result.bios_ticks()), 2) << result.bios_ticks() << " BIOS ticks";
        EXPECT_GE(standard_ticks - int64_t(result.bios_ticks()), 0) << result.bios_ticks() << " BIOS ticks";
    }
}

TEST_P(Timerdemo, TwoCharacterKeyAtThePromptGivesOnePassAndNoMessage)
{
    for (const char* key : {"F1", "Up"}) {
        SCOPED_TRACE(key);
        machine_config config;
        config.keyboard = key_script().press(milliseconds(10), key).bytes;
        run_result result = run_timerdemo(timerdemo(), config, [] {
            EXPECT_EQ(program_variable(colour_index, "colour_index"), 1) << "one pass of the loop";
            EXPECT_TRUE(messages.empty());
            EXPECT_NE(program_variable(pending_character, "pending_character"), 0)
                << "the second character is still pending";
        });
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(timer_log(result), NORMAL_TIMER_LOG);
        for (int row = 0; row < 25; ++row) EXPECT_EQ(trimmed_row(result, row), "") << "row " << row;
        EXPECT_EQ(result.final_vectors, result.initial_vectors);
    }
}

TEST_P(Timerdemo, CtrlBreakEndsTheLoopAndIsReportedInColour15AfterRateAndVectorAreBack)
{
    run_result result =
        run_timerdemo(timerdemo(), prompt_then(milliseconds(2500), "Ctrl+Break"), [] { check_messages(2); });
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(timer_log(result), NORMAL_TIMER_LOG);
    EXPECT_EQ(result.final_vectors, result.initial_vectors);
    EXPECT_EQ(trimmed_row(result, 2), "^C");
    EXPECT_EQ(result.attribute(2, 0), 0x0F);
    EXPECT_EQ(result.attribute(2, 1), 0x0F);
    EXPECT_EQ(result.cursor_row(), 3);
    EXPECT_EQ(result.cursor_column(), 0);
    EXPECT_TRUE(result.keyboard_buffer().empty()) << "the break check empties the buffer";
}

TEST_P(Timerdemo, ShiftCtrlAltAndTheLocksAloneDoNotEndTheLoop)
{
    key_script keys;
    keys.press(milliseconds(10), "Enter");
    const char* modifiers[] = {"Shift", "RightShift", "Ctrl",    "RightCtrl",
                               "Alt",   "CapsLock",   "NumLock", "ScrollLock"};
    clocks at = milliseconds(300);
    for (const char* key : modifiers) keys.press(at += milliseconds(250), key);
    keys.press(milliseconds(3200), "A");
    machine_config config;
    config.keyboard = keys.bytes;
    run_result result = run_timerdemo(timerdemo(), config, [] { check_messages(3); });
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_GE(result.end_time, milliseconds(3200));
    // CapsLock is on now: the A comes as a capital, and it is the one key in the buffer.
    EXPECT_EQ(result.keyboard_buffer(), std::vector<uint16_t>{0x1E41});
    EXPECT_EQ(timer_log(result), NORMAL_TIMER_LOG);
}

// --- Ctrl+C noticed by DOS, with BREAK on ---

// Which DOS call of the demonstration raised interrupt 23h: the function, and how many times the
// program had changed vector 08h before it.
std::string where_ctrl_c_was_noticed(const run_result& result)
{
    uint8_t function = 0;
    int vector_changes = 0, rate_writes = 0;
    for (const machine_event& event : result.events) {
        if (event.kind == event_kind::dos_call) function = event.number;
        if (event.owner == code_owner::program && event.kind == event_kind::vector_set &&
            event.number == TIMER_VECTOR)
            ++vector_changes;
        if (event.owner == code_owner::program && event.kind == event_kind::port_out &&
            event.port == PIT_COMMAND_PORT)
            ++rate_writes;
        if (event.kind == event_kind::interrupt && event.number == CTRL_C_VECTOR) {
            char where[96];
            snprintf(where, sizeof where, "function %02Xh after %d rate and %d vector changes", function,
                     rate_writes, vector_changes);
            return where;
        }
    }
    return "not noticed";
}

// Ctrl+C typed ahead behind a Ctrl+Enter at the prompt, its C arriving at every point of the
// demonstration's start: DOS notices it in the call that reads vector 08h, in the one that
// installs the handler, or, once the C has ended the loop like any key, in the one that puts the
// vector back. On each path the timer ends at the standard rate and vector 08h as it was.
TEST_P(Timerdemo, CtrlCNoticedByDosPutsBackRateThenVectorOnEveryPath)
{
    const std::map<std::string, std::string> expected_logs = {
        {"function 35h after 1 rate and 0 vector changes", "43:34 40:9B 40:2E 43:34 40:00 40:00 "},
        {"function 25h after 1 rate and 0 vector changes", "43:34 40:9B 40:2E 43:34 40:00 40:00 08h=bios "},
        {"function 25h after 2 rate and 1 vector changes",
         "43:34 40:9B 40:2E 08h=own 43:34 40:00 40:00 08h=bios "},
    };
    auto ctrl_c_at = [](clocks c_time) {
        machine_config config;
        config.keyboard = key_script().send(0, {0x1D, 0x1C}).send(c_time, {0x2E, 0xAE, 0x9C, 0x9D}).bytes;
        config.dos_break_checking = true;
        return config;
    };
    // Where the demonstration starts, as this build times it: its first write of the timer's rate
    // in a run whose C comes long after.
    run_result probe = run(timerdemo(), ctrl_c_at(milliseconds(100)));
    clocks start = 0;
    for (const machine_event& event : probe.events_of(event_kind::port_out))
        if (event.port == PIT_COMMAND_PORT && start == 0) start = event.time;
    ASSERT_GT(start, milliseconds(1)) << probe.describe();
    std::map<std::string, int> paths;
    for (clocks c_time = start - milliseconds(1); c_time < start + milliseconds(3); c_time += 15) {
        SCOPED_TRACE(c_time);
        machine_config config = ctrl_c_at(c_time);
        run_result result = run(timerdemo(), config, [] { return pit_period() == STANDARD_TICK; });
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_EQ(result.exit_code, 255);
        EXPECT_TRUE(result.end_hook_ok) << "the timer is not at the standard rate";
        EXPECT_EQ(result.final_vectors, result.initial_vectors);
        EXPECT_EQ(result.standard_output, "^C\r\n") << "DOS's echo, and no report";
        std::string where = where_ctrl_c_was_noticed(result);
        ++paths[where];
        auto expected = expected_logs.find(where);
        ASSERT_NE(expected, expected_logs.end()) << where;
        EXPECT_EQ(timer_log(result), expected->second) << where;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(paths.size(), expected_logs.size()) << "the sweep missed a path";
}

INSTANTIATE_TEST_SUITE_P(Builds, Timerdemo, ::testing::ValuesIn(every_build), build_name);

}  // namespace
