#include "pic.h"

#include "machine_state.h"

namespace sim {

namespace {

pic_state& pic() { return state().pic; }

// The bits of IRQ `irq` and every higher priority (lower number).
uint8_t this_and_higher(int irq) { return uint8_t((2u << irq) - 1); }

}  // namespace

void pic_reset()
{
    // The BIOS unmasks the timer, the keyboard and the cascade.
    pic() = {};
    pic().mask = 0xF8;
}

// A request that finds its bit set already merges into it, as on the edge-triggered line: only a
// new one is an event, with the in-service bits that may hold it back.
void pic_raise(uint8_t irq)
{
    uint8_t bit = uint8_t(1 << irq);
    if (pic().request & bit) return;
    pic().request |= bit;
    record(event_kind::irq_requested, irq, pic().in_service, 0, 0);
}

bool pic_write(uint16_t port, uint8_t value)
{
    if (port == PIC_MASK_PORT) {
        pic().mask = value;
        return false;
    }
    if (value != NON_SPECIFIC_EOI) return false;  // other commands are not modelled
    ++pic().eoi_count;
    pic().last_eoi_time = now();
    if (pic().in_service == 0) {
        pic().last_eoi_ended = EOI_ENDED_NOTHING;
        return true;
    }
    // The lowest set bit is the highest priority in service.
    pic().last_eoi_ended = uint8_t(__builtin_ctz(pic().in_service));
    pic().in_service &= uint8_t(pic().in_service - 1);
    return false;
}

uint8_t pic_read(uint16_t port) { return port == PIC_MASK_PORT ? pic().mask : pic().request; }

int pic_deliverable()
{
    uint8_t waiting = pic().request & ~pic().mask;
    if (waiting == 0) return -1;
    int irq = __builtin_ctz(waiting);
    if (pic().in_service & this_and_higher(irq)) return -1;
    return irq;
}

void pic_acknowledge(uint8_t irq)
{
    pic().request &= uint8_t(~(1 << irq));
    pic().in_service |= uint8_t(1 << irq);
    pic().in_service_since[irq] = now();
}

}  // namespace sim
