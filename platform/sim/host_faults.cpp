#include "host_faults.h"

#ifndef __EMSCRIPTEN__

#include <signal.h>
#include <stdio.h>
#include <ucontext.h>

#include "machine.h"
#include "pc_hardware.h"

namespace sim {

namespace {

// A division by zero in the program's code: the processor raises interrupt 00h, with the failing
// instruction as the interrupted address.
void divide_error_signal(int, siginfo_t*, void* context)
{
    auto* user_context = static_cast<ucontext_t*>(context);
    auto instruction = uint64_t(user_context->uc_mcontext.gregs[REG_RIP]);
    set_interrupted_address(make_handler_address(PROGRAM_SEGMENT, uint16_t(instruction)));
    dispatch_interrupt(DIVIDE_ERROR_VECTOR);
    finish(outcome::fault, 0, "the divide error handler returned to the failing instruction");
}

void crash_signal(int number)
{
    char message[64];
    snprintf(message, sizeof message, "the program crashed with signal %d", number);
    finish(outcome::fault, 0, message);
}

}  // namespace

// On the processor core a divide error is the emulated processor's: a signal is a crash of the core.
void install_fault_handlers(bool host_code)
{
    struct sigaction action = {};
    action.sa_sigaction = divide_error_signal;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    if (host_code)
        sigaction(SIGFPE, &action, nullptr);
    else
        signal(SIGFPE, crash_signal);
    signal(SIGSEGV, crash_signal);
    signal(SIGBUS, crash_signal);
    signal(SIGILL, crash_signal);
}

}  // namespace sim

#else

namespace sim {

// WebAssembly has no signals: a division by zero or a bad access traps, and the trap ends the
// module, which the page reports as the machine stopping on a fault.
void install_fault_handlers(bool) {}

}  // namespace sim

#endif
