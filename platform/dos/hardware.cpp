// Port access and memory outside the program, one instruction (or one string loop) each.
//
// Far accesses go through ES, put back at once: the compiler assumes ES = DS, and the interrupt
// entry saves ES, so neither a handler's far access nor the main flow's disturbs the other. An
// operand that the constraints allow in memory may be a stack slot named by SP: it is read before
// any push, or the asm pushes nothing at all.
#include "platform.h"

// A known divisor that cannot fault is the compiler's to fold, as it folds a plain division; any
// other is divided by IDIV itself, whose divide error points at the IDIV.
int32_t processor_divide(int32_t dividend, int32_t divisor)
{
    if (__builtin_constant_p(divisor) && divisor != 0 && divisor != -1) return dividend / divisor;
    int32_t quotient, remainder;
    asm volatile("cltd\n\t"
                 "idivl %[divisor]"
                 : "=a"(quotient), "=&d"(remainder)
                 : "0"(dividend), [divisor] "rm"(divisor));
    return quotient;
}

uint8_t port_in(uint16_t port)
{
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void port_out(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

// A constant address, as the BIOS data area's are, goes into the instruction itself.
uint8_t far_read_byte(uint16_t segment, uint16_t offset)
{
    uint8_t value;
    if (__builtin_constant_p(segment) && __builtin_constant_p(offset))
        asm volatile("pushw %%es\n\t"
                     "pushw %[segment]\n\t"
                     "popw %%es\n\t"
                     "movb %%es:%c[offset], %0\n\t"
                     "popw %%es"
                     : "=q"(value)
                     : [segment] "i"(segment), [offset] "i"(offset)
                     : "memory");
    else
        asm volatile("pushw %%es\n\t"
                     "movw %w1, %%es\n\t"
                     "movb %%es:(%%bx), %0\n\t"
                     "popw %%es"
                     : "=r"(value)
                     : "r"(segment), "b"(offset)
                     : "memory");
    return value;
}

uint16_t far_read_word(uint16_t segment, uint16_t offset)
{
    uint16_t value;
    if (__builtin_constant_p(segment) && __builtin_constant_p(offset))
        asm volatile("pushw %%es\n\t"
                     "pushw %[segment]\n\t"
                     "popw %%es\n\t"
                     "movw %%es:%c[offset], %0\n\t"
                     "popw %%es"
                     : "=r"(value)
                     : [segment] "i"(segment), [offset] "i"(offset)
                     : "memory");
    else
        asm volatile("pushw %%es\n\t"
                     "movw %w1, %%es\n\t"
                     "movw %%es:(%%bx), %0\n\t"
                     "popw %%es"
                     : "=r"(value)
                     : "r"(segment), "b"(offset)
                     : "memory");
    return value;
}

// A cell a character: LODSB and STOSW, the attribute waiting in AH. The segment and the attribute
// may come straight from memory, even from the stack: both are read before anything moves the stack
// pointer. So ES is not pushed but put back from DS afterwards, which the compiler's ES = DS makes
// the same, in as many bytes.
const char* far_write_characters(uint16_t segment, uint16_t offset, const char* characters, uint8_t count,
                                 uint8_t attribute)
{
    uint16_t cells = count;
    asm volatile("movb %[attribute], %%ah\n\t"
                 "movw %[segment], %%es\n\t"
                 "jcxz 2f\n"
                 "1:\tlodsb\n\t"
                 "stosw %%ax, %%es:(%%di)\n\t"
                 "loop 1b\n"
                 "2:\tpushw %%ds\n\t"
                 "popw %%es"
                 : "+S"(characters), "+D"(offset), "+c"(cells)
                 : [segment] "rm"(segment), [attribute] "qm"(attribute)
                 : "ax", "memory");
    return characters;
}

// REP STOSD, the 386's widest string store, for the whole double words; REP STOSB for the rest,
// left out when the count is a constant multiple of 4 (a whole mode-13h screen is 16,000 double
// words). DI wraps within the segment as it does for any 16-bit string store.
void far_fill(uint16_t segment, uint16_t offset, uint8_t value, uint16_t count)
{
    uint32_t pattern = value * 0x01010101u;
    uint16_t double_words = uint16_t(count / 4), rest = uint16_t(count % 4);
    if (__builtin_constant_p(rest) && rest == 0)
        asm volatile("pushw %%es\n\t"
                     "movw %w3, %%es\n\t"
                     "rep stosl %%eax, %%es:(%%di)\n\t"
                     "popw %%es"
                     : "+D"(offset), "+c"(double_words)
                     : "a"(pattern), "r"(segment)
                     : "memory");
    else
        asm volatile("pushw %%es\n\t"
                     "movw %w3, %%es\n\t"
                     "rep stosl %%eax, %%es:(%%di)\n\t"
                     "movw %w4, %%cx\n\t"
                     "rep stosb %%al, %%es:(%%di)\n\t"
                     "popw %%es"
                     : "+D"(offset), "+c"(double_words)
                     : "a"(pattern), "r"(segment), "d"(rest)
                     : "memory");
}
