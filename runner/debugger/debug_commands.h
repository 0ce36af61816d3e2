// The debugger's commands as a learner types them, with the conventions of a command-line
// debugger where they fit: `break timer_tick_handler`, `break irq 1`, `watch chain_accumulator`,
// `continue`, `stepi`, `finish`, `x/8w 0040:006C`, `info pic`. The table of commands is the one
// place that lists them: the parser reads it and `help` prints it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

enum class command_kind : uint8_t {
    help,
    break_code,  // at an address or a symbol
    break_irq,
    break_int,
    break_port,
    watch,
    rwatch,  // read
    awatch,  // read or written
    delete_breakpoints,
    info,
    continue_run,
    stepi,
    nexti,
    finish,
    until_interrupt,
    examine,
    print,
    set,
    condition,
    ignore,
    quit,
};

// Where in memory: a symbol of the program (with a displacement) or SEG:OFF.
struct command_location {
    std::string symbol;  // empty: the address below
    uint32_t displacement = 0;
    uint16_t segment = 0, offset = 0;
};

// x's /NFU: how many, in which format (gdb's letters: x hex, d signed decimal, u unsigned, c
// characters) and of which size (b 1 byte, h 2, w 4).
enum class examine_unit : uint8_t { bytes, words, doublewords };

struct debug_command {
    command_kind kind;
    std::string topic;  // info's (registers, ivt, ...) and help's
    command_location where;
    uint32_t number = 0;  // the IRQ, interrupt or port; stepi's and nexti's count; x's count (0: default)
    std::vector<uint32_t> breakpoints;  // delete's; empty: all of them
    examine_unit unit = examine_unit::bytes;
    char format = 'x';     // x's
    bool unit_given = false;
    std::string condition;  // break's `if EXPR`; condition's
    std::string expression; // print's, set's (TARGET = EXPR)
    // A bare number of two or more digits for a port or an interrupt reads as decimal, where the
    // PC's tools would read hex: the echo says both.
    bool number_ambiguous = false;
};

struct command_description {
    command_kind kind;  // break's: break_code, whichever it sets
    const char* name;
    const char* alias;  // "" for none
    const char* usage;
    const char* what;
    bool needs_processor;  // it works on the real .COM only (--binary)
};

const std::vector<command_description>& debug_command_table();
const command_description& description_of(command_kind kind);
// info's topics, each with what it shows.
struct info_topic {
    const char* name;
    const char* alias;
    const char* what;
    bool needs_processor;
};
const std::vector<info_topic>& info_topics();

struct parsed_command {
    bool ok = false;
    debug_command command{};
    std::string error;  // when not ok: what is wrong, in a sentence
};

// One line as typed. Numbers are decimal, octal with a leading 0, or hex with 0x or a trailing h
// (20h, 0x20); the parts of SEG:OFF are hex, as the PC's own tools write them.
parsed_command parse_command(const std::string& line);
// SYMBOL, SYMBOL+N or SEG:OFF; false with `error` said where the text is none of them.
bool parse_location(const std::string& text, command_location& where, std::string& error);

// The table as `help` prints it.
std::vector<std::string> help_lines(const std::string& topic);
