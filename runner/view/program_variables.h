// The program's own variables that the hardware panel shows, by the names they have in the
// program's source. Each is described as data (name, size, signedness, where it lives), so that
// the same table can be read from the host build's globals or, given the offsets a linker map
// lists, from the memory of a real .COM running on the simulated PC.
#pragma once

#include <stdint.h>

#include <functional>

enum class shown_as : uint8_t {
    decimal,
    attribute,  // a text attribute byte: hexadecimal, with its colours
};

struct watched_variable {
    const char* name;  // as in the source, the symbol a linker map lists
    uint8_t size;      // bytes: 1, 2 or 4, little-endian as on the PC
    bool is_signed;
    shown_as format;
    const volatile void* host_address;  // the global in the host build
};

// What the panel watches of one program.
struct program_watch {
    const watched_variable* variables;
    int variable_count;
    // The program's fill of video memory (far_fill): its colour and how far it has got. It lives
    // in a loop's local and in the machine's string store, not in a variable of the program.
    bool fill_in_progress;
};

// A variable's value from its bytes, by its size and signedness.
int64_t variable_value(const watched_variable& variable, const uint8_t* bytes);

// Where the panel reads the values from: by default the host build's globals; for a real .COM, a
// reader that finds each name's offset in the program's linker map and reads the bytes there.
using variable_reader = std::function<int64_t(const watched_variable& variable)>;
int64_t read_host_variable(const watched_variable& variable);
