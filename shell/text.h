// Fixed text: a constant string of known length, at most 255 characters, written whole.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct text {
    const char* characters;
    uint8_t length;
    // Whether a CR or LF is among the characters: a text without one can go to the screen in runs.
    bool has_line_ends;

    constexpr text() : characters(""), length(0), has_line_ends(false) {}

    // From a string literal; the terminating zero is not part of the text.
    template <size_t size>
    consteval text(const char (&literal)[size]) : characters(literal), length(size - 1), has_line_ends(false)
    {
        static_assert(size - 1 <= 255, "a fixed text holds at most 255 characters");
        for (char character : literal) has_line_ends = has_line_ends || character == '\r' || character == '\n';
    }
};
