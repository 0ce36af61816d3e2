// info kbc: the keyboard controller's status port, its output buffer, and the bytes the keyboard
// has still to send.
#include "keyboard_controller.h"
#include "keys.h"
#include "machine_state.h"
#include "machine_view_text.h"
#include "pc_keyboard.h"

#include <algorithm>

using namespace sim;

namespace {

// The queued bytes listed one by one; the rest are counted.
constexpr size_t QUEUED_BYTES_SHOWN = 8;

// Port 64h, bit 0 up, as an AT's controller has it, and whether the simulated controller models
// the bit: it has the output buffer alone (a byte waits at port 60h); the others read 0 here,
// whatever a real controller would show (a real one sets the system flag after its self-test,
// and bit 4 set says the keyboard is not inhibited, as it never is here).
struct status_bit {
    const char* name;
    bool modelled;
};
constexpr status_bit status_bits[8] = {
    {"output buffer full", true},  {"input buffer full", false},      {"system flag", false},
    {"last write was a command", false}, {"keyboard not inhibited", false}, {"aux output buffer full", false},
    {"timeout error", false},      {"parity error", false},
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
    lines.push_back(format("status, port %02Xh: %02Xh (simulated: bit 0 alone is modelled, the rest read 0)",
                           KEYBOARD_STATUS_PORT, value));
    for (int bit = 0; bit < 8; ++bit)
        lines.push_back(format("  bit %d %-24s %d%s", bit, status_bits[bit].name, value >> bit & 1,
                               status_bits[bit].modelled ? "" : "  not modelled"));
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

// When each byte still to come can arrive: not before its time in the script, nor before now, nor
// before the controller has had the byte ahead of it read and one byte's transfer time has passed.
// The first one's time is known where no byte waits to be read; the others' depend on when the
// program reads, so they are the earliest.
void queued_bytes(std::vector<std::string>& lines, const keyboard_controller_state& controller)
{
    const std::vector<scheduled_byte>& bytes = keyboard_bytes();
    size_t left = bytes.size() > controller.next_byte ? bytes.size() - controller.next_byte : 0;
    lines.push_back(format("still to come from the keyboard: %zu %s", left, left == 1 ? "byte" : "bytes"));
    if (left > 1 || (left && controller.output_full))
        lines.push_back("  (from: the earliest, once the byte before is read and a byte's time later)");
    size_t shown = left < QUEUED_BYTES_SHOWN ? left : QUEUED_BYTES_SHOWN;
    clocks earliest = now();
    bool exact = !controller.output_full;
    if (controller.output_full) earliest = now() + KEYBOARD_BYTE_TIME;  // read now at the soonest
    else if (controller.ever_read) earliest = std::max(earliest, controller.last_read + KEYBOARD_BYTE_TIME);
    for (size_t i = controller.next_byte; i < controller.next_byte + shown; ++i) {
        earliest = std::max(earliest, bytes[i].time);
        lines.push_back(format("  %s %s  ", exact ? "at" : "from", virtual_time_text(earliest).c_str()) +
                        byte_meaning(bytes, i));
        earliest += KEYBOARD_BYTE_TIME;  // the next one: this one read at once, then its transfer
        exact = false;
    }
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
