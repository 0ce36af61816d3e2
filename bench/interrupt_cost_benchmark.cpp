// A benchmark, not a test: what the real .COM files' interrupt handlers and main loops cost, in
// instructions of the processor core, from the first instruction of the handler's entry to its
// IRET (the BIOS's own code, simulated, counts none), and for one pass of each main loop.
//
//   interrupt_cost_benchmark [TIMERDEM.COM KEYDEMO.COM]
//
// Each .COM needs its .elf beside it, for the addresses of the program's variables.
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bios_data_area.h"
#include "com_build.h"
#include "scenario.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

using vector_numbers::TIMER_VECTOR;

// Instruction counts by what was measured, in the program's process: of each interrupt, and of
// each pass of a loop.
std::map<std::string, std::vector<uint64_t>> interrupt_costs, loop_costs;

// One interrupt into the program's own handler from the main flow, as it goes.
struct open_interrupt {
    bool open;
    uint64_t instructions_at_entry;
    bool chained;
    uint16_t cursor_at_entry;
};
open_interrupt current;
uint8_t measured_vector;
uint64_t handler_instructions;  // all that the program's handlers have run

const char* tick_kind(bool chained, bool message)
{
    if (message) return "timer tick with the message line";
    return chained ? "timer tick, chaining to the BIOS" : "timer tick, ordinary";
}

void watch_handlers(const machine_event& event)
{
    bool own = segment_of(event.address) == PROGRAM_SEGMENT && event.number == measured_vector;
    if (event.kind == event_kind::interrupt && own && !current.open) {
        current = {true, instructions_executed(), false, bda_word(BDA_CURSOR_POSITION)};
    } else if (event.kind == event_kind::previous_handler_call && current.open) {
        current.chained = true;
    } else if (event.kind == event_kind::interrupt_return && own && current.open) {
        uint64_t spent = instructions_executed() - current.instructions_at_entry;
        handler_instructions += spent;
        bool message = bda_word(BDA_CURSOR_POSITION) != current.cursor_at_entry;
        const char* kind = measured_vector == TIMER_VECTOR ? tick_kind(current.chained, message)
                           : current.chained ? "keyboard byte passed to the BIOS"
                                             : "keyboard byte swallowed by the filter";
        interrupt_costs[kind].push_back(spent);
        current.open = false;
    }
}

// At each boundary of the main flow: a change of `variable` marks the next pass of the loop.
uint32_t loop_variable;
int variable_size;
const char* loop_name;
uint32_t last_value;
uint64_t main_instructions_at_last_change, repeats_at_last_change;
bool loop_seen;

uint32_t variable_value()
{
    uint32_t value = 0;
    for (int i = 0; i < variable_size; ++i) value |= uint32_t(read_byte(loop_variable + i)) << (8 * i);
    return value;
}

void watch_loop()
{
    uint32_t value = variable_value();
    if (value == last_value) return;
    last_value = value;
    uint64_t main_instructions = instructions_executed() - handler_instructions;
    if (loop_seen) {
        loop_costs[loop_name].push_back(main_instructions - main_instructions_at_last_change);
        loop_costs[std::string(loop_name) + ": string store steps"].push_back(string_repeats_executed() -
                                                                              repeats_at_last_change);
    }
    loop_seen = true;
    main_instructions_at_last_change = main_instructions;
    repeats_at_last_change = string_repeats_executed();
}

// An interrupt's cost: the fewest to the most instructions.
std::string range(const std::vector<uint64_t>& values)
{
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    if (*low == *high)
        snprintf(text, sizeof text, "%llu", (unsigned long long)*low);
    else
        snprintf(text, sizeof text, "%llu to %llu", (unsigned long long)*low, (unsigned long long)*high);
    return text;
}

// A loop's pass: the count most passes have. The passes around the program's other work (the
// first, the last, a message line's scroll) cost more.
std::string most_often(const std::vector<uint64_t>& values)
{
    std::map<uint64_t, int> counts;
    for (uint64_t value : values) ++counts[value];
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return std::to_string(most->first) + ", most often";
}

bool print_table()
{
    for (const auto& [what, values] : loop_costs)
        printf("| %-45s | %16s | %7zu |\n", what.c_str(), most_often(values).c_str(), values.size());
    for (const auto& [what, values] : interrupt_costs)
        printf("| %-45s | %16s | %7zu |\n", what.c_str(), range(values).c_str(), values.size());
    return true;
}

void measure(const std::string& com_path, uint8_t vector, const char* variable, int size, const char* name,
             const key_script& keys)
{
    com_build build = load_com_build(com_path);
    measured_vector = vector;
    loop_variable = build.linear_address(variable);
    variable_size = size;
    loop_name = name;
    build.com.watch.at_boundary = watch_loop;
    machine_config config;
    config.keyboard = keys.bytes;
    config.record_events = false;
    config.on_event = watch_handlers;
    fflush(stdout);
    run_result result = run(build.com, config, print_table);
    if (result.how != outcome::ended) fprintf(stderr, "%s: %s\n", com_path.c_str(), result.describe().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::string timerdemo = argc > 2 ? argv[1] : TIMERDEM_COM;
    std::string keydemo = argc > 2 ? argv[2] : KEYDEMO_COM;
    printf("| %-45s | %16s | %7s |\n", "instructions of the real .COM", "each", "seen");
    printf("|%s|%s|%s|\n", std::string(47, '-').c_str(), std::string(18, '-').c_str(), std::string(9, '-').c_str());
    measure(timerdemo, vector_numbers::TIMER_VECTOR, "colour_index", 1, "colour loop, one pass",
            key_script().press(milliseconds(10), "Enter").press(milliseconds(3100), "A"));
    // During the fills, keys of each path through the filter: Shift, the E0h-prefixed right Ctrl
    // and ScrollLock's 46h without E0h (passed on), Pause and Ctrl+Pause (swallowed, all six bytes
    // or the 46h after E0h).
    key_script keys;
    keys.press(milliseconds(10), "Enter");
    const char* quiet_keys[] = {"Shift", "RightCtrl", "ScrollLock", "Pause", "Ctrl+Pause"};
    for (int i = 0; i < 40; ++i) keys.press(milliseconds(100 + 20 * i), quiet_keys[i % 5]);
    keys.press(milliseconds(1000), "A");
    measure(keydemo, vector_numbers::KEYBOARD_VECTOR, "random_seed", 4, "fill loop, one fill", keys);
}
