// Text for the panes beside the PC's screen (the trace, the hardware panel): lines of spans, each
// span in a role that a face shows in a colour of its own where it has colours, and as
// plain text where it has none (a trace file, a test).
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

enum class text_role : uint8_t {
    plain,
    dim,      // routine or folded lines, labels
    heading,  // a pane's title, a section name
    program,  // done by the program's own code
    bios,     // done by the BIOS
    dos,      // done by DOS
    changed,  // a value that changed since the last frame
    warning,  // something wrong: a missing EOI, an in-service bit that stays set
    match,    // what a search of the trace found
};

struct text_span {
    text_role role;
    std::string text;
};

using pane_line = std::vector<text_span>;

// The line's text without its roles.
inline std::string plain_text(const pane_line& line)
{
    std::string text;
    for (const text_span& span : line) text += span.text;
    return text;
}

// The line cut at `columns` characters (the texts are ASCII, a byte a column).
inline pane_line cut_line(const pane_line& line, int columns)
{
    pane_line result;
    size_t room = columns > 0 ? size_t(columns) : 0;
    for (const text_span& span : line) {
        if (room == 0) break;
        result.push_back({span.role, span.text.substr(0, room)});
        room -= result.back().text.size();
    }
    return result;
}

// printf into a string, for the panes' lines (which are never longer than a row or two of a pane).
inline std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* pattern, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, pattern);
    vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    return buffer;
}
