// The simulated PC: memory, processor interrupt flag, PIT channel 0, 8259A, keyboard controller,
// BIOS and DOS, with time counted in PIT input clocks.
//
// Every platform call of the program is a point between two of its instructions: it costs some
// clocks, and whatever falls due meanwhile (a timer tick, a keyboard byte) is delivered there when
// the interrupt flag is set and the 8259A lets it through. Handlers run with the flag clear.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "machine_state.h"
#include "machine_types.h"
#include "platform.h"

namespace sim {

// --- The machine of the current process ---

// A fresh machine in `state_memory` (at least sizeof(machine_state) bytes, zeroed): BIOS and DOS
// installed, video mode and screen as configured, clock at 0. The state block, with state(), now()
// and record(), is machine_state.h: all that the devices use.
size_t machine_state_size();
// The block of a run in this process, zero as the process starts: a run of its own is a process of
// its own (the program's variables start at zero too), so it needs no allocating or clearing.
machine_state* machine_state_of_this_process();
void reset(machine_state* state, const machine_config& config);
const machine_config& config();

// Runs `main_procedure` through the run time on the machine; never returns. Each end (DOS
// function 4Ch, hang, time limit, fault) records the outcome and ends the process, with
// `end_hook` run first in it; what the hook returns is kept as end_hook_ok.
[[noreturn]] void run_program(void (*main_procedure)(), const std::function<bool()>& end_hook);
// The same for a real program's code on the processor core: `start` runs it and never returns.
[[noreturn]] void run_real_program(void (*start)(), const std::function<bool()>& end_hook);

// Records the outcome and ends the process.
[[noreturn]] void finish(outcome how, uint8_t exit_code, const std::string& message);
// Keeps the vector table as the program left it, as its end through DOS begins (before DOS puts
// back what it keeps in the program segment prefix); other ends keep it at finish.
void keep_program_vectors();

void advance(clocks cost);
// The host's next poll at the next point between two instructions, rather than a poll interval
// on: for a runner that wants to stop as soon as the machine is between two steps.
void poll_at_next_point();
// Whether the machine's events come from inside an instruction that the processor core is
// running (a write to text memory, a port access), before it has ended: a runner holds the
// machine at the poll that follows at the next point, not there (the page cannot sleep inside
// the interpreter's step, which Asyncify leaves uninstrumented). The core says when it is.
bool instruction_under_way();
void set_instruction_under_way(bool under_way);
// Clocks until the next point at which something may happen (a device's next change, the host's
// next poll): work that takes longer than this is to be done in pieces, advancing between them.
clocks time_to_next_event();
// Moves the clock to the next thing that can happen, for a BIOS wait with interrupts enabled;
// reports a hang when no keyboard byte is left to come. `waiting_for` names the wait.
void idle(const char* waiting_for);

// The processor.
bool interrupt_flag();
void set_interrupt_flag(bool enabled);
void dispatch_interrupt(uint8_t number);
void call_code(handler_address address);
void register_code(handler_address address, void (*code)(), code_owner owner);
// Every address where C++ code is registered.
std::vector<handler_address> code_addresses();
// A real program's run: interrupts whose vector points where no C++ code is registered go to the
// processor core, which takes them as a processor does (the flags pushed with IF as
// `interrupt_flag` says) and returns when the handler's IRET does.
using program_code_runner = void (*)(uint8_t number, handler_address handler, bool interrupt_flag);
void attach_processor(program_code_runner runner);
handler_address program_code_address(void (*code)());
void set_interrupted_address(handler_address address);
handler_address interrupted_address();
code_owner current_owner();
// The call site of the program's platform call under way, which its events carry (none: not known).
source_site& current_call_site();
// A call site from the compiler's file name and line, its name numbered as the first time it came.
source_site make_source_site(const char* file, unsigned line);
// The file name of a site, or null for none.
const char* source_site_file(const source_site& site);

// Memory, at linear addresses (linear() makes one from segment and offset).
uint8_t* memory();
uint8_t read_byte(uint32_t linear);
uint16_t read_word(uint32_t linear);
void write_byte(uint32_t linear, uint8_t value);
void write_word(uint32_t linear, uint16_t value);

// Devices, as the ports see them.
uint8_t io_read(uint16_t port);
void io_write(uint16_t port, uint8_t value);

// The vector table's entry for interrupt `number`, as the processor reads it.
handler_address interrupt_vector(uint8_t number);

}  // namespace sim
