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
        if (event.number == TIMER_VECTOR) ticks_since_vector_set = tick_of_last_chain = 0;
        return;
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
        if (event.port == PIC_COMMAND_PORT && event.value == NON_SPECIFIC_EOI) irq->eois.push_back(event.owner);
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
