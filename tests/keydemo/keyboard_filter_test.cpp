// The keyboard filter byte by byte, with a previous handler of the test's own that records what
// reaches it and acknowledges it, as the BIOS handler would.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "keyboard_controller.h"
#include "keydemo.h"
#include "machine_state.h"
#include "pic.h"
#include "program_test.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

using vector_numbers::KEYBOARD_VECTOR;

// Only the first 64 bytes are kept, while seen_count goes on counting past them, as in the long
// stream. The tests compare differences in the count, so it need not start from 0.
uint8_t seen_by_previous[64];
int seen_count;
// Counted apart because this handler's commands are logged as the program's own, just like the
// filter's. The filter's share is the logged total minus this count.
int previous_acknowledgements;

// Reads the data port a second time for a byte the filter passes on, so it also shows that the
// filter's own read leaves the byte there. Its end-of-interrupt command is the only one such a
// byte may get.
INTERRUPT_HANDLER(recording_previous_handler)
{
    uint8_t byte = port_in(KEYBOARD_DATA_PORT);
    if (seen_count < 64) seen_by_previous[seen_count] = byte;
    ++seen_count;
    ++previous_acknowledgements;
    port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);
}

// The keyboard sends `byte` now; returns once its interrupt has been handled.
void deliver(uint8_t byte)
{
    keyboard_send(byte);
    // The answer of key_available is not used; calling it lets the simulated machine move on. The
    // loop polls at least once, even if the keyboard already counts as exhausted.
    do key_available();
    while (!keyboard_exhausted());
}

// End-of-interrupt commands the program's own code wrote since event `first`.
int program_eois_since(uint32_t first)
{
    // Includes the commands of recording_previous_handler, which the caller has to subtract.
    int count = 0;
    for (uint32_t i = first; i < state().event_count; ++i) {
        const machine_event& event = state().events[i];
        if (event.kind == event_kind::port_out && event.owner == code_owner::program &&
            event.port == PIC_COMMAND_PORT && event.value == NON_SPECIFIC_EOI)
            ++count;
    }
    return count;
}

constexpr bool SWALLOWED = true, PASSED = false;

// One byte and what must hold right after its interrupt. The two flags are independent: E0h inside
// an open Pause sequence is swallowed and leaves both at 1.
struct byte_step {
    uint8_t byte;
    bool swallowed;        // acknowledged by the filter, never seen by the previous handler
    uint8_t pause_after;   // pause_sequence_active afterwards
    uint8_t prefix_after;  // extended_prefix_seen afterwards
};

struct sequence_row {
    std::string what;
    std::vector<byte_step> steps;
};

// Just the closing C5h brings the flag back to 0. The second E1h arrives with the sequence already
// open and neither restarts nor ends it.
const std::vector<byte_step> pause_key = {{0xE1, SWALLOWED, 1, 0}, {0x1D, SWALLOWED, 1, 0},
                                          {0x45, SWALLOWED, 1, 0}, {0xE1, SWALLOWED, 1, 0},
                                          {0x9D, SWALLOWED, 1, 0}, {0xC5, SWALLOWED, 0, 0}};

// Takes its first operand by value and extends that copy, so pause_key itself stays at six steps
// when pause_key + pause_key builds twelve.
std::vector<byte_step> operator+(std::vector<byte_step> first, const std::vector<byte_step>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Every sequence starts on a fresh machine with the filter just installed.
const std::vector<sequence_row> sequences = {
    {"Pause", pause_key},
    {"Break on the enhanced keyboard (Ctrl+Pause)",
     {{0xE0, PASSED, 0, 1}, {0x46, SWALLOWED, 0, 0}, {0xE0, PASSED, 0, 1}, {0xC6, PASSED, 0, 0}}},
    {"A pressed and released", {{0x1E, PASSED, 0, 0}, {0x9E, PASSED, 0, 0}}},
    {"the enhanced keyboard's Up arrow",
     {{0xE0, PASSED, 0, 1}, {0x48, PASSED, 0, 0}, {0xE0, PASSED, 0, 1}, {0xC8, PASSED, 0, 0}}},
    {"ScrollLock", {{0x46, PASSED, 0, 0}, {0xC6, PASSED, 0, 0}}},
    {"Ctrl alone", {{0x1D, PASSED, 0, 0}, {0x9D, PASSED, 0, 0}}},
    // The cases around the edges of the sequences.
    {"two Pause presses in a row", pause_key + pause_key},
    {"NumLock: its release C5h with no sequence open", {{0x45, PASSED, 0, 0}, {0xC5, PASSED, 0, 0}}},
    {"Ctrl+ScrollLock, the 83-key keyboard's Break: 46h not after E0h",
     {{0x1D, PASSED, 0, 0}, {0x46, PASSED, 0, 0}, {0xC6, PASSED, 0, 0}, {0x9D, PASSED, 0, 0}}},
    {"E0h E0h 46h", {{0xE0, PASSED, 0, 1}, {0xE0, PASSED, 0, 1}, {0x46, SWALLOWED, 0, 0}}},
    {"the byte after a swallowed 46h is judged without the prefix",
     {{0xE0, PASSED, 0, 1}, {0x46, SWALLOWED, 0, 0}, {0x46, PASSED, 0, 0}}},
    {"E0h and 46h inside an open Pause sequence, then a 46h after it",
     {{0xE1, SWALLOWED, 1, 0},
      {0xE0, SWALLOWED, 1, 1},
      {0x46, SWALLOWED, 1, 0},
      {0xE0, SWALLOWED, 1, 1},
      {0xC5, SWALLOWED, 0, 0},
      {0x46, PASSED, 0, 0}}},
    {"an E1h right after E0h opens the sequence",
     std::vector<byte_step>{{0xE0, PASSED, 0, 1}} + pause_key + std::vector<byte_step>{{0x1E, PASSED, 0, 0}}},
    {"a sequence left open swallows ordinary keys until a C5h",
     {{0xE1, SWALLOWED, 1, 0},
      {0x1E, SWALLOWED, 1, 0},
      {0x9E, SWALLOWED, 1, 0},
      {0xC5, SWALLOWED, 0, 0},
      {0x1E, PASSED, 0, 0}}},
};

// Carries the row into the checks: they are passed as a plain function pointer, made by the +
// before the lambda, and so cannot capture it. Must be set before each run.
const sequence_row* current_sequence;

TEST(KeyboardFilter, EachByteIsSwallowedAndAcknowledgedOrPassedOnAsTheTablesSay)
{
    for (const sequence_row& row : sequences) {
        SCOPED_TRACE(row.what);
        current_sequence = &row;
        run_result result = run_checks_in_program(+[] {
            const sequence_row& row = *current_sequence;
            handler_address recorder = address_of(recording_previous_handler);
            // Has to come before the installation, which saves whatever handler the vector holds
            // at that moment. Otherwise the bytes passed on would not reach the recorder.
            set_interrupt_vector(KEYBOARD_VECTOR, recorder);
            pause_sequence_active = 1;  // whatever they hold, installing clears them first
            extended_prefix_seen = 1;
            install_keyboard_filter();
            EXPECT_EQ(pause_sequence_active, 0);
            EXPECT_EQ(extended_prefix_seen, 0);
            EXPECT_EQ(previous_keyboard_handler, recorder);
            EXPECT_EQ(get_interrupt_vector(KEYBOARD_VECTOR), address_of(keyboard_filter_handler));

            for (size_t i = 0; i < row.steps.size(); ++i) {
                const byte_step& step = row.steps[i];
                SCOPED_TRACE("byte " + std::to_string(i) + ": " + std::to_string(step.byte));
                int seen_before = seen_count, acknowledged_before = previous_acknowledgements;
                uint32_t events_before = state().event_count;
                deliver(step.byte);
                int by_previous = previous_acknowledgements - acknowledged_before;
                // A byte passed on gives one command in the log and one from the recorder, 1 - 1 =
                // 0 for the filter. A swallowed byte gives 1 - 0 = 1.
                int by_filter = program_eois_since(events_before) - by_previous;
                EXPECT_EQ(seen_count - seen_before, step.swallowed ? 0 : 1);
                // If the byte never arrived, the count check above has already failed and this
                // slot holds nothing from this step, so it is not compared.
                if (!step.swallowed && seen_count > seen_before) {
                    EXPECT_EQ(seen_by_previous[seen_before], step.byte) << "the same byte again";
                }
                EXPECT_EQ(by_filter, step.swallowed ? 1 : 0) << "end-of-interrupt commands from the filter";
                EXPECT_EQ(state().pic.in_service, 0) << "acknowledged by someone";
                EXPECT_EQ(pause_sequence_active, step.pause_after);
                EXPECT_EQ(extended_prefix_seen, step.prefix_after);
            }

            remove_keyboard_filter();
            EXPECT_EQ(get_interrupt_vector(KEYBOARD_VECTOR), recorder);
            // Counted afresh, since the loop's own seen_before is out of scope and belongs to an
            // earlier byte.
            int seen_before = seen_count;
            deliver(0xE1);  // the filter would swallow it
            EXPECT_EQ(seen_count, seen_before + 1)
                << "after the removal every byte reaches the previous handler";
        });
        EXPECT_TRUE(result.events_of(event_kind::extra_eoi).empty()) << "no byte acknowledged twice";
    }
}

// The filter's state table, written out plainly.
enum class filter_state : uint8_t { idle, after_prefix, in_pause };

// What the filter should do with one byte, and the state in which the next byte must be judged.
struct model_step {
    bool swallowed;
    filter_state next;
};

// A pure function of state and byte, so the expected results owe nothing to the filter's code.
// After the prefix only 46h is treated differently from idle: E0h 46h passes the first byte and
// swallows the second, while 46h from idle is passed on.
model_step model(filter_state state, uint8_t byte)
{
    switch (state) {
    case filter_state::idle:
        if (byte == 0xE1) return {true, filter_state::in_pause};
        if (byte == 0xE0) return {false, filter_state::after_prefix};
        return {false, filter_state::idle};
    case filter_state::after_prefix:
        if (byte == 0x46) return {true, filter_state::idle};
        if (byte == 0xE0) return {false, filter_state::after_prefix};
        if (byte == 0xE1) return {true, filter_state::in_pause};
        return {false, filter_state::idle};
    // An E0h in here does not get a state of its own, because it changes nothing about what is
    // swallowed. The prefix flag it sets has to be worked out separately.
    case filter_state::in_pause:
        if (byte == 0xC5) return {true, filter_state::idle};
        return {true, filter_state::in_pause};
    }
    // Each enumerator has returned by now; this only gives the function a value on the path after
    // the switch.
    return {};
}

constexpr size_t STREAM_LENGTH = 20000;
std::vector<uint8_t> stream;
// Globals for the same reason as current_sequence: the checks inside the program cannot capture
// the expected values.
uint8_t final_pause_flag, final_prefix_flag;

TEST(KeyboardFilter, LongRandomStreamMatchesTheStateTableAndEveryByteIsAcknowledgedOnce)
{
    // Mostly the bytes the filter names, so that every state and transition comes up often.
    const uint8_t named[] = {0xE0, 0xE1, 0x46, 0xC6, 0x45, 0xC5, 0x1D, 0x9D, 0x1E, 0x9E};
    // A fixed seed repeats the same stream from run to run, so a reported byte index can be looked
    // up again.
    std::mt19937 generator(20240601);
    // Both ends are included, so pick has 13 values: 0 to 9 index the ten named bytes and 10 to 12
    // ask for an arbitrary one. A change to the length of named needs the same change here and in
    // the comparison with 10.
    std::uniform_int_distribution<int> pick(0, 12), any_byte(0, 255);
    stream.clear();
    for (size_t i = 0; i < STREAM_LENGTH; ++i) {
        int choice = pick(generator);
        stream.push_back(choice < 10 ? named[choice] : uint8_t(any_byte(generator)));
    }
    std::vector<bool> expected_swallowed;
    // Starts idle, matching the two flags that the installation clears.
    filter_state state = filter_state::idle;
    uint8_t last = 0;
    for (uint8_t byte : stream) {
        model_step step = model(state, byte);
        expected_swallowed.push_back(step.swallowed);
        state = step.next;
        last = byte;
    }
    final_pause_flag = state == filter_state::in_pause;
    // Taken from the last byte and not from the state, since in_pause does not remember a prefix.
    // A stream ending in E0h within an open sequence must leave both flags at 1.
    final_prefix_flag = last == 0xE0;

    machine_config config;
    // The time is the gap before each byte, so the bytes come 10 ms apart, not all at once.
    for (uint8_t byte : stream) config.keyboard.push_back({milliseconds(10), byte});
    config.time_limit = seconds(STREAM_LENGTH / 100);
    run_result result = run_checks_in_program(
        +[] {
            set_interrupt_vector(KEYBOARD_VECTOR, address_of(recording_previous_handler));
            install_keyboard_filter();
            // A byte arriving before the filter would go straight to the recorder, and the model
            // would be a step ahead of the filter from then on.
            ASSERT_LT(now(), milliseconds(10)) << "installed before the first byte";
            while (!keyboard_exhausted()) key_available();
            EXPECT_EQ(pause_sequence_active, final_pause_flag);
            EXPECT_EQ(extended_prefix_seen, final_prefix_flag);
            remove_keyboard_filter();
        },
        config);
    // A log cut short would lack interrupts, and the records built from it could not be matched to
    // the stream.
    ASSERT_FALSE(result.events_overflowed);

    // Each keyboard interrupt from its entry to its return: the byte the filter read, and who
    // acknowledged it.
    struct interrupt_record {
        int reads = 0;
        uint8_t byte = 0;
        int filter_eois = 0, previous_eois = 0, previous_calls = 0;
    };
    std::vector<interrupt_record> records;
    // For a byte passed on, the read before previous_handler_call counts as the filter's; the
    // recorder's read after it is skipped, and its command goes to previous_eois.
    bool inside = false, in_previous = false;
    for (const machine_event& event : result.events) {
        if (event.kind == event_kind::interrupt && event.number == KEYBOARD_VECTOR) {
            // Interrupts must not nest, or the events of two bytes would be mixed in one record.
            ASSERT_FALSE(inside);
            inside = true;
            records.emplace_back();
        } else if (event.kind == event_kind::interrupt_return && event.number == KEYBOARD_VECTOR) {
            inside = false;
        } else if (inside && event.kind == event_kind::previous_handler_call) {
            in_previous = true;
            ++records.back().previous_calls;
        } else if (inside && event.kind == event_kind::previous_handler_return) {
            in_previous = false;
        } else if (inside && !in_previous && event.kind == event_kind::port_in &&
                   event.port == KEYBOARD_DATA_PORT) {
            ++records.back().reads;
            records.back().byte = event.value;
        } else if (inside && event.kind == event_kind::port_out && event.port == PIC_COMMAND_PORT &&
                   event.value == NON_SPECIFIC_EOI) {
            // The conditional picks the counter itself, not a copy, so the increment lands in the
            // record.
            ++(in_previous ? records.back().previous_eois : records.back().filter_eois);
        }
    }
    // From here one index serves records, stream and expected_swallowed alike; a single lost
    // interrupt would shift all later comparisons.
    ASSERT_EQ(records.size(), STREAM_LENGTH);
    // Stops after ten reports, since one wrong transition can put many following bytes out of
    // step.
    int mismatches = 0;
    for (size_t i = 0; i < STREAM_LENGTH && mismatches < 10; ++i) {
        const interrupt_record& r = records[i];
        bool swallowed = r.previous_calls == 0;
        // Swallowed means one command from the filter and none from the recorder; passed on means
        // the reverse. Requiring a sum of 1 rules out both a missing and a double acknowledgement.
        bool fine = r.reads == 1 && r.byte == stream[i] && swallowed == expected_swallowed[i] &&
                    r.previous_calls <= 1 && r.filter_eois + r.previous_eois == 1 &&
                    r.filter_eois == (swallowed ? 1 : 0);
        if (!fine) {
            ++mismatches;
            ADD_FAILURE() << "byte " << i << " (" << int(stream[i]) << "): filter reads " << r.reads
                          << ", expected " << (expected_swallowed[i] ? "swallowed" : "passed on")
                          << ", previous calls " << r.previous_calls << ", EOIs by the filter "
                          << r.filter_eois << ", by the previous handler " << r.previous_eois;
        }
    }
    EXPECT_TRUE(result.events_of(event_kind::extra_eoi).empty());
    EXPECT_EQ(result.pic_in_service, 0);
}

}  // namespace
