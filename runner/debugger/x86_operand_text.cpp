/*
 * Turns decoded operand parts into Intel-syntax text, with no state kept between calls.
 * Immediates, lone offsets and displacements all go through one number formatter, so they switch
 * from decimal to hex at the same point. Register and size names come from tables indexed by the
 * header's enums.
 */
#include "x86_operand_text.h"

#include <stdio.h>

namespace {

// Rows follow the order of x86_register_kind and columns the register number, so reordering either
// one changes the names returned.
constexpr const char* X86_REGISTER_NAMES[][8] = {
    {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"},
    {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"},
    {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"},
    {"es", "cs", "ss", "ds", "fs", "gs", "", ""},
    {"cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7"},
    {"dr0", "dr1", "dr2", "dr3", "dr4", "dr5", "dr6", "dr7"},
};

// Numbers up to this are written in decimal, as the reference writes them.
constexpr uint64_t X86_LARGEST_DECIMAL = 9;

std::string x86_unsigned_text(uint64_t value)
{
    char text[24];
    snprintf(text, sizeof text, value > X86_LARGEST_DECIMAL ? "0x%llx" : "%llu",
             static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::string x86_register_name(x86_register_kind kind, unsigned number)
{
    return X86_REGISTER_NAMES[static_cast<unsigned>(kind)][number & 7];
}

std::string x86_immediate_text(int64_t value, bool negative_as_signed)
{
    // Subtracting as unsigned gives the magnitude even for the lowest int64_t, where negating the
    // signed value would overflow: -128 becomes 128 and prints as "-0x80".
    if (value < 0 && negative_as_signed) return "-" + x86_unsigned_text(uint64_t(0) - uint64_t(value));
    return x86_unsigned_text(uint64_t(value));
}

std::string x86_memory_text(const x86_memory_address& address)
{
    std::string text = address.segment.empty() ? "[" : address.segment + ":[";
    std::string terms = address.base;
    if (!address.index.empty()) {
        if (!terms.empty()) terms += " + ";
        terms += address.index;
        if (address.scale != 1) terms += "*" + std::to_string(address.scale);
    }
    // With no register before it the displacement takes no sign: -2 & 0xffff is 0xfffe, giving
    // "[0xfffe]", whereas beside bp it gives "[bp - 2]". Zero is still written here, as "[0]", but
    // dropped after a register.
    if (terms.empty()) {
        // An offset alone that reads as below zero is an offset in the 64 KiB segment.
        int64_t offset = address.displacement < 0 ? address.displacement & 0xffff : address.displacement;
        terms += x86_unsigned_text(uint64_t(offset));
    } else if (address.displacement != 0) {
        bool below_zero = address.displacement < 0;
        uint64_t magnitude = below_zero ? uint64_t(0) - uint64_t(address.displacement) : uint64_t(address.displacement);
        terms += (below_zero ? " - " : " + ") + x86_unsigned_text(magnitude);
    }
    return text + terms + "]";
}

const char* x86_memory_size_text(x86_memory_size size)
{
    // In the order of x86_memory_size; the trailing spaces let the address follow directly.
    constexpr const char* X86_SIZE_NAMES[] = {"", "byte ptr ", "word ptr ", "dword ptr ", "qword ptr ",
                                              "tbyte ptr ", "xword ptr ", "ptr "};
    return X86_SIZE_NAMES[static_cast<unsigned>(size)];
}
