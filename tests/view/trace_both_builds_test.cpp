// The trace of a whole run on both builds: the real .COM on the processor core gives the trace
// the host build gives, because every line comes from what the hardware saw (port writes, vector
// writes, words written to text memory, interrupts taken), not from the program's calls.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "both_builds.h"
#include "machine_state.h"
#include "scenario.h"
#include "traced_run.h"
#include "timerdemo.h"
#include "trace.h"

namespace {

using namespace sim;

// The run's trace, a line a line.
std::vector<std::string> trace_of(build_kind kind, const key_script& keys)
{
    machine_config config;
    config.keyboard = keys.bytes;
    traced_run run = run_traced(program_for(kind, timerdemo_main, TIMERDEM_COM), config);
    EXPECT_EQ(run.result.how, outcome::ended) << run.result.describe();
    std::istringstream text(run.trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

class TraceOnBothBuilds : public ::testing::TestWithParam<build_kind> {};

bool has_line(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// Pause goes through timerdemo's handler to the BIOS, which waits in its pause loop with
// interrupts enabled: the program's ticks come inside it, and the program acknowledges them.
TEST_P(TraceOnBothBuilds, TimerdemoProgramsThePitAndTicksInsideTheBiosPauseLoop)
{
    key_script keys;
    keys.press(milliseconds(10), "Enter").press(milliseconds(1000), "Pause");
    keys.press(milliseconds(2000), "A").press(milliseconds(2500), "B");
    std::vector<std::string> lines = trace_of(GetParam(), keys);
    for (const char* expected :
         {"port 43h <- 34h  PIT command: channel 0, low byte then high byte, mode 2 (rate generator), binary "
          "(program)",
          "port 40h <- 2Eh  PIT channel 0 count, high byte: 11931 clocks a tick, 100.007 Hz (program)",
          "port 40h <- 00h  PIT channel 0 count, high byte: 65536 clocks a tick",
          "vector 08h (timer, IRQ0) <- program", "vector 08h (timer, IRQ0) <- BIOS F000:FEA5, was program"})
        EXPECT_TRUE(has_line(lines, expected)) << expected;

    const std::regex tick(
        R"(^ +\d+\.\d{6}    IRQ0 tick (\d+) +program: (EOI by program|EOI by BIOS, chained to )"
        R"(BIOS F000:FEA5 after [56] ticks, BIOS tick count \d+)(, message written in [0-9A-F]{2}h: 45 )"
        R"(characters at row 0 "\*+ Quorvane Rulz \*+")?$)");
    size_t opening = 0;
    while (opening < lines.size() && lines[opening].find("IRQ1 byte 45") == std::string::npos) ++opening;
    ASSERT_LT(opening, lines.size());
    EXPECT_NE(lines[opening].find("BIOS: EOI by BIOS, the BIOS waits for a key in its pause loop, interrupts "
                                  "enabled; inside it:"),
              std::string::npos)
        << lines[opening];
    int ticks_inside = 0, messages_inside = 0;
    size_t closing = opening + 1;
    for (; closing < lines.size() && lines[closing].find("returns") == std::string::npos; ++closing) {
        std::smatch match;
        if (lines[closing].find("IRQ0") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(lines[closing], match, tick)) << lines[closing];
        ++ticks_inside;
        messages_inside += match[3].matched;
    }
    ASSERT_LT(closing, lines.size());
    EXPECT_NE(
        lines[closing].find("IRQ1 byte 45 (NumLock pressed)      returns: the pause loop left after 0.99"),
        std::string::npos)
        << lines[closing];
    EXPECT_NEAR(ticks_inside, 100, 1);
    EXPECT_EQ(messages_inside, 1);
}

INSTANTIATE_TEST_SUITE_P(Builds, TraceOnBothBuilds, ::testing::ValuesIn(every_build),
                         build_name);

}  // namespace
