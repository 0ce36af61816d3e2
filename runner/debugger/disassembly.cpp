#include "disassembly.h"

#include <ctype.h>
#include <stdio.h>

#include "machine.h"
#include "x86_decoder.h"

namespace {

constexpr size_t LONGEST_INSTRUCTION = 15;  // bytes, prefixes included

// A memory operand's address and a jump's or call's target are offsets in the code's segment
// (the programs keep DS = CS): each gets the name of what lives there.
// The number written as 0x... from `at` to `end` in `text`, if that is all there is between them.
bool hex_number(const std::string& text, size_t at, size_t end, uint16_t& value)
{
    if (end <= at + 2 || text.compare(at, 2, "0x") != 0) return false;
    uint32_t number = 0;
    for (size_t i = at + 2; i < end; ++i) {
        char c = text[i];
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
        number = number * 16 + uint32_t(isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10);
    }
    value = uint16_t(number);
    return true;
}

std::string with_names(const std::string& operands, bool branch, uint16_t segment, const address_namer& name)
{
    uint16_t address = 0;
    size_t open = operands.find('['), close = operands.find(']');
    if (open != std::string::npos && close != std::string::npos && hex_number(operands, open + 1, close, address)) {
        std::string named = name(segment, address);
        if (!named.empty()) return operands.substr(0, open + 1) + named + operands.substr(close);
    }
    if (branch && hex_number(operands, 0, operands.size(), address)) {
        std::string named = name(segment, address);
        if (!named.empty()) return operands + " <" + named + ">";
    }
    return operands;
}

}  // namespace

disassembled_instruction disassemble(uint16_t segment, uint16_t offset, const address_namer& name)
{
    uint8_t bytes[LONGEST_INSTRUCTION];
    for (size_t i = 0; i < LONGEST_INSTRUCTION; ++i)
        bytes[i] = sim::read_byte(sim::linear(segment, uint16_t(offset + i)));
    x86_instruction decoded = decode_x86_instruction(bytes, sizeof bytes, offset);
    disassembled_instruction result = {segment, offset, decoded.length, "", decoded.mnemonic, "", false, false};
    if (decoded.valid) {
        const std::string& mnemonic = decoded.mnemonic;
        bool branch = mnemonic[0] == 'j' || mnemonic.rfind("call", 0) == 0 || mnemonic.rfind("loop", 0) == 0;
        result.operands = with_names(decoded.operands, branch, segment, name);
        result.calls = mnemonic.rfind("call", 0) == 0 || mnemonic.rfind("int", 0) == 0;
        result.repeats = mnemonic.rfind("rep", 0) == 0;
    }
    for (size_t i = 0; i < result.length; ++i) {
        char hex[4];
        snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
        result.bytes += hex;
    }
    return result;
}
