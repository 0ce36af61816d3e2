#include "host_faults.h"

#include "machine.h"
#include "pc_hardware.h"

namespace sim {

void raise_divide_error(uint16_t failing_instruction)
{
    set_interrupted_address(make_handler_address(PROGRAM_SEGMENT, failing_instruction));
    dispatch_interrupt(DIVIDE_ERROR_VECTOR);
    finish(outcome::fault, 0, "the divide error handler returned to the failing instruction");
}

}  // namespace sim

#ifndef __EMSCRIPTEN__

#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <ucontext.h>

#include <string>

#include "processor.h"

namespace sim {

namespace {

// A division by zero in the program's code: the processor raises interrupt 00h, with the failing
// instruction as the interrupted address.
void divide_error_signal(int, siginfo_t*, void* context)
{
    auto* user_context = static_cast<ucontext_t*>(context);
    auto instruction = uint64_t(user_context->uc_mcontext.gregs[REG_RIP]);
    raise_divide_error(uint16_t(instruction));
}

// Where the processor core stood when the runner faulted, read from the core after the fault:
// a second fault while reading it is caught and leaves the place unknown.
sigjmp_buf faulted_core_jump;
volatile sig_atomic_t reading_faulted_core = 0;

std::string faulted_core_position()
{
    reading_faulted_core = 1;
    char where[48] = "at a place the core could not tell";
    if (sigsetjmp(faulted_core_jump, 1) == 0) {
        processor_registers r = processor_state();
        snprintf(where, sizeof where, "at CS:IP %04X:%04X", r.cs, r.ip);
    }
    reading_faulted_core = 0;
    return where;
}

const char* fault_signal_name(int number)
{
    switch (number) {
    case SIGSEGV: return "SIGSEGV, a bad memory access";
    case SIGBUS: return "SIGBUS, a bad memory access";
    case SIGILL: return "SIGILL, an illegal instruction";
    case SIGFPE: return "SIGFPE, an arithmetic fault";
    }
    return "a signal";
}

// The host build: the program's own code, compiled for the host, crashed.
void host_code_crash_signal(int number)
{
    char message[96];
    snprintf(message, sizeof message, "the program crashed with signal %d (%s)", number, fault_signal_name(number));
    finish(outcome::fault, 0, message);
}

// On the processor core the program's faults are the emulated processor's, which stop the PC
// with their own words: a signal is the runner's own fault (the core's, or the simulated BIOS's
// and DOS's code), however odd the bytes it was running.
void core_crash_signal(int number, siginfo_t*, void*)
{
    if (reading_faulted_core) siglongjmp(faulted_core_jump, 1);
    std::string message = std::string("a fault in the runner (") + fault_signal_name(number) +
                          ") while the processor core ran the program " + faulted_core_position() +
                          ": a fault of the runner, not of the program, to report with the .COM file";
    finish(outcome::fault, 0, message);
}

// A fault from a stack overflow needs a stack of its own to be handled on.
void use_a_fault_signal_stack()
{
    static char stack[64 * 1024];
    stack_t alternate = {};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    sigaltstack(&alternate, nullptr);
}

}  // namespace

// On the processor core a divide error is the emulated processor's: a signal is a crash of the
// runner.
void install_fault_handlers(bool host_code)
{
    use_a_fault_signal_stack();
    struct sigaction action = {};
    action.sa_sigaction = divide_error_signal;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    if (host_code) {
        sigaction(SIGFPE, &action, nullptr);
        for (int number : {SIGSEGV, SIGBUS, SIGILL}) signal(number, host_code_crash_signal);
        return;
    }
    // SA_NODEFER: a fault while the core's place is read comes back to the handler.
    action.sa_sigaction = core_crash_signal;
    for (int number : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) sigaction(number, &action, nullptr);
}

}  // namespace sim

#else

namespace sim {

// WebAssembly has no signals: a division by zero or a bad access traps, and the trap ends the
// module, which the page reports as the machine stopping on a fault.
void install_fault_handlers(bool) {}

}  // namespace sim

#endif
