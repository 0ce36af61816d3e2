// The traps where the BIOS's and DOS's C++ code lives, as both cores find them (processor_traps.h).
#include "processor_traps.h"

#include <string.h>

#include "bios.h"
#include "machine.h"
#include "machine_state.h"
#include "pc_hardware.h"
#include "x86_opcodes.h"

namespace sim::core {

namespace {

void set_service_vector(uint8_t number, handler_address address)
{
    // A vector is four bytes, offset first: number 9 has its offset at address 36 and its segment
    // at 38.
    write_word(number * 4u, offset_of(address));
    write_word(number * 4u + 2, segment_of(address));
}

// Registering a service's address needs a function, but run_native_code finds the video and
// keyboard services by their trap kind and doesn't call this one.
void no_code_at_service() {}

}  // namespace

void install_traps(std::vector<trap_kind>& traps)
{
    register_code(BIOS_VIDEO_SERVICE, no_code_at_service, code_owner::bios);
    register_code(BIOS_KEYBOARD_SERVICE, no_code_at_service, code_owner::bios);
    set_service_vector(VIDEO_SERVICE_VECTOR, BIOS_VIDEO_SERVICE);
    set_service_vector(KEYBOARD_SERVICE_VECTOR, BIOS_KEYBOARD_SERVICE);
    // Copied only after the two service vectors are written, so that the snapshot holds them too.
    memcpy(state().initial_vectors, memory(), sizeof state().initial_vectors);
    traps.assign(ADDRESSES_REACHED, trap_kind::none);
    for (handler_address address : code_addresses()) {
        traps[linear_of(address)] = trap_kind::handler;
        write_byte(linear_of(address), IRET_OPCODE);
    }
    write_byte(linear_of(NATIVE_CODE_RETURN), HLT_OPCODE);
    // These kinds replace the plain handler kind the loop gave every registered address, so they
    // must come after it.
    traps[linear_of(BIOS_VIDEO_SERVICE)] = trap_kind::video;
    traps[linear_of(BIOS_KEYBOARD_SERVICE)] = trap_kind::keyboard;
    traps[linear_of(interrupt_vector(DOS_SERVICE_VECTOR))] = trap_kind::dos;
}

}  // namespace sim::core
