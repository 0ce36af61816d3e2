#include "timeline.h"

#include <string.h>

#include "bios_drift.h"
#include "interrupt_vectors.h"
#include "keyboard_controller.h"
#include "keys.h"
#include "machine_state.h"
#include "pic.h"

using namespace sim;

namespace {

constexpr const char* ACCUMULATOR_NAME = "chain_accumulator";

struct kind_row {
    mark_kind kind;
    const char* name;
    timeline_lane lane;
    bool spans, steps;
};
// In the order of mark_kind.
constexpr kind_row kind_rows[MARK_KIND_COUNT] = {
    {mark_kind::tick_eoi_by_program, "tick-eoi-by-program", timeline_lane::timer_ticks, false, false},
    {mark_kind::tick_chained, "tick-chained", timeline_lane::timer_ticks, false, false},
    {mark_kind::tick_by_bios, "tick-by-bios", timeline_lane::timer_ticks, false, false},
    {mark_kind::tick_no_eoi, "tick-no-eoi", timeline_lane::timer_ticks, false, false},
    {mark_kind::tick_many_eois, "tick-many-eois", timeline_lane::timer_ticks, false, false},
    {mark_kind::tick_unfinished, "tick-unfinished", timeline_lane::timer_ticks, false, false},
    {mark_kind::byte_swallowed, "byte-swallowed", timeline_lane::keyboard_bytes, false, false},
    {mark_kind::byte_passed_on, "byte-passed-on", timeline_lane::keyboard_bytes, false, false},
    {mark_kind::byte_by_bios, "byte-by-bios", timeline_lane::keyboard_bytes, false, false},
    {mark_kind::byte_no_eoi, "byte-no-eoi", timeline_lane::keyboard_bytes, false, false},
    {mark_kind::byte_many_eois, "byte-many-eois", timeline_lane::keyboard_bytes, false, false},
    {mark_kind::byte_unfinished, "byte-unfinished", timeline_lane::keyboard_bytes, false, false},
    {mark_kind::bios_tick_count, "bios-tick-count", timeline_lane::bios_tick_count, false, true},
    {mark_kind::drift, "drift", timeline_lane::drift, false, true},
    {mark_kind::chain_accumulator, "chain-accumulator", timeline_lane::chain_accumulator, false, true},
    {mark_kind::message, "message", timeline_lane::messages, false, false},
    {mark_kind::pause_sequence, "pause-sequence", timeline_lane::key_sequences, true, false},
    {mark_kind::e0_prefix, "e0-prefix", timeline_lane::key_sequences, true, false},
    {mark_kind::fill, "fill", timeline_lane::fills, true, false},
};

constexpr const char* lane_names[TIMELINE_LANE_COUNT] = {
    "IRQ0 ticks",        "BIOS tick count", "drift",         "messages",
    "chain_accumulator", "IRQ1 bytes",      "key sequences", "fills"};

// What became of an interrupt, and the kind of mark that says so on each of the two lanes.
enum class fate : uint8_t { own_eoi, chained, by_bios, no_eoi, many_eois, unfinished };
struct fate_kinds {
    mark_kind tick, byte;
};
// In the order of fate.
constexpr fate_kinds fate_marks[] = {
    {mark_kind::tick_eoi_by_program, mark_kind::byte_swallowed},
    {mark_kind::tick_chained, mark_kind::byte_passed_on},
    {mark_kind::tick_by_bios, mark_kind::byte_by_bios},
    {mark_kind::tick_no_eoi, mark_kind::byte_no_eoi},
    {mark_kind::tick_many_eois, mark_kind::byte_many_eois},
    {mark_kind::tick_unfinished, mark_kind::byte_unfinished},
};

// A wrong count of EOIs is the verdict whatever else the handler did: the 8259A sees it.
fate fate_of(int eois, bool chained, bool program_handler)
{
    if (eois == 0) return fate::no_eoi;
    if (eois > 1) return fate::many_eois;
    if (chained) return fate::chained;
    return program_handler ? fate::own_eoi : fate::by_bios;
}

mark_kind kind_for(uint8_t vector, fate what)
{
    return vector == TIMER_VECTOR ? fate_marks[int(what)].tick : fate_marks[int(what)].byte;
}

}  // namespace

const char* mark_kind_name(mark_kind kind) { return kind_rows[int(kind)].name; }
const char* timeline_lane_name(timeline_lane lane) { return lane_names[int(lane)]; }
timeline_lane lane_of(mark_kind kind) { return kind_rows[int(kind)].lane; }
bool mark_spans(mark_kind kind) { return kind_rows[int(kind)].spans; }
bool mark_steps(mark_kind kind) { return kind_rows[int(kind)].steps; }

timeline::timeline(size_t capacity) : capacity(capacity) {}

void timeline::start(const interrupt_account& followed, const program_watch& watch, variable_reader variables)
{
    *this = timeline(capacity);
    account = &followed;
    reader = std::move(variables);
    for (int i = 0; i < watch.variable_count; ++i)
        if (strcmp(watch.variables[i].name, ACCUMULATOR_NAME) == 0) accumulator = &watch.variables[i];
}

uint64_t timeline::add(const timeline_mark& mark)
{
    if (kept.size() == capacity) {
        kept.pop_front();
        ++dropped_count;
    }
    kept.push_back(mark);
    lanes_used |= 1u << int(lane_of(mark.kind));
    return dropped_count + kept.size() - 1;
}

// A mark still kept, by its number; null once it has been dropped.
timeline_mark* timeline::find(uint64_t number)
{
    if (number == NONE || number < dropped_count) return nullptr;
    return &kept[size_t(number - dropped_count)];
}

void timeline::end_span(uint64_t& number, clocks at)
{
    if (timeline_mark* mark = find(number)) {
        mark->end = at;
        mark->open = false;
        if (at - mark->time > longest_closed_span) longest_closed_span = at - mark->time;
    }
    number = NONE;
}

// A fill is seen through the machine's string store as far as it has got: a new number begins a
// bar (and ends one that was not seen to finish), every byte stored ends it.
void timeline::sample_fill(clocks at)
{
    const fill_progress& fill = state().fill;
    if (fill.number != fill_number) {
        if (fill_bar != NONE) end_span(fill_bar, at);
        fill_number = fill.number;
        fill_bar = add({at, at, mark_kind::fill, true, fill.value});
    }
    if (fill_bar != NONE && fill.stored == fill.count) end_span(fill_bar, at);
}

clocks timeline::longest_span() const
{
    clocks longest = longest_closed_span;
    for (uint64_t number : {pause_band, e0_band, fill_bar})
        if (number != NONE && number >= dropped_count) {
            clocks lasted = latest_time - kept[size_t(number - dropped_count)].time;
            if (lasted > longest) longest = lasted;
        }
    return longest;
}

void timeline::poll()
{
    latest_time = now();
    sample_fill(latest_time);
}

void timeline::event(const machine_event& event)
{
    latest_time = event.time;
    sample_fill(event.time);
    if (event.kind == event_kind::interrupt && is_irq_vector(event.number)) {
        interrupt_taken(account->under_way().back());
    } else if (event.kind == event_kind::interrupt_return && is_irq_vector(event.number) &&
               !open_interrupts.empty()) {
        interrupt_returned(account->just_returned(), event.time);
    } else if (event.kind == event_kind::bios_tick) {
        // The BIOS counts inside whichever interrupt called its handler: the step is the count's.
        uint32_t count = event.address;
        add({event.time, event.time, mark_kind::bios_tick_count, false, count});
        add({event.time, event.time, mark_kind::drift, false, bios_tick_drift(count, event.time)});
    } else if (!open_interrupts.empty()) {
        inside_interrupt(open_interrupts.back(), *account->innermost_irq(), event);
    }
}

// Every IRQ is followed on its way in and out, so that what happens inside a nested one is its
// own; only the timer's and the keyboard's have lanes.
void timeline::interrupt_taken(const interrupt_episode& irq)
{
    open_interrupt marked = {NONE, false, false};
    if (irq.number == TIMER_VECTOR)
        marked.mark = add({irq.time, irq.time, mark_kind::tick_unfinished, false, irq.tick});
    else if (irq.number == KEYBOARD_VECTOR)
        marked.mark = add({irq.time, irq.time, mark_kind::byte_unfinished, false, -1});
    open_interrupts.push_back(marked);
}

void timeline::interrupt_returned(const interrupt_episode& irq, clocks at)
{
    open_interrupt marked = open_interrupts.back();
    open_interrupts.pop_back();
    if (timeline_mark* mark = find(marked.mark))
        mark->kind = kind_for(irq.number, fate_of(int(irq.eois.size()), irq.chained, irq.program_handler()));
    // The variable as the tick left it: one step of the saw-tooth.
    if (irq.number == TIMER_VECTOR && irq.program_handler() && accumulator)
        add({at, at, mark_kind::chain_accumulator, false, reader(*accumulator)});
}

void timeline::inside_interrupt(open_interrupt& marked, const interrupt_episode& irq, const machine_event& event)
{
    switch (event.kind) {
    case event_kind::port_in:
        // The first read is the byte; the previous handler reads the same byte again.
        if (irq.byte_read && !marked.byte_seen) {
            marked.byte_seen = true;
            if (timeline_mark* mark = find(marked.mark)) mark->value = irq.byte.value;
            keyboard_byte_read(irq);
        }
        break;
    case event_kind::text_write:
        if (irq.number == TIMER_VECTOR && !marked.message_marked) {
            marked.message_marked = true;
            add({event.time, event.time, mark_kind::message, false, event.value});
        }
        break;
    default: break;
    }
}

// The bands follow the bytes as the keyboard sent them, whatever the handler made of them: the
// Pause key's sequence from its E1h to its sixth byte (a second E1h inside it is its fourth), an
// E0h prefix to the byte after it.
void timeline::keyboard_byte_read(const interrupt_episode& irq)
{
    clocks at = irq.time;
    uint8_t byte = irq.byte.value;
    if (e0_band != NONE) {
        if (timeline_mark* band = find(e0_band)) band->value = byte;
        end_span(e0_band, at);
    }
    if (pause_band != NONE) {
        if (irq.byte.pause_position == PAUSE_SEQUENCE_BYTES) end_span(pause_band, at);
        return;
    }
    if (irq.byte.pause_position == 1) {
        pause_band = add({at, at, mark_kind::pause_sequence, true, PREFIX_E1});
    } else if (byte == PREFIX_E0) {
        e0_band = add({at, at, mark_kind::e0_prefix, true, -1});
    }
}
