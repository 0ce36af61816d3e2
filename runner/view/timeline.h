// The timeline: the interrupts of a run in time, as marks on lanes. Every timer tick (IRQ0) with
// its fate (acknowledged by the program's own handler, chained to the BIOS's, taken by the BIOS's
// own, or left without an EOI), the BIOS tick count and its drift as steps, the message lines
// the tick handler writes, a program variable that the handler keeps (chain_accumulator) as it
// stands after each tick; every keyboard byte (IRQ1) with its fate (passed on to the previous
// handler, swallowed, or taken by the BIOS's own handler), the Pause key's six bytes and an E0h
// prefix with the byte after it as bands, and the fills of video memory as bars.
//
// A mark holds the virtual time it stands for: an interrupt's is the time it was taken, the time
// of its trace line, so that a face finds that line by its time. Marks come in time order (each
// is added at the event that makes it, or for an interrupt at its entry, before anything inside
// it) and are kept in bounded memory: the newest DEFAULT_CAPACITY, the oldest dropped.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <vector>

#include "interrupt_account.h"
#include "machine.h"
#include "program_variables.h"

enum class timeline_lane : uint8_t {
    timer_ticks,        // IRQ0, a mark a tick; value: the tick's number since vector 08h was set
    bios_tick_count,    // a step at each count of the BIOS's INT 08h; value: the count after it
    drift,              // a step at each BIOS count; value: ticks ahead (+) or behind (-)
    messages,           // text written inside a timer interrupt; value: the first attribute
    chain_accumulator,  // a step after each tick of the program's handler; value: the variable
    keyboard_bytes,     // IRQ1, a mark a byte; value: the byte read at port 60h, -1 for none
    key_sequences,      // bands: the Pause key's bytes, an E0h prefix; value: see the kinds
    fills,              // bars: a fill of far memory; value: the fill's byte (in mode 13h its colour)
};
constexpr int TIMELINE_LANE_COUNT = 8;

enum class mark_kind : uint8_t {
    // IRQ0 ticks
    tick_eoi_by_program,  // the program's handler acknowledged it itself
    tick_chained,         // passed to the previous handler, which acknowledged it
    tick_by_bios,         // vector 08h pointed at the BIOS
    tick_no_eoi,          // returned unacknowledged: the 8259A holds back IRQ0 and below
    tick_many_eois,       // acknowledged more than once
    tick_unfinished,      // still in its handler
    // IRQ1 bytes, the same fates
    byte_swallowed,
    byte_passed_on,
    byte_by_bios,
    byte_no_eoi,
    byte_many_eois,
    byte_unfinished,
    // steps
    bios_tick_count,
    drift,
    chain_accumulator,
    // text written by the tick handler
    message,
    // bands and bars, with an end
    pause_sequence,  // from its E1h to its sixth byte; value: E1h
    e0_prefix,       // from the E0h to the byte after it; value: that byte, -1 until it comes
    fill,
};
constexpr int MARK_KIND_COUNT = 19;

// "tick-chained", "byte-swallowed", "pause-sequence": a name a face can use for a style.
const char* mark_kind_name(mark_kind kind);
// "IRQ0 ticks", "BIOS tick count": the lane's name as the picture labels it.
const char* timeline_lane_name(timeline_lane lane);
timeline_lane lane_of(mark_kind kind);
// A band or a bar: a mark with an end.
bool mark_spans(mark_kind kind);
// A step of a step line: it holds its value until the next mark of its lane.
bool mark_steps(mark_kind kind);

struct timeline_mark {
    sim::clocks time;
    sim::clocks end;  // a band or bar: the last instant it covers; else the same as time
    mark_kind kind;
    bool open;  // a band or bar that has not ended yet (its end is the latest instant seen)
    int64_t value;
};

class timeline {
  public:
    // At most `capacity` marks are kept.
    explicit timeline(size_t capacity = DEFAULT_CAPACITY);

    // Begins again for a run, on the machine that sim::reset made: what each interrupt was comes
    // from `account`, which sees each event before the timeline does; with a variable of `watch`
    // named chain_accumulator, its value after each tick is a lane, read through `reader`.
    void start(const interrupt_account& account, const program_watch& watch,
               variable_reader reader = read_host_variable);
    // The machine's hooks: every event, and the polls between them (where a fill's progress is
    // sampled; it is sampled at every event too).
    void event(const sim::machine_event& event);
    void poll();

    // The marks kept, oldest first; number n of the run (counted from 0) is at n - dropped().
    const std::deque<timeline_mark>& marks() const { return kept; }
    uint64_t dropped() const { return dropped_count; }
    // The latest virtual time seen, where open bands end for now.
    sim::clocks latest() const { return latest_time; }
    // Whether any mark of the run so far was on `lane`, dropped ones included.
    bool lane_used(timeline_lane lane) const { return lanes_used >> int(lane) & 1; }
    // The longest that a band or bar kept has lasted (an open one until latest()): no mark that
    // began longer ago than this before an instant reaches it.
    sim::clocks longest_span() const;

    // About 70 minutes of timerdemo (its ticks, BIOS counts, drift and samples come to about 240
    // marks a second), in 32 MB.
    static constexpr size_t DEFAULT_CAPACITY = 1000000;

  private:
    // A mark for each IRQ under way, beside the account's episode.
    struct open_interrupt {
        uint64_t mark;  // its number, or NONE when it has no lane
        bool byte_seen, message_marked;
    };
    static constexpr uint64_t NONE = UINT64_MAX;

    uint64_t add(const timeline_mark& mark);
    timeline_mark* find(uint64_t number);
    void end_span(uint64_t& number, sim::clocks at);
    void sample_fill(sim::clocks at);
    void interrupt_taken(const interrupt_episode& irq);
    void interrupt_returned(const interrupt_episode& irq, sim::clocks at);
    void inside_interrupt(open_interrupt& marked, const interrupt_episode& irq, const sim::machine_event& event);
    void keyboard_byte_read(const interrupt_episode& irq);

    const interrupt_account* account = nullptr;
    size_t capacity;
    std::deque<timeline_mark> kept;
    uint64_t dropped_count = 0;
    uint32_t lanes_used = 0;
    sim::clocks latest_time = 0;
    const watched_variable* accumulator = nullptr;
    variable_reader reader = read_host_variable;

    std::vector<open_interrupt> open_interrupts;
    // The bands open now, by their marks' numbers.
    uint64_t pause_band = NONE, e0_band = NONE;
    uint32_t fill_number = 0;
    uint64_t fill_bar = NONE;
    sim::clocks longest_closed_span = 0;
};
