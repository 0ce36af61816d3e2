// On the simulated PC a handler is an ordinary function: the simulated processor calls it with
// interrupts disabled and puts the flags back when it returns, as IRET would.
#pragma once

#define INTERRUPT_HANDLER(name) void name()

// The call sites of the platform calls (platform.h): the compiler's file and line of each call,
// which the machine's events carry while the call runs. A handler that an interrupt starts meanwhile
// has sites of its own.
#define PLATFORM_CALL_SITE , const char* call_file = __builtin_FILE(), unsigned call_line = __builtin_LINE()
#define PLATFORM_CALL_SITE_PARAMETERS , const char* call_file, unsigned call_line
#define PLATFORM_CALLS_FOR_CALLER() platform_call_site_scope platform_calls_for_caller(call_file, call_line)

// While it lives, the machine's events are the given call's, unless an outer one's are already.
struct platform_call_site_scope {
    platform_call_site_scope(const char* file, unsigned line);
    ~platform_call_site_scope();
    platform_call_site_scope(const platform_call_site_scope&) = delete;
    platform_call_site_scope& operator=(const platform_call_site_scope&) = delete;
    bool outermost;
};
