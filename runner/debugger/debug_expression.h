// An expression as a learner types it after `print`, `set var` and a breakpoint's `if`: numbers
// as a command-line debugger reads them (32, 0x20, 040 in octal) and as the PC's tools write them
// (20h), the processor's registers ($ax or ax, eax, ah, al, ..., cs, ip, flags), the program's
// variables (the value, of the variable's size), memory as `byte|word|dword [SEG:OFF]` or
// `[SYMBOL+N]` (a word), and C's operators with C's precedence.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>

struct expression_names {
    // A register or a variable of the program, by name: its value, or nothing where none is called so.
    std::function<std::optional<int64_t>(const std::string& name)> value_of;
    // SEG:OFF or SYMBOL+N: the linear address, or nothing (with `error` said) where it is no place.
    std::function<std::optional<uint32_t>(const std::string& place, std::string& error)> address_of;
    // `size` bytes of memory from `linear`, the lowest first.
    std::function<int64_t(uint32_t linear, unsigned size)> memory;
};

struct expression_value {
    bool ok = false;
    int64_t value = 0;
    std::string error;  // when not ok: what is wrong, in a sentence
};

expression_value evaluate_expression(const std::string& text, const expression_names& names);

// A number as typed: 32, 0x20, 040 (octal) or 20h. `ambiguous` where its digits read another
// value in hex (a port or an interrupt is often written in hex without the h: 20 for 20h).
std::optional<uint32_t> typed_number(const std::string& text, bool* ambiguous = nullptr);

// Where `set` writes: a register, a variable, or memory of a size.
struct assignment_target {
    enum class kind : uint8_t { register_name, variable, memory } what;
    std::string name;       // the register or the variable; memory's place (SEG:OFF, SYMBOL+N)
    unsigned size = 0;      // memory's bytes
};
// "TARGET = EXPR": the target's text and the expression's, or nothing where there is no single =.
std::optional<std::pair<std::string, std::string>> split_assignment(const std::string& text);
std::optional<assignment_target> assignment_target_of(const std::string& text, std::string& error);
