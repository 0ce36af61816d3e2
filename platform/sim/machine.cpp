#include "machine.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <unordered_map>

#include "bios.h"
#include "dos.h"
#include "host_faults.h"
#include "interrupt_vectors.h"
#include "keyboard_controller.h"
#include "machine_state.h"
#include "pic.h"
#include "pit.h"
#include "runtime.h"

namespace sim {

namespace {

machine_state* current_state;
machine_config current_config;
std::function<bool()> current_end_hook;

struct code_entry {
    void (*code)();
    code_owner owner;
};
std::unordered_map<handler_address, code_entry> code_at;
std::unordered_map<void (*)(), handler_address> address_of_code;
program_code_runner processor;
uint16_t next_program_offset;
source_site call_site_now;
bool inside_an_instruction;

constexpr uint16_t FIRST_PROGRAM_HANDLER_OFFSET = 0x0100;
constexpr uint16_t PROGRAM_HANDLER_SPACING = 0x0010;

void update_devices()
{
    machine_state& s = *current_state;
    // The limit also takes part in the minimum below, so advance() comes back here when it is
    // reached even if no device has anything due.
    if (s.now >= s.time_limit)
        finish(outcome::time_limit, 0, "the time limit passed with the program still running");
    clocks next = pit_update(s.now);
    clocks keyboard_next = keyboard_update(s.now);
    if (keyboard_next < next) next = keyboard_next;
    if (s.time_limit < next) next = s.time_limit;
    s.next_device_event = next;
}

// The controller is asked again after each handler, because time passed in it and new requests may
// have come. IRQ 1 is dispatched as vector 09h.
void deliver_interrupts()
{
    while (current_state->interrupt_flag) {
        int irq = pic_deliverable();
        if (irq < 0) return;
        pic_acknowledge(uint8_t(irq));
        dispatch_interrupt(uint8_t(IRQ0_VECTOR + irq));
    }
}

void poll_host()
{
    machine_state& s = *current_state;
    if (!current_config.on_poll || s.now < s.next_poll) return;
    // Set before the callback runs, so that a poll_at_next_point() made inside it is not
    // overwritten.
    s.next_poll = s.now + current_config.poll_interval;
    current_config.on_poll();
}

}  // namespace

size_t machine_state_size() { return sizeof(machine_state); }

machine_state* machine_state_of_this_process()
{
    static machine_state block;  // zero pages until used
    return &block;
}
machine_state& state() { return *current_state; }
const machine_config& config() { return current_config; }

void reset(machine_state* new_state, const machine_config& new_config)
{
    current_state = new_state;
    current_config = new_config;
    code_at.clear();
    address_of_code.clear();
    processor = nullptr;
    next_program_offset = FIRST_PROGRAM_HANDLER_OFFSET;
    call_site_now = {};
    inside_an_instruction = false;

    machine_state& s = *current_state;
    s.now = 0;
    s.time_limit = current_config.time_limit;
    s.interrupt_flag = true;
    s.owner = code_owner::program;
    s.how = outcome::running;
    s.final_vectors_kept = false;
    s.source_file_count = 0;
    s.next_poll = 0;
    pit_reset();
    pic_reset();
    keyboard_reset(current_config.keyboard);
    bios_install(current_config);
    dos_install(current_config);
    memcpy(s.initial_vectors, s.memory, sizeof s.initial_vectors);
    update_devices();
}

void run_program(void (*main_procedure)(), const std::function<bool()>& end_hook)
{
    current_end_hook = end_hook;
    install_fault_handlers(true);
    start_program(main_procedure);
}

void run_real_program(void (*start)(), const std::function<bool()>& end_hook)
{
    current_end_hook = end_hook;
    install_fault_handlers(false);
    start();
    finish(outcome::fault, 0, "the processor core returned");
}

void finish(outcome how, uint8_t exit_code, const std::string& message)
{
    machine_state& s = *current_state;
    // The first outcome stands: if the end hook itself calls finish(), the recorded result is not
    // replaced.
    if (s.how == outcome::running) {
        s.how = how;
        s.exit_code = exit_code;
        snprintf(s.message, sizeof s.message, "%s", message.c_str());
        keep_program_vectors();
    }
    if (current_end_hook) {
        auto hook = current_end_hook;
        // Cleared before the call, so a finish() from inside the hook goes straight to the exit
        // instead of running the hook again.
        current_end_hook = nullptr;
        s.end_hook_ok = hook();
    }
    fflush(stdout);
    fflush(stderr);
    // _exit() runs no exit handlers and flushes no streams, hence the two flushes above. Any
    // outcome but a normal end gives status 250.
    _exit(how == outcome::ended ? exit_code : 250);
}

void keep_program_vectors()
{
    machine_state& s = *current_state;
    // DOS calls this before it writes back vectors 22h to 24h; the later call from finish() must
    // not replace that copy with the restored table.
    if (s.final_vectors_kept) return;
    memcpy(s.final_vectors, s.memory, sizeof s.final_vectors);
    s.final_vectors_kept = true;
}

clocks now() { return current_state->now; }

void poll_at_next_point() { current_state->next_poll = current_state->now; }

bool instruction_under_way() { return inside_an_instruction; }
void set_instruction_under_way(bool under_way) { inside_an_instruction = under_way; }

// What advance does when the clock reaches a device's change or the host's poll, or an interrupt
// waits: out of line, so that the usual advance, which only moves the clock, is a few
// instructions that its callers inline, and in the page costs nothing of Asyncify's (which must
// instrument every function on the way to a poll, where the page may sleep).
[[gnu::noinline]] void advance_past_a_point()
{
    machine_state& s = *current_state;
    if (s.now >= s.next_device_event) update_devices();
    if (s.interrupt_flag && s.pic.request) deliver_interrupts();
    poll_host();
}

void advance(clocks cost)
{
    machine_state& s = *current_state;
    s.now += cost;
    if (s.now >= s.next_device_event || (s.interrupt_flag && s.pic.request) || s.now >= s.next_poll)
        advance_past_a_point();
}

clocks time_to_next_event()
{
    machine_state& s = *current_state;
    clocks next = s.next_device_event;
    if (current_config.on_poll && s.next_poll < next) next = s.next_poll;
    // At 500, with a device event at 1700 and a poll at 900, the answer is 400; something already
    // due gives 0.
    return next > s.now ? next - s.now : 0;
}

void idle(const char* waiting_for)
{
    machine_state& s = *current_state;
    // No handler could run to end the wait, so it would last for ever.
    if (!s.interrupt_flag) finish(outcome::hang, 0, std::string(waiting_for) + " with interrupts disabled");
    if (!current_config.keyboard_open && keyboard_exhausted() && s.pic.request == 0) {
        finish(outcome::hang, 0, std::string(waiting_for) + ", and no scripted key is left to come");
    }
    // To the next device event, or to the host's next poll if that comes first: a runner that
    // watches the wait sees the clock move and the machine between its interrupts, as elsewhere.
    s.now += time_to_next_event();
    // At no further cost, this handles whatever fell due at the time just reached.
    advance(0);
}

bool interrupt_flag() { return current_state->interrupt_flag; }
void set_interrupt_flag(bool enabled) { current_state->interrupt_flag = enabled; }

void register_code(handler_address address, void (*code)(), code_owner owner)
{
    code_at[address] = {code, owner};
    address_of_code[code] = address;
}

std::vector<handler_address> code_addresses()
{
    std::vector<handler_address> addresses;
    for (const auto& entry : code_at) addresses.push_back(entry.first);
    return addresses;
}

void attach_processor(program_code_runner runner) { processor = runner; }

// A function keeps one address for the whole run, so asking twice gives equal vectors. New
// functions get offsets 0100h, 0110h, 0120h and so on in the program's segment.
handler_address program_code_address(void (*code)())
{
    auto found = address_of_code.find(code);
    if (found != address_of_code.end()) return found->second;
    handler_address address = make_handler_address(PROGRAM_SEGMENT, next_program_offset);
    next_program_offset = uint16_t(next_program_offset + PROGRAM_HANDLER_SPACING);
    register_code(address, code, code_owner::program);
    return address;
}

void call_code(handler_address address)
{
    auto found = code_at.find(address);
    if (found == code_at.end()) {
        char message[96];
        snprintf(message, sizeof message, "control passed to %04X:%04X, where there is no code",
                 segment_of(address), offset_of(address));
        finish(outcome::fault, 0, message);
    }
    machine_state& s = *current_state;
    code_owner caller = s.owner;
    s.owner = found->second.owner;
    // The code may register more code and so rehash the map; `found` must not be used after this
    // call.
    found->second.code();
    s.owner = caller;
}

// As the processor takes an interrupt: flags pushed, interrupts disabled, the vector's handler
// called; IRET puts the flags back.
void dispatch_interrupt(uint8_t number)
{
    machine_state& s = *current_state;
    handler_address handler = interrupt_vector(number);
    bool flag = s.interrupt_flag;
    s.interrupt_flag = false;
    // The handler's events are its own calls', not those of the call it came in on.
    source_site interrupted_call = call_site_now;
    call_site_now = {};
    record(event_kind::interrupt, number, 0, 0, handler);
    if (processor && !code_at.count(handler)) {
        // Code that no party registered is the program's, as DOS loaded it: what it does is the
        // program's, also when it runs inside a BIOS handler that let the interrupt in.
        code_owner caller = s.owner;
        s.owner = code_owner::program;
        processor(number, handler, flag);
        s.owner = caller;
    } else {
        call_code(handler);
    }
    record(event_kind::interrupt_return, number, 0, 0, handler);
    call_site_now = interrupted_call;
    s.interrupt_flag = flag;
}

void set_interrupted_address(handler_address address) { current_state->interrupted_address = address; }
handler_address interrupted_address() { return current_state->interrupted_address; }
code_owner current_owner() { return current_state->owner; }
source_site& current_call_site() { return call_site_now; }

source_site make_source_site(const char* file, unsigned line)
{
    machine_state& s = *current_state;
    uint16_t number = 0;
    for (uint16_t i = 0; i < s.source_file_count && !number; ++i)
        if (s.source_files[i] == file || strcmp(s.source_files[i], file) == 0) number = uint16_t(i + 1);
    if (!number && s.source_file_count < SOURCE_FILE_CAPACITY) {
        s.source_files[s.source_file_count++] = file;
        number = s.source_file_count;
    }
    return {number, uint16_t(line > UINT16_MAX ? 0 : line)};
}

const char* source_site_file(const source_site& site)
{
    if (!current_state || !site.file || site.file > current_state->source_file_count) return nullptr;
    return current_state->source_files[site.file - 1];
}

uint8_t* memory() { return current_state->memory; }
// The mask wraps addresses at the end of memory, which needs MEMORY_SIZE to be a power of two.
// Words are built from two such bytes, so one at the last address takes its high byte from address
// 0.
uint8_t read_byte(uint32_t address) { return current_state->memory[address & (MEMORY_SIZE - 1)]; }
uint16_t read_word(uint32_t address) { return uint16_t(read_byte(address) | read_byte(address + 1) << 8); }
void write_byte(uint32_t address, uint8_t value)
{
    current_state->memory[address & (MEMORY_SIZE - 1)] = value;
}
void write_word(uint32_t address, uint16_t value)
{
    write_byte(address, uint8_t(value));
    write_byte(address + 1, uint8_t(value >> 8));
}

uint8_t io_read(uint16_t port)
{
    // What a port with no device behind it reads as.
    uint8_t value = 0xFF;
    if (port == KEYBOARD_DATA_PORT || port == KEYBOARD_STATUS_PORT)
        value = keyboard_read(port);
    else if (port == PIC_COMMAND_PORT || port == PIC_MASK_PORT)
        value = pic_read(port);
    record(event_kind::port_in, 0, value, port, 0);
    return value;
}

// The write is recorded after the device has acted on it, so that whoever watches the events
// reads the device as the write left it (the PIT's count complete after its high byte); an EOI
// that found nothing in service is recorded after the write that sent it.
void io_write(uint16_t port, uint8_t value)
{
    bool eoi_ended_nothing = false;
    if (port == PIT_COMMAND_PORT || port == PIT_CHANNEL0_PORT)
        pit_write(port, value);
    else if (port == PIC_COMMAND_PORT || port == PIC_MASK_PORT)
        eoi_ended_nothing = pic_write(port, value);
    record(event_kind::port_out, 0, value, port, 0);
    if (eoi_ended_nothing) record(event_kind::extra_eoi, 0, value, port, 0);
    current_state->next_device_event = current_state->now;
}

void record(event_kind kind, uint8_t number, uint8_t value, uint16_t port, uint32_t address)
{
    machine_state& s = *current_state;
    machine_event event = {s.now, kind, s.owner, number, value, port, address, call_site_now};
    if (current_config.on_event) current_config.on_event(event);
    if (!current_config.record_events) return;
    if (s.event_count == EVENT_CAPACITY) {
        s.events_overflowed = true;
        return;
    }
    s.events[s.event_count++] = event;
}

handler_address interrupt_vector(uint8_t number)
{
    // The offset is the low word, the segment the high one: vector 21h is read from 0084h and
    // 0086h.
    return read_word(number * 4u) | uint32_t(read_word(number * 4u + 2)) << 16;
}

}  // namespace sim
