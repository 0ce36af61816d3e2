// info pit: channel 0 of the 8253/8254, worked out for this instant from the clock and the end
// of the period under way.
#include "machine_state.h"
#include "machine_view_text.h"
#include "pit.h"

using namespace sim;

namespace {

enum class waveform : uint8_t {
    rate,    // counts down by one; the output goes low for the last input clock of a period
    square,  // counts down by two, twice a period; the output is high for the first half
};

struct pit_mode {
    const char* name;
    waveform shape;
    bool modelled;  // false: the simulated channel runs it as a rate generator all the same
};
// The modes by number; 6 and 7 are 2 and 3 by another number.
constexpr pit_mode pit_modes[8] = {
    {"interrupt on terminal count", waveform::rate, false},
    {"hardware retriggerable one-shot", waveform::rate, false},
    {"rate generator", waveform::rate, true},
    {"square wave generator", waveform::square, true},
    {"software triggered strobe", waveform::rate, false},
    {"hardware triggered strobe", waveform::rate, false},
    {"rate generator", waveform::rate, true},
    {"square wave generator", waveform::square, true},
};

struct counter_reading {
    uint32_t counter;  // 1..period; the chip's 16 bits read 65536 as 0
    bool output_high;
};

// Input clocks left in the period under way: 1..period.
uint32_t clocks_left(const pit_channel0_state& pit, clocks time)
{
    if (pit.next_tick > time) return uint32_t(pit.next_tick - time);
    // Periods that have ended since the devices were last brought up to date.
    return pit.period - uint32_t((time - pit.next_tick) % pit.period);
}

counter_reading read_counter(const pit_channel0_state& pit, clocks time)
{
    uint32_t left = clocks_left(pit, time), period = pit.period;
    if (pit_modes[pit.mode & 7].shape == waveform::rate) return {left, left > 1};
    // Square wave: the high half is the longer by a clock for an odd count. In either half the
    // counter starts from the count and takes two off each input clock.
    uint32_t low_half = period / 2;
    bool high = left > low_half;
    uint32_t into_half = high ? period - left : low_half - left;
    return {period - 2 * into_half, high};
}

std::string count_text(uint32_t count)
{
    return count == COUNT_ZERO_PERIOD ? format("0 (%u)", count) : format("%u (%04Xh)", count, count);
}

}  // namespace

std::vector<std::string> pit_view()
{
    const pit_channel0_state& pit = state().pit;
    const pit_mode& mode = pit_modes[pit.mode & 7];
    std::vector<std::string> lines = {
        format("PIT channel 0, port %02Xh (command port %02Xh), raises IRQ 0", PIT_CHANNEL0_PORT,
               PIT_COMMAND_PORT),
        format("mode %u: %s%s", pit.mode, mode.name,
               mode.modelled ? "" : " (counted here as a rate generator)"),
    };
    if (!pit.counting) {
        lines.push_back(format("counter stopped by a command: the count's %s byte is awaited",
                               pit.expect_high_byte ? "high" : "low"));
        lines.push_back("output high until the count is loaded");
    } else {
        counter_reading reading = read_counter(pit, state().now);
        lines.push_back(format("reload count %s, %.3f Hz", count_text(pit.period).c_str(),
                               double(PIT_INPUT_HZ) / pit.period));
        lines.push_back(format("counter now %s, output %s", count_text(reading.counter).c_str(),
                               reading.output_high ? "high" : "low"));
        lines.push_back(format("period ends in %u input clocks", clocks_left(pit, state().now)));
    }
    lines.push_back(format("ticks since start: %llu", (unsigned long long)pit.ticks));
    return lines;
}
