// info kbc: the keyboard controller's status port, its output buffer, and the bytes the keyboard
// has still to send.
#include "keyboard_controller.h"
#include "keys.h"
#include "machine_state.h"
#include "machine_view_text.h"
#include "pc_keyboard.h"

using namespace sim;

namespace {

// The queued bytes listed one by one; the rest are counted.
constexpr size_t QUEUED_BYTES_SHOWN = 8;

// Port 64h, bit 0 up, as an AT's controller has it.
constexpr const char* status_bits[8] = {
    "output buffer full", "input buffer full",      "system flag",   "last write was a command",
    "keyboard enabled",   "aux output buffer full", "timeout error", "parity error",
};

// What byte `index` of the keyboard's bytes says, in the light of the bytes before it: a prefix,
// a key's make or break code, or part of the Pause key's sequence (E1 1D 45 E1 9D C5).
std::string byte_meaning(const std::vector<scheduled_byte>& bytes, size_t index)
{
    uint8_t byte = bytes[index].byte;
    auto before = [&](size_t back) { return index >= back ? bytes[index - back].byte : 0; };
    if (byte == PREFIX_E0 || byte == PREFIX_E1) return format("%02Xh prefix", byte);
    // The two bytes after an E1h are the rest of one half of the Pause key's sequence.
    if (before(1) == PREFIX_E1 || before(2) == PREFIX_E1) return format("%02Xh Pause key's sequence", byte);
    return format("%02Xh %s, %s", byte, byte & KEY_RELEASED ? "break" : "make",
                  scan_code_meaning(byte, before(1) == PREFIX_E0).c_str());
}

void status(std::vector<std::string>& lines)
{
    uint8_t value = keyboard_status();
    lines.push_back(format("status, port %02Xh: %02Xh (the simulated controller sets bit 0 alone)",
                           KEYBOARD_STATUS_PORT, value));
    for (int bit = 0; bit < 8; ++bit)
        lines.push_back(format("  bit %d %-24s %d", bit, status_bits[bit], value >> bit & 1));
}

void output_buffer(std::vector<std::string>& lines, const keyboard_controller_state& controller)
{
    const std::vector<scheduled_byte>& bytes = keyboard_bytes();
    std::string head = format("output buffer, port %02Xh: ", KEYBOARD_DATA_PORT);
    if (controller.next_byte == 0) {
        lines.push_back(head + format("%02Xh, no byte has arrived yet", controller.data));
        return;
    }
    lines.push_back(head + byte_meaning(bytes, controller.next_byte - 1) +
                    (controller.output_full ? ", not read yet" : ", read"));
    if (controller.ever_read) lines.push_back("  last read at " + virtual_time_text(controller.last_read));
}

void queued_bytes(std::vector<std::string>& lines, const keyboard_controller_state& controller)
{
    const std::vector<scheduled_byte>& bytes = keyboard_bytes();
    size_t left = bytes.size() > controller.next_byte ? bytes.size() - controller.next_byte : 0;
    lines.push_back(format("still to come from the keyboard: %zu %s", left, left == 1 ? "byte" : "bytes"));
    size_t shown = left < QUEUED_BYTES_SHOWN ? left : QUEUED_BYTES_SHOWN;
    for (size_t i = controller.next_byte; i < controller.next_byte + shown; ++i)
        lines.push_back(format("  at %s  ", virtual_time_text(bytes[i].time).c_str()) +
                        byte_meaning(bytes, i));
    if (left > shown) lines.push_back(format("  and %zu more", left - shown));
}

}  // namespace

std::vector<std::string> keyboard_controller_view()
{
    const keyboard_controller_state& controller = state().keyboard;
    std::vector<std::string> lines;
    status(lines);
    output_buffer(lines, controller);
    queued_bytes(lines, controller);
    return lines;
}
