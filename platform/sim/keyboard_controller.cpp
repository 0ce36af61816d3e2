/*
 * Feeds queued keyboard bytes one at a time into a single output slot. keyboard_update fills the
 * slot and raises the IRQ; keyboard_read frees it for the next byte. The queue only grows between
 * resets, and the machine state holds the index into it.
 */
#include "keyboard_controller.h"

#include "machine_state.h"
#include "pic.h"

namespace sim {

namespace {

constexpr uint8_t KEYBOARD_IRQ = 1;

std::vector<scheduled_byte> queue;

keyboard_controller_state& controller() { return state().keyboard; }

// Needs next_byte inside the queue. The later time wins: a byte due at 5000 after a read at 4500
// arrives at 5800.
clocks earliest_arrival()
{
    const scheduled_byte& next = queue[controller().next_byte];
    clocks ready = controller().ever_read ? controller().last_read + KEYBOARD_BYTE_TIME : 0;
    return next.time > ready ? next.time : ready;
}

}  // namespace

void keyboard_reset(const std::vector<scheduled_byte>& script)
{
    queue = script;
    controller() = {};
}

uint8_t keyboard_read(uint16_t port)
{
    if (port == KEYBOARD_STATUS_PORT) return keyboard_status();
    // Repeated reads of one byte must not restart the transfer time.
    if (controller().output_full) {
        controller().output_full = false;
        controller().ever_read = true;
        controller().last_read = now();
        state().next_device_event = now();  // the next byte's time can now be worked out
    }
    return controller().data;
}

uint8_t keyboard_status() { return controller().output_full ? KEYBOARD_STATUS_OUTPUT_FULL : 0; }

const std::vector<scheduled_byte>& keyboard_bytes() { return queue; }

clocks keyboard_update(clocks time)
{
    // No time can be given until a read or a new byte, and both reset next_device_event.
    if (controller().output_full || controller().next_byte >= queue.size()) return UINT64_MAX;
    clocks arrival = earliest_arrival();
    if (arrival > time) return arrival;
    controller().data = queue[controller().next_byte++].byte;
    controller().output_full = true;
    pic_raise(KEYBOARD_IRQ);
    return UINT64_MAX;
}

bool keyboard_exhausted() { return !controller().output_full && controller().next_byte >= queue.size(); }

void keyboard_send(uint8_t byte) { keyboard_send_at(now(), byte); }

void keyboard_send_at(clocks time, uint8_t byte)
{
    // Not sorted by time: an earlier time still waits behind the bytes ahead.
    queue.push_back({time, byte});
    state().next_device_event = now();
}

}  // namespace sim
