// DIVIDE.COM: a division by zero, through the same run time and platform as the programs, for
// the run time's divide error handler on the real machine.
#include <stdint.h>

#include "platform.h"

volatile int32_t divisor;

void divide_main()
{
    volatile int32_t quotient = processor_divide(1193181, divisor);
    (void)quotient;
}
