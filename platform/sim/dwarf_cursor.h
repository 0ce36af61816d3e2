// A reader of DWARF's encodings over bytes that came from outside: fixed-size little-endian
// numbers, LEB128 numbers, NUL-ended strings, each read within the range it is given. A read that
// would go past the range's end, a LEB128 number wider than 64 bits or a string with no NUL before
// the end throws dwarf_error, which says what was being read and where, and nothing is read past.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <string>

namespace sim {

struct dwarf_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class dwarf_cursor {
  public:
    // The bytes [begin, end) of `base`, the section the positions in the messages count from.
    dwarf_cursor(const uint8_t* base, size_t begin, size_t end) : base(base), at(begin), end(end) {}

    size_t position() const { return at; }
    size_t left() const { return end - at; }
    bool done() const { return at >= end; }
    // A cursor over the next `length` bytes, which this one steps past.
    dwarf_cursor take(uint64_t length, const char* what);
    void skip(uint64_t length, const char* what) { (void)take(length, what); }

    uint8_t u8(const char* what) { return uint8_t(fixed(1, what)); }
    uint16_t u16(const char* what) { return uint16_t(fixed(2, what)); }
    uint32_t u32(const char* what) { return uint32_t(fixed(4, what)); }
    // An unsigned number of `size` bytes (1 to 8), little-endian.
    uint64_t fixed(unsigned size, const char* what);
    uint64_t uleb(const char* what);
    int64_t sleb(const char* what);
    // The string here and its NUL, which the cursor steps past.
    std::string string(const char* what);

    [[noreturn]] void fail(const std::string& why) const;

  private:
    const uint8_t* base;
    size_t at, end;
};

// The NUL-ended string at `offset` of a string section (.debug_str, .debug_line_str) of `size`
// bytes; throws where the offset is past the section or no NUL ends the string within it.
std::string dwarf_string_at(const uint8_t* section, size_t size, uint64_t offset, const char* section_name);

}  // namespace sim
