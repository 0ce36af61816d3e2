// On the simulated PC a handler is an ordinary function: the simulated processor calls it with
// interrupts disabled and puts the flags back when it returns, as IRET would.
#pragma once

#define INTERRUPT_HANDLER(name) void name()
