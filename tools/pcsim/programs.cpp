/*
 * Lists the programs that can be hosted, each with its entry procedure, its .COM file and the
 * global variables to watch while it runs. The two helper templates fill in sizes, signs and
 * counts from the variables themselves.
 */
#include "programs.h"

#include "console.h"
#include "keydemo.h"
#include "timerdemo.h"

namespace {

template <typename T>
constexpr watched_variable variable(const char* name, const volatile T& global,
                                    shown_as format = shown_as::decimal)
{
    // The size and sign follow the variable's type. T(-1) < T(0) holds only for a signed type: in
    // an unsigned byte -1 becomes 255.
    return {name, sizeof(T), T(-1) < T(0), format, &global};
}

const watched_variable timerdemo_variables[] = {
    variable("tick_count", tick_count),
    variable("chain_accumulator", chain_accumulator),
    variable("tick_divisor", tick_divisor),
    variable("colour_index", colour_index),
    variable("text_attribute", text_attribute, shown_as::attribute),
};

const watched_variable keydemo_variables[] = {
    variable("pause_sequence_active", pause_sequence_active),
    variable("extended_prefix_seen", extended_prefix_seen),
};

// The count is deduced from the array, so a variable added to a list above needs no other change.
template <int count>
constexpr program_watch watch(const watched_variable (&variables)[count], bool fill_in_progress)
{
    return {variables, count, fill_in_progress};
}

}  // namespace

const hosted_program hosted_programs[] = {
    {"timerdemo", timerdemo_main, "the PIT at 100 Hz with a handler of its own on interrupt 08h",
     "TIMERDEM.COM", watch(timerdemo_variables, false)},
    {"keydemo", keydemo_main, "a keyboard filter on interrupt 09h; mode 13h colour fills", "KEYDEMO.COM",
     watch(keydemo_variables, true)},
};
const int hosted_program_count = sizeof hosted_programs / sizeof hosted_programs[0];
