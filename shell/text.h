// Fixed text: a constant string of known length, at most 255 characters, written whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct text {
    const char* characters;
    uint8_t length;

    constexpr text() : characters(""), length(0) {}

    // From a string literal; the terminating zero is not part of the text.
    template <size_t size> consteval text(const char (&literal)[size]) : characters(literal), length(size - 1)
    {
        static_assert(size - 1 <= 255, "a fixed text holds at most 255 characters");
    }
};
