// The debugger's decoder of 16-bit x86 code (decode_x86_instruction): whatever bytes a program
// holds, each instruction decoded reads none past the bytes given, is 1 to 15 bytes long, and
// its text is printable, as the terminal and the page show it.
#include <stdlib.h>

#include <vector>

#include "x86_decoder.h"

namespace {

bool printable(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes walked as the debugger's listing walks them, one instruction after another, in a
    // copy of exactly their size, so that a read past the end is the sanitizer's to see.
    std::vector<uint8_t> bytes(data, data + size);
    for (size_t at = 0; at < size;) {
        size_t left = size - at;
        x86_instruction decoded = decode_x86_instruction(bytes.data() + at, left, uint16_t(0x100 + at));
        if (decoded.length < 1 || decoded.length > 15 || decoded.length > left) abort();
        if (!printable(decoded.mnemonic) || !printable(decoded.operands)) abort();
        if (!decoded.valid && decoded.length != 1) abort();
        at += decoded.length;
    }
    return 0;
}
