// The string instructions: MOVS, CMPS, STOS, LODS, SCAS, INS and OUTS in bytes, words and
// doublewords, SI and DI (ESI and EDI under 67h) stepping up or, with DF, down. Under a REP prefix
// one iteration a step: the step returns repeat_pending with IP still at the first prefix until
// the count (CX, or ECX under 67h) runs out or, for CMPS and SCAS, ZF ends it (REPE while equal,
// REPNE while not), so that an interrupt can come in between iterations and return to the rest.
#include "x86_execution.h"

namespace sim::x86 {

outcome execution::string_instruction(uint8_t opcode)
{
    const unsigned size = opcode & 1 ? operand_size() : 1;
    if (repeat_ && get_address_register(ECX) == 0) return outcome::done;
    const uint32_t step = r_.eflags & flags::DF ? uint32_t(-int32_t(size)) : size;
    const uint32_t si = get_address_register(ESI), di = get_address_register(EDI);
    const unsigned source = data_segment(DS);  // the destination is ES:DI, never overridden
    const uint16_t port = uint16_t(r_.general[EDX]);
    bool compares = false;
    switch (opcode) {
    case 0x6C:
    case 0x6D:  // INS
        write(linear(ES, di), size, ports_.in(port, size));
        set_address_register(EDI, di + step);
        break;
    case 0x6E:
    case 0x6F:  // OUTS
        ports_.out(port, size, read(linear(source, si), size));
        set_address_register(ESI, si + step);
        break;
    case 0xA4:
    case 0xA5:  // MOVS
        write(linear(ES, di), size, read(linear(source, si), size));
        set_address_register(ESI, si + step);
        set_address_register(EDI, di + step);
        break;
    case 0xA6:
    case 0xA7: {  // CMPS: source minus destination
        uint32_t a = read(linear(source, si), size);
        subtract(r_.eflags, a, read(linear(ES, di), size), 0, size);
        set_address_register(ESI, si + step);
        set_address_register(EDI, di + step);
        compares = true;
        break;
    }
    case 0xAA:
    case 0xAB:  // STOS
        write(linear(ES, di), size, get_register(size, EAX));
        set_address_register(EDI, di + step);
        break;
    case 0xAC:
    case 0xAD:  // LODS
        set_register(size, EAX, read(linear(source, si), size));
        set_address_register(ESI, si + step);
        break;
    case 0xAE:
    case 0xAF:  // SCAS: eAX minus destination
        subtract(r_.eflags, get_register(size, EAX), read(linear(ES, di), size), 0, size);
        set_address_register(EDI, di + step);
        compares = true;
        break;
    default: return outcome::fault;
    }
    if (!repeat_) return outcome::done;
    const uint32_t count = (get_address_register(ECX) - 1) & mask_of(address_size());
    set_address_register(ECX, count);
    if (count == 0) return outcome::done;
    if (compares && bool(r_.eflags & flags::ZF) == (repeat_ == PREFIX_REPNE)) return outcome::done;
    return outcome::repeat;
}

}  // namespace sim::x86
