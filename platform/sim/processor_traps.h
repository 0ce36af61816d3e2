// Where the BIOS's and DOS's C++ code lives in the processor's address space, for both cores: the
// services at the entry points of the original PC's BIOS, the handlers where the machine registered
// them, and the point in the BIOS where its own code stands when it lets an interrupt in.
#pragma once

#include <stdint.h>

#include <vector>

#include "machine.h"
#include "machine_types.h"
#include "processor.h"
#include "service_calls.h"

namespace sim::core {

// The BIOS's video and keyboard services, at the entry points of the original PC's BIOS, and the
// point in the BIOS where its own code stands when it lets an interrupt in (a wait for a key, the
// timer handler calling INT 1Ch): an interrupt taken there returns to it.
constexpr handler_address BIOS_VIDEO_SERVICE = make_handler_address(BIOS_SEGMENT, 0xF065);
constexpr handler_address BIOS_KEYBOARD_SERVICE = make_handler_address(BIOS_SEGMENT, 0xE82E);
constexpr handler_address NATIVE_CODE_RETURN = make_handler_address(BIOS_SEGMENT, 0xFF00);

inline uint32_t linear_of(handler_address address) { return linear(segment_of(address), offset_of(address)); }

// The 64 KiB less 16 bytes above the first megabyte that FFFF:0010 and up reach with the A20 line
// enabled: a program's far jump there is looked up as any other address is.
constexpr uint32_t HIGH_MEMORY_SIZE = 0x10000;
constexpr uint32_t ADDRESSES_REACHED = MEMORY_SIZE + HIGH_MEMORY_SIZE;

using service = void (*)(processor_registers&);
enum class trap_kind : uint8_t { none, handler, video, keyboard, dos };
inline constexpr service services[] = {nullptr, nullptr, video_service, keyboard_service, dos_service};

// DOS runs its functions on a stack of its own, as the real one does: an interrupt taken during a
// DOS call finds SS:SP there.
constexpr uint16_t DOS_STACK_TOP = 0x0E00;

// The BIOS's services in the vector table, and `traps` by linear address (ADDRESSES_REACHED of
// them): where C++ code of the BIOS or DOS lives. The code of the BIOS and DOS starts with an IRET
// in memory, and the BIOS's own return point is a HLT, so that an emulator reading ahead from where
// the processor runs takes nothing beyond them for code.
void install_traps(std::vector<trap_kind>& traps);

}  // namespace sim::core
