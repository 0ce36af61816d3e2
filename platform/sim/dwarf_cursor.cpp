/*
 * Decodes the numbers and strings that the DWARF readers are built on. The reads of the class come
 * down to take(), which checks the length before it moves the position, or to string(), which
 * looks for the NUL only in the bytes left. A failed read ends in a dwarf_error. dwarf_string_at()
 * does the same check for a string found by its offset, without a cursor.
 */
#include "dwarf_cursor.h"

#include <string.h>

namespace sim {

namespace {

constexpr unsigned LEB128_BITS_PER_BYTE = 7;
constexpr uint8_t LEB128_MORE = 0x80, LEB128_SIGN = 0x40;
constexpr unsigned LEB128_LONGEST = 10;  // bytes: 64 bits in sevens

}  // namespace

void dwarf_cursor::fail(const std::string& why) const
{
    throw dwarf_error(why + " (at byte " + std::to_string(at) + ")");
}

dwarf_cursor dwarf_cursor::take(uint64_t length, const char* what)
{
    // Compared as 64 bits, before the cast to size_t, so that a huge length cannot wrap to a small
    // one on a 32-bit host.
    if (length > left())
        fail(std::string("cut short: ") + what + " takes " + std::to_string(length) + " bytes, " +
             std::to_string(left()) + " are left");
    // The part keeps the same base, so its messages still give positions in the section.
    dwarf_cursor part(base, at, at + size_t(length));
    at += size_t(length);
    return part;
}

uint64_t dwarf_cursor::fixed(unsigned size, const char* what)
{
    dwarf_cursor bytes = take(size, what);
    uint64_t value = 0;
    // take() has already moved `at`, so the bytes are found from the part's start. 34h 12h gives
    // 1234h.
    for (unsigned i = 0; i < size; ++i) value |= uint64_t(base[bytes.at + i]) << (8 * i);
    return value;
}

uint64_t dwarf_cursor::uleb(const char* what)
{
    uint64_t value = 0;
    for (unsigned i = 0;; ++i) {
        // Checked before an eleventh byte is read, which keeps the shift at 63 or less.
        if (i == LEB128_LONGEST) fail(std::string(what) + " is a number wider than 64 bits");
        uint8_t byte = u8(what);
        // Low seven bits first: 90h 01h is 10h + (1 << 7) = 144.
        value |= uint64_t(byte & ~LEB128_MORE) << (LEB128_BITS_PER_BYTE * i);
        if (!(byte & LEB128_MORE)) return value;
    }
}

int64_t dwarf_cursor::sleb(const char* what)
{
    uint64_t value = 0;
    unsigned shift = 0;
    for (unsigned i = 0;; ++i) {
        if (i == LEB128_LONGEST) fail(std::string(what) + " is a number wider than 64 bits");
        uint8_t byte = u8(what);
        value |= uint64_t(byte & ~LEB128_MORE) << shift;
        shift += LEB128_BITS_PER_BYTE;
        if (!(byte & LEB128_MORE)) {
            // The last byte's bit 6 is the sign, copied into all higher bits: 7Eh alone gives -2.
            // After ten bytes the shift is 70, which C++ does not define for 64 bits, and no bits
            // are left to fill.
            if (shift < 64 && (byte & LEB128_SIGN)) value |= ~uint64_t(0) << shift;
            return int64_t(value);
        }
    }
}

std::string dwarf_cursor::string(const char* what)
{
    const void* nul = left() ? memchr(base + at, 0, left()) : nullptr;
    if (!nul) fail(std::string("cut short: no NUL ends ") + what);
    size_t length = size_t(static_cast<const uint8_t*>(nul) - (base + at));
    std::string text(reinterpret_cast<const char*>(base + at), length);
    at += length + 1;
    return text;
}

std::string dwarf_string_at(const uint8_t* section, size_t size, uint64_t offset, const char* section_name)
{
    // An offset equal to the size is refused too, so memchr has at least one byte to search.
    if (offset >= size)
        throw dwarf_error(std::string("a string at byte ") + std::to_string(offset) + " of " + section_name +
                          ", which has " + std::to_string(size) + " bytes");
    const void* nul = memchr(section + offset, 0, size - size_t(offset));
    if (!nul)
        throw dwarf_error(std::string("the string at byte ") + std::to_string(offset) + " of " +
                          section_name + " runs to the section's end with no NUL");
    return std::string(reinterpret_cast<const char*>(section + offset),
                       static_cast<const uint8_t*>(nul) - (section + offset));
}

}  // namespace sim
