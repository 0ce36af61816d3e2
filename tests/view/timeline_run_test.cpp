// The timeline of whole runs of both programs on the simulated PC (host build): timerdemo's ticks
// at 100 Hz with a chain to the BIOS at the standard average rate, the BIOS count stepping once a
// chain, its messages and its accumulator; keydemo's filter swallowing the Pause key's six bytes
// inside their band and the Break key's 46h after its E0h, while the fills go on.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "keydemo.h"
#include "machine_state.h"
#include "programs.h"
#include "run.h"
#include "scenario.h"
#include "timeline.h"
#include "timerdemo.h"

using namespace sim;

namespace {

constexpr uint32_t TICK_PERIOD = 11931;  // timerdemo's count: 1193181 / 11931 = 100.007 Hz
constexpr uint32_t STANDARD_COUNT = 65536;
constexpr size_t MOST_MARKS = 100000;

// The marks as the run's process left them, brought back through shared memory.
struct marks_seen {
    size_t count;
    clocks latest;
    timeline_mark marks[MOST_MARKS];
};
marks_seen* seen;
interrupt_account run_account;
timeline run_timeline;

const hosted_program& hosted(const std::string& name)
{
    for (int i = 0; i < hosted_program_count; ++i)
        if (name == hosted_programs[i].name) return hosted_programs[i];
    throw std::invalid_argument(name);
}

// Runs a hosted program with the timeline fed as the runner feeds it: every event, every poll.
std::vector<timeline_mark> timeline_of(const char* name, const key_script& keys)
{
    static void* shared =
        mmap(nullptr, sizeof(marks_seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    seen = static_cast<marks_seen*>(shared);
    seen->count = 0;
    const hosted_program& program = hosted(name);
    run_account.start();
    run_timeline.start(run_account, program.watch);
    machine_config config;
    config.keyboard = keys.bytes;
    config.record_events = false;
    config.on_event = [](const machine_event& event) {
        run_account.event(event);
        run_timeline.event(event);
    };
    config.on_poll = [] { run_timeline.poll(); };
    config.poll_interval = HOST_POLL_INTERVAL;
    run_result result = run(program.main_procedure, config, [] {
        const std::deque<timeline_mark>& kept = run_timeline.marks();
        if (kept.size() > MOST_MARKS || run_timeline.dropped()) return false;
        std::copy(kept.begin(), kept.end(), seen->marks);
        seen->count = kept.size();
        seen->latest = run_timeline.latest();
        return true;
    });
    EXPECT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_TRUE(result.end_hook_ok) << "more marks than the test keeps";
    return std::vector<timeline_mark>(seen->marks, seen->marks + seen->count);
}

std::vector<timeline_mark> on_lane(const std::vector<timeline_mark>& marks, timeline_lane lane)
{
    std::vector<timeline_mark> found;
    for (const timeline_mark& mark : marks)
        if (lane_of(mark.kind) == lane) found.push_back(mark);
    return found;
}

bool program_tick(const timeline_mark& mark)
{
    return mark.kind == mark_kind::tick_eoi_by_program || mark.kind == mark_kind::tick_chained;
}

// Whether the accumulator, at k * 11931 after tick k, passes a multiple of 65536 on that tick.
bool chains_on_tick(uint64_t k)
{
    return k * TICK_PERIOD / STANDARD_COUNT > (k - 1) * TICK_PERIOD / STANDARD_COUNT;
}

TEST(TimelineOfARun, TimerdemoTicksAtTheRateAndChainsAtTheStandardAverage)
{
    std::vector<timeline_mark> marks =
        timeline_of("timerdemo", key_script().press(milliseconds(500), "Enter").press(seconds(11), "A"));
    for (size_t i = 1; i < marks.size(); ++i) ASSERT_LE(marks[i - 1].time, marks[i].time) << "mark " << i;

    std::vector<timeline_mark> ticks = on_lane(marks, timeline_lane::timer_ticks);
    std::vector<timeline_mark> program_ticks;
    int bios_ticks_before = 0;
    for (const timeline_mark& tick : ticks) {
        if (program_tick(tick))
            program_ticks.push_back(tick);
        else if (program_ticks.empty() && tick.kind == mark_kind::tick_by_bios)
            ++bios_ticks_before;
        EXPECT_NE(tick.kind, mark_kind::tick_no_eoi);
        EXPECT_NE(tick.kind, mark_kind::tick_many_eois);
    }
    // The BIOS's own ticks come every 65536 clocks from the start: the 9th at 0.494 s, the 10th
    // at 0.549 s, after the program's handler took vector 08h just after the Enter at 0.5 s.
    EXPECT_EQ(bios_ticks_before, 9);
    ASSERT_GE(program_ticks.size(), 1000u);

    // Numbered from the vector's change, one period of the PIT apart, give or take the main
    // loop's platform call during which each falls due (it is taken at that call's end, a few
    // dozen clocks at most); chained exactly when the accumulator passes 65536: in the first
    // 1000 ticks floor(1000 * 11931 / 65536) = 182 times, 18.2 a second.
    int chained = 0;
    for (size_t i = 0; i < 1000; ++i) {
        const timeline_mark& tick = program_ticks[i];
        ASSERT_EQ(tick.value, int64_t(i + 1));
        clocks expected = program_ticks[0].time + i * TICK_PERIOD;
        EXPECT_NEAR(double(tick.time), double(expected), 30.0) << "tick " << i + 1;
        EXPECT_EQ(tick.kind == mark_kind::tick_chained, chains_on_tick(i + 1)) << "tick " << i + 1;
        chained += tick.kind == mark_kind::tick_chained;
    }
    EXPECT_EQ(chained, 182);
    // 100 ticks a second: a second of 1193181 clocks from a tick holds 100.007 periods more, and
    // the lateness of two ticks differs by less than the 0.007 period's 81 clocks.
    clocks one_second = program_ticks[0].time + seconds(1);
    EXPECT_EQ(std::count_if(program_ticks.begin(), program_ticks.end(),
                            [&](const timeline_mark& tick) { return tick.time < one_second; }),
              101);

    // After each tick the accumulator holds k * 11931, less the 65536 of each chain.
    std::vector<timeline_mark> samples = on_lane(marks, timeline_lane::chain_accumulator);
    ASSERT_EQ(samples.size(), program_ticks.size());
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i].value, int64_t((i + 1) * TICK_PERIOD % STANDARD_COUNT))
            << "after tick " << i + 1;

    // A BIOS count step for each chain, inside that tick, one count up; the drift stays within
    // a tick behind.
    std::vector<timeline_mark> counts = on_lane(marks, timeline_lane::bios_tick_count);
    std::vector<timeline_mark> drift = on_lane(marks, timeline_lane::drift);
    ASSERT_EQ(counts.size(), drift.size());
    size_t next_count = 0;
    for (size_t i = 0; i < program_ticks.size(); ++i) {
        clocks after = i + 1 < program_ticks.size() ? program_ticks[i + 1].time : UINT64_MAX;
        while (next_count < counts.size() && counts[next_count].time < program_ticks[i].time) ++next_count;
        bool stepped = next_count < counts.size() && counts[next_count].time < after;
        ASSERT_EQ(stepped, program_ticks[i].kind == mark_kind::tick_chained) << "tick " << i + 1;
        if (!stepped) continue;
        EXPECT_EQ(counts[next_count].value, counts[next_count - 1].value + 1);
        EXPECT_GE(drift[next_count].value, -1);
        EXPECT_LE(drift[next_count].value, 0);
        ++next_count;
    }

    // The message on every 101st tick.
    std::vector<timeline_mark> messages = on_lane(marks, timeline_lane::messages);
    ASSERT_EQ(messages.size(), program_ticks.size() / 101);
    for (size_t m = 0; m < messages.size(); ++m) {
        const timeline_mark& writer = program_ticks[101 * (m + 1) - 1];
        EXPECT_GE(messages[m].time, writer.time);
        EXPECT_LT(messages[m].time, writer.time + TICK_PERIOD);
    }
}

std::vector<timeline_mark> inside(const std::vector<timeline_mark>& marks, const timeline_mark& span)
{
    std::vector<timeline_mark> found;
    for (const timeline_mark& mark : marks)
        if (mark.time >= span.time && mark.time <= span.end) found.push_back(mark);
    return found;
}

std::vector<int64_t> values_of(const std::vector<timeline_mark>& marks)
{
    std::vector<int64_t> values;
    for (const timeline_mark& mark : marks) values.push_back(mark.value);
    return values;
}

// The filter swallows all six bytes of the Pause key, which the band holds from its E1h to its
// C5h, and the BIOS never sees them; the main loop's fills go on through them.
TEST(TimelineOfARun, KeydemoSwallowsThePauseKeyInsideItsBandWhileTheFillsGoOn)
{
    std::vector<timeline_mark> marks = timeline_of("keydemo", key_script()
                                                                  .press(milliseconds(500), "Enter")
                                                                  .press(seconds(1), "Pause")
                                                                  .press(milliseconds(1500), "A"));
    std::vector<timeline_mark> bands = on_lane(marks, timeline_lane::key_sequences);
    ASSERT_EQ(bands.size(), 1u);
    const timeline_mark& pause = bands[0];
    EXPECT_EQ(pause.kind, mark_kind::pause_sequence);
    EXPECT_FALSE(pause.open);
    std::vector<timeline_mark> bytes = inside(on_lane(marks, timeline_lane::keyboard_bytes), pause);
    EXPECT_EQ(values_of(bytes), (std::vector<int64_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
    for (const timeline_mark& byte : bytes) EXPECT_EQ(byte.kind, mark_kind::byte_swallowed) << byte.value;
    ASSERT_EQ(bytes.size(), 6u);
    EXPECT_EQ(pause.time, bytes.front().time);
    EXPECT_EQ(pause.end, bytes.back().time);
    // The A that ends the program (it ends after the fill in progress, when its release has come
    // too) is the filter's to pass on, the BIOS's to store.
    std::vector<timeline_mark> all_bytes = on_lane(marks, timeline_lane::keyboard_bytes);
    ASSERT_GE(all_bytes.size(), 2u);
    std::vector<timeline_mark> last_two(all_bytes.end() - 2, all_bytes.end());
    EXPECT_EQ(values_of(last_two), (std::vector<int64_t>{0x1E, 0x9E}));
    for (const timeline_mark& byte : last_two) EXPECT_EQ(byte.kind, mark_kind::byte_passed_on);

    // Fills one after another, each begun as the one before ended (to the poll) and each ended,
    // in colours 0 to 199, before, during and after the Pause key.
    std::vector<timeline_mark> fills = on_lane(marks, timeline_lane::fills);
    ASSERT_GT(fills.size(), 2u);
    int after_pause = 0;
    for (size_t i = 0; i < fills.size(); ++i) {
        EXPECT_FALSE(fills[i].open);
        EXPECT_LT(fills[i].value, 200);
        if (i) {
            EXPECT_LE(fills[i].time - fills[i - 1].end, HOST_POLL_INTERVAL) << "fill " << i;
        }
        after_pause += fills[i].time > pause.end && fills[i].time < pause.end + milliseconds(100);
    }
    EXPECT_GE(after_pause, 5) << "a fill takes about 13 ms";
}

// Ctrl+Break sends E0 46 E0 C6 inside Ctrl: the filter swallows the 46h after its E0h and passes
// the rest on; each E0h's band ends with the byte after it.
TEST(TimelineOfARun, KeydemoSwallowsTheBreakKeysByteAfterItsPrefix)
{
    std::vector<timeline_mark> marks = timeline_of("keydemo", key_script()
                                                                  .press(milliseconds(500), "Enter")
                                                                  .press(seconds(1), "Ctrl+Break")
                                                                  .press(milliseconds(1500), "A"));
    std::vector<timeline_mark> bands = on_lane(marks, timeline_lane::key_sequences);
    ASSERT_EQ(bands.size(), 2u);
    const int64_t after_prefix[] = {0x46, 0xC6};
    const mark_kind fate[] = {mark_kind::byte_swallowed, mark_kind::byte_passed_on};
    for (size_t i = 0; i < bands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bands[i].kind, mark_kind::e0_prefix);
        EXPECT_EQ(bands[i].value, after_prefix[i]);
        std::vector<timeline_mark> bytes = inside(on_lane(marks, timeline_lane::keyboard_bytes), bands[i]);
        ASSERT_EQ(values_of(bytes), (std::vector<int64_t>{0xE0, after_prefix[i]}));
        EXPECT_EQ(bytes[0].kind, mark_kind::byte_passed_on);
        EXPECT_EQ(bytes[1].kind, fate[i]);
    }
    int swallowed = 0;
    for (const timeline_mark& byte : on_lane(marks, timeline_lane::keyboard_bytes))
        swallowed += byte.kind == mark_kind::byte_swallowed;
    EXPECT_EQ(swallowed, 1);
}

}  // namespace
