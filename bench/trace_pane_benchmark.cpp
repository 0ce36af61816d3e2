// The trace pane's cost: a timer handler's lines at 100 Hz (a chain every 5th or 6th tick, a
// message every 101st) added, the heap they hold, and the time to build one frame of the pane,
// folded and unfolded; and a frame of one run of routine ticks as long as the pane holds.
// A program of its own, not a test:
//   trace_pane_benchmark [lines [capacity]]
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "trace_pane.h"

namespace {

double wall_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

constexpr sim::clocks TICK = 11931;
constexpr int FRAMES = 600, PANE_ROWS = 14, PANE_COLUMNS = 80;

trace_entry tick_line(long tick)
{
    bool message = tick % 101 == 100, chain = tick % 11 == 5 || tick % 11 == 0;
    sim::clocks time = sim::clocks(tick) * TICK;
    pane_line text = {{text_role::dim, trace_time_text(time)},
                      {text_role::plain, "IRQ0 tick 105    "},
                      {text_role::program, "program"},
                      {text_role::plain, ": EOI by "},
                      {chain ? text_role::bios : text_role::program, chain ? "BIOS" : "program"}};
    if (chain) {
        text.push_back({text_role::plain, ", chained to "});
        text.push_back({text_role::bios, "BIOS F000:FEA5"});
        text.push_back({text_role::plain, " after 6 ticks, "});
        text.push_back({text_role::bios, "BIOS tick count 1234"});
    }
    if (message)
        text.push_back({text_role::program, ", message written in 0Eh: 45 characters at row 24 "
                                            "\"************** Quorvane Rulz ****************\""});
    return {time,
            trace_kind::timer,
            0,
            message ? "" : "ticks",
            message ? ""
            : chain ? "chained to BIOS"
                    : "EOI by program",
            text};
}

double frame_microseconds(trace_pane& pane)
{
    double start = wall_seconds();
    for (int frame = 0; frame < FRAMES; ++frame) pane.lines(PANE_ROWS, PANE_COLUMNS);
    return (wall_seconds() - start) / FRAMES * 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    long lines = argc > 1 ? atol(argv[1]) : 1000000;
    size_t capacity = argc > 2 ? size_t(atol(argv[2])) : trace_pane::DEFAULT_CAPACITY;
    trace_pane pane(capacity);
    double start = wall_seconds();
    for (long tick = 0; tick < lines; ++tick) pane.add(tick_line(tick));
    double adding = wall_seconds() - start;
    struct mallinfo2 heap = mallinfo2();
    double folded = frame_microseconds(pane);
    pane.toggle_folding();
    double unfolded = frame_microseconds(pane);
    printf("%ld lines in a pane of capacity %zu: %.2f us a line added, %.1f MB of heap in use, a %dx%d frame "
           "built in %.1f us folded, %.1f us unfolded\n",
           lines, capacity, adding / double(lines) * 1e6, double(heap.uordblks) / 1e6, PANE_ROWS,
           PANE_COLUMNS, folded, unfolded);

    // keydemo left alone: the BIOS's ticks, one run as long as the pane holds.
    trace_pane one_run(capacity);
    trace_entry routine = tick_line(1);  // neither a chain nor a message
    for (size_t tick = 0; tick + 1 < capacity; ++tick) {
        routine.time = sim::clocks(tick) * TICK;
        one_run.add(routine);
    }
    printf("one run of %zu routine ticks: a frame built in %.1f us folded\n", capacity - 1,
           frame_microseconds(one_run));
}
