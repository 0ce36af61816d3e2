#include "interrupt_account.h"

#include <utility>

#include "dos.h"
#include "interrupt_vectors.h"
#include "keyboard_controller.h"
#include "pic.h"

using namespace sim;

void interrupt_account::start(std::function<uint64_t()> instructions_executed)
{
    open.clear();
    returned = {};
    instruction_count = std::move(instructions_executed);
    keyboard = {};
    for (waiting_request& request : requests) request = {};
    ticks_since_vector_set = tick_of_last_chain = 0;
}

const interrupt_episode* interrupt_account::innermost_irq() const
{
    for (size_t i = open.size(); i-- > 0;)
        if (open[i].irq) return &open[i];
    return nullptr;
}

interrupt_episode* interrupt_account::innermost_irq_episode()
{
    return const_cast<interrupt_episode*>(std::as_const(*this).innermost_irq());
}

size_t interrupt_account::irqs_under_way() const
{
    size_t count = 0;
    for (const interrupt_episode& episode : open) count += episode.irq;
    return count;
}

bool interrupt_account::restarts_tick_count(const machine_event& event)
{
    return event.kind == event_kind::vector_set && event.number == TIMER_VECTOR;
}

// The highest priority in service holds back a request of its own priority and every lower one
// (a higher number); a lower one in service holds back nothing above it.
void interrupt_account::request_latched(const machine_event& event)
{
    if (event.number >= 8) return;
    uint8_t this_and_higher = uint8_t((2u << event.number) - 1);
    uint8_t holding = event.value & this_and_higher;
    requests[event.number] = {true, event.time,
                              holding ? __builtin_ctz(holding) : interrupt_episode::NOT_HELD_BACK, 0};
}

// A non-specific EOI ends the innermost IRQ's service: the requests it held back go through.
void interrupt_account::end_of_interrupt(const interrupt_episode& innermost, clocks time)
{
    for (waiting_request& request : requests)
        if (request.waiting && request.held_back_by == innermost.irq_number() && !request.released_at)
            request.released_at = time;
}

void interrupt_account::event(const machine_event& event)
{
    switch (event.kind) {
    case event_kind::interrupt: {
        interrupt_episode taken = {};
        taken.time = event.time;
        taken.number = event.number;
        taken.irq = is_irq_vector(event.number);
        taken.handler = event.address;
        taken.depth = open.size();
        taken.requested_at = event.time;
        taken.held_back_by = interrupt_episode::NOT_HELD_BACK;
        if (taken.irq && requests[taken.irq_number()].waiting) {
            waiting_request& request = requests[taken.irq_number()];
            taken.requested_at = request.requested_at;
            taken.held_back_by = request.held_back_by;
            taken.released_at = request.released_at;
            request = {};
        }
        if (event.number == TIMER_VECTOR && taken.irq) taken.tick = ++ticks_since_vector_set;
        if (instruction_count) taken.instructions_at_entry = instruction_count();
        if (!open.empty()) open.back().nested.push_back(event.number);
        open.push_back(std::move(taken));
        return;
    }
    case event_kind::interrupt_return: {
        // Every entry has its return (the machine dispatches both), the innermost first.
        if (open.empty() || open.back().number != event.number) return;
        returned = std::move(open.back());
        open.pop_back();
        returned.instructions_at_return = instruction_count ? instruction_count() : 0;
        // An IRQ that came inside another is not the outer one's work; an INT its handler (or
        // the handler it chained to) raised is.
        if (returned.irq && instruction_count)
            if (interrupt_episode* outer = innermost_irq_episode())
                outer->nested_instructions += returned.instructions_at_return - returned.instructions_at_entry;
        return;
    }
    case event_kind::vector_set:
        if (restarts_tick_count(event)) ticks_since_vector_set = tick_of_last_chain = 0;
        return;
    case event_kind::irq_requested: request_latched(event); return;
    default: break;
    }
    interrupt_episode* irq = innermost_irq_episode();
    if (!irq) return;
    switch (event.kind) {
    case event_kind::port_in:
        // The first read is the byte the keyboard sent; the previous handler reads it again.
        if (event.port == KEYBOARD_DATA_PORT && irq->number == KEYBOARD_VECTOR && !irq->byte_read) {
            irq->byte_read = true;
            irq->byte = keyboard.read(event.value);
        }
        break;
    case event_kind::port_out:
        if (event.port == PIC_COMMAND_PORT && event.value == NON_SPECIFIC_EOI) {
            irq->eois.push_back(event.owner);
            end_of_interrupt(*irq, event.time);
        }
        break;
    case event_kind::previous_handler_call:
        if (irq->chained) break;
        irq->chained = true;
        irq->chained_to = event.address;
        if (irq->number == TIMER_VECTOR) {
            irq->ticks_since_last_chain = irq->tick - tick_of_last_chain;
            tick_of_last_chain = irq->tick;
        }
        break;
    default: break;
    }
}
