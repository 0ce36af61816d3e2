/*
 * Turns one typed debugger line into a debug_command, or into a sentence saying what is wrong, and
 * prints help from the same tables. parse_command splits the line into words, finds the first in
 * the command table by name or alias, and checks the arguments of that command; break goes on to
 * parse_break. Conditions and expressions are cut from the line as typed and kept as text, so
 * their syntax is not checked here. Nothing here touches the machine or looks a symbol up: the
 * result is data for the caller.
 */
#include "debug_commands.h"

#include <ctype.h>
#include <stdio.h>

#include "debug_expression.h"

namespace {

// The order `help` lists them in: setting stops, running, looking.
const std::vector<command_description> commands = {
    {command_kind::break_code, "break", "b", "break SYMBOL|SEG:OFF | irq N | int N | port N [if EXPR]",
     "stop before the code, as IRQ N comes, before INT N, after IN/OUT N; if: when", true},
    {command_kind::watch, "watch", "", "watch VARIABLE | SEG:OFF [1|2|4] [if EXPR]",
     "stop after an instruction that changes it (a variable, or 1, 2 or 4 bytes)", true},
    {command_kind::rwatch, "rwatch", "", "rwatch VARIABLE | SEG:OFF [1|2|4] [if EXPR]",
     "stop after an instruction that reads it (not the BIOS's or DOS's C++ code)", true},
    {command_kind::awatch, "awatch", "", "awatch VARIABLE | SEG:OFF [1|2|4] [if EXPR]",
     "stop after an instruction that reads or writes it (the same value too)", true},
    {command_kind::delete_breakpoints, "delete", "d", "delete [N...]",
     "delete breakpoints N..., or all of them", true},
    {command_kind::condition, "condition", "", "condition N [EXPR]",
     "stop at breakpoint N only where EXPR is true (no EXPR: always)", true},
    {command_kind::ignore, "ignore", "", "ignore N COUNT", "pass breakpoint N COUNT times before it stops", true},
    {command_kind::continue_run, "continue", "c", "continue [N]",
     "run on to the next stop; N: pass the breakpoint stopped at N-1 times more", true},
    {command_kind::stepi, "stepi", "si", "stepi [N]", "run one instruction (or N), into calls and interrupts",
     true},
    {command_kind::nexti, "nexti", "ni", "nexti [N]",
     "run one instruction (or N), over a CALL, an INT or a REP", true},
    {command_kind::finish, "finish", "fin", "finish",
     "run to the IRET of the interrupt under way; count its instructions", true},
    {command_kind::until_interrupt, "until-interrupt", "ui", "until-interrupt",
     "run until the processor takes the next interrupt", true},
    {command_kind::examine, "x", "", "x[/NFU] SYMBOL|SEG:OFF",
     "N units: F x hex, d u decimal, c chars, i instructions; U b 1 byte, h 2, w 4", false},
    {command_kind::print, "print", "p", "print EXPR",
     "in hex and decimal: $ax, al, variables, byte|word|dword [SEG:OFF], 20h+1", true},
    {command_kind::set, "set", "", "set var NAME = EXPR | set $REG = EXPR | set var byte [SEG:OFF] = N",
     "change a variable, a register or memory (code too)", true},
    {command_kind::info, "info", "i", "info TOPIC | info ivt N[-M]", "show part of the machine: info alone lists the topics",
     false},
    {command_kind::help, "help", "h", "help [COMMAND]", "list the commands, or say what one does", false},
    {command_kind::quit, "quit", "q", "quit", "end the run here", false},
};

const std::vector<info_topic> topics = {
    {"breakpoints", "b", "the breakpoints and watches, with how often each stopped", true},
    {"registers", "r", "all the processor's registers, the flags by name", true},
    {"ivt", "", "the vectors (ivt N, ivt N-M: some), whose code each is", false},
    {"bda", "", "the BIOS data area: keys, shift flags, ticks, video mode", false},
    {"pic", "", "the 8259A: IMR, IRR and ISR of lines 0-7, the last EOI", false},
    {"pit", "", "the 8253's channel 0: mode, reload count, counter, output", false},
    {"kbc", "", "the keyboard controller: status, output buffer, bytes queued", false},
};

std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    for (size_t at = 0; (at = line.find_first_not_of(" \t", at)) != std::string::npos;) {
        size_t end = line.find_first_of(" \t", at);
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Reads bare hex, with no 0x or trailing h: "6C" gives 6, then 6 * 16 + 12 = 108. Eight digits at
// most fill the 32 bits, so the value cannot overflow. `value` may hold a partial result when this
// returns false.
bool hex_digits(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        // The cast is needed because the ctype functions are undefined for a negative char, which
        // a byte above 7Fh is where char is signed.
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
        value =
            value * 16 + uint32_t(isdigit(static_cast<unsigned char>(c)) ? c - '0' : tolower(c) - 'a' + 10);
    }
    return true;
}

// 32, 040, 0x20 or 20h.
bool number_of(const std::string& text, uint32_t& value, bool* ambiguous = nullptr)
{
    std::optional<uint32_t> number = typed_number(text, ambiguous);
    if (number) value = *number;
    return number.has_value();
}

// Checks the spelling alone; whether the program has such a symbol is not asked here. Colons are
// allowed after the first character for qualified names such as ns::count, which location_of keeps
// out of its SEG:OFF branch.
bool is_symbol_name(const std::string& text)
{
    if (text.empty() || !(isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
    for (char c : text)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':')) return false;
    return true;
}

// SYMBOL, SYMBOL+N or SEG:OFF.
bool location_of(const std::string& text, command_location& where, std::string& error)
{
    // A colon past the first character means SEG:OFF, but a "::" anywhere makes the text a symbol.
    // So 0040:006C gives segment 40h and offset 6Ch, while foo:bar is refused as a bad address and
    // not tried as a symbol.
    if (size_t colon = text.find(':');
        colon != std::string::npos && colon > 0 && text.find("::") == std::string::npos) {
        uint32_t segment = 0, offset = 0;
        if (!hex_digits(text.substr(0, colon), segment) || !hex_digits(text.substr(colon + 1), offset)) {
            error = "\"" + text + "\" is no address: write SEG:OFF in hex, as 0040:006C";
            return false;
        }
        if (segment > 0xFFFF || offset > 0xFFFF) {
            error = "address " + text + " out of range: segment and offset are 0000 to FFFF";
            return false;
        }
        where = {"", 0, uint16_t(segment), uint16_t(offset)};
        return true;
    }
    std::string name = text;
    uint32_t displacement = 0;
    if (size_t plus = text.find('+'); plus != std::string::npos) {
        name = text.substr(0, plus);
        // The displacement follows the rules of typed_number, unlike the hex parts of SEG:OFF:
        // buffer+10 is 10 bytes on and buffer+10h is 16.
        if (!number_of(text.substr(plus + 1), displacement) || displacement > 0xFFFF) {
            error = "\"" + text + "\": after + comes a number of bytes";
            return false;
        }
    }
    if (!is_symbol_name(name)) {
        error = "\"" + text + "\" is neither a symbol nor SEG:OFF";
        return false;
    }
    where = {name, displacement, 0, 0};
    return true;
}

// Matches whole names and aliases, with no abbreviations: "b" finds break but "br" finds nothing.
// The test of *command.alias keeps an empty word from matching the commands that have no alias.
// The pointer stays valid, as the table is constant.
const command_description* command_named(const std::string& word)
{
    for (const command_description& command : commands)
        if (word == command.name || (*command.alias && word == command.alias)) return &command;
    return nullptr;
}

const info_topic* topic_named(const std::string& word)
{
    for (const info_topic& topic : topics)
        if (word == topic.name || (*topic.alias && word == topic.alias)) return &topic;
    return nullptr;
}

parsed_command failure(std::string error)
{
    parsed_command result;
    result.error = std::move(error);
    return result;
}

// x's /NFU: a count, a format letter and a size letter, each optional, the letters in any order.
struct examine_size_letter {
    char letter;
    examine_unit unit;
};
constexpr examine_size_letter examine_sizes[] = {
    {'b', examine_unit::bytes}, {'h', examine_unit::words}, {'w', examine_unit::doublewords}};
constexpr const char* EXAMINE_FORMATS = "xduci";  // i: instructions, as the code view reads them

// Reads the part after x/, which may be empty: then the command keeps its defaults and a count of
// 0, meaning none was typed. For 8w the digit run gives 8 and w sets the unit to words. Letters of
// one sort may repeat, and the last one counts.
bool examine_format(const std::string& format, debug_command& command)
{
    size_t digits = 0;
    while (digits < format.size() && isdigit(static_cast<unsigned char>(format[digits]))) ++digits;
    // A typed 0 is refused because 0 stands for no count. The run holds decimal digits alone, so
    // in x/20h the h is the size letter and 20 words are asked for.
    if (digits && (!number_of(format.substr(0, digits), command.number) || command.number == 0 ||
                   command.number > 0x10000))
        return false;
    for (char letter : format.substr(digits)) {
        bool known = false;
        for (const examine_size_letter& size : examine_sizes)
            if (letter == size.letter) {
                command.unit = size.unit;
                command.unit_given = known = true;
            }
        if (std::string(EXAMINE_FORMATS).find(letter) != std::string::npos) {
            command.format = letter;
            known = true;
        }
        if (!known) return false;
    }
    return true;
}

// The text after the first `count` words of a line, as typed.
std::string text_after_words(const std::string& line, size_t count)
{
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) return "";
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos) return "";
    }
    // Blanks at both ends go, those inside stay: for "break int 16h if ah == 1" and a count of 4
    // the result is "ah == 1".
    size_t first = line.find_first_not_of(" \t", at);
    return first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// `irq 1`, `int 21h`, `port 20h`: the kind and its range.
struct event_breakpoint {
    const char* word;
    command_kind kind;
    uint32_t most;
    const char* range;
};
constexpr event_breakpoint event_breakpoints[] = {
    {"irq", command_kind::break_irq, 7, "the 8259A's lines are 0 to 7"},
    {"int", command_kind::break_int, 0xFF, "interrupts are 0 to FFh"},
    {"port", command_kind::break_port, 0xFFFF, "ports are 0 to FFFFh"},
};

// Handles the whole of break: first the condition is cut off, then irq, int and port are tried,
// and what is left must be one location. `words` and `command` are copies, so changing them does
// not affect parse_command.
parsed_command parse_break(std::vector<std::string> words, debug_command command, const std::string& line)
{
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] != "if") continue;
        // The condition comes from the typed line, not from the words, so its spacing survives.
        // With "if" at index i, the first i + 1 words are to be skipped.
        command.condition = text_after_words(line, i + 1);
        if (command.condition.empty()) return failure("break ... if needs a condition: break int 16h if ah == 1");
        // Dropping "if" and what follows lets the counts below see the place alone: break int 16h
        // if ah == 1 leaves three words.
        words.resize(i);
        break;
    }
    if (words.size() < 2)
        return failure("break needs a place: break SYMBOL|SEG:OFF | irq N | int N | port N");
    for (const event_breakpoint& event : event_breakpoints) {
        if (words[1] != event.word) continue;
        if (words.size() != 3) return failure(std::string("usage: break ") + event.word + " N");
        // The flag is set for a bare decimal of 10 or more: int 21 gives 21, which is 15h, and is
        // marked, while int 21h gives 33 and is not.
        if (!number_of(words[2], command.number, &command.number_ambiguous))
            return failure("\"" + words[2] + "\" is not a number");
        if (command.number > event.most)
            return failure(std::string(event.word) + " " + words[2] + " out of range: " + event.range);
        command.kind = event.kind;
        return {true, command, ""};
    }
    if (words.size() != 2) return failure("usage: break SYMBOL|SEG:OFF | irq N | int N | port N");
    std::string error;
    if (!location_of(words[1], command.where, error)) return failure(error);
    command.kind = command_kind::break_code;
    return {true, command, ""};
}

}  // namespace

const std::vector<command_description>& debug_command_table() { return commands; }

const command_description& description_of(command_kind kind)
{
    if (kind == command_kind::break_irq || kind == command_kind::break_int ||
        kind == command_kind::break_port)
        kind = command_kind::break_code;
    for (const command_description& command : commands)
        if (command.kind == kind) return command;
    return commands.back();
}
const std::vector<info_topic>& info_topics() { return topics; }

bool parse_location(const std::string& text, command_location& where, std::string& error)
{
    return location_of(text, where, error);
}

// Works in three steps: split the line and separate a /FORMAT from the command, look the command
// up, then check its arguments by its full name. Fields a command does not use keep their
// defaults. An error leaves `ok` false and the returned command at its defaults.
parsed_command parse_command(const std::string& line)
{
    std::vector<std::string> words = words_of(line);
    if (words.empty()) return failure("no command: \"help\" lists them");
    std::string first = words[0], format;
    // x/8w is one word, so it is split here into the command x and the format 8w before the
    // lookup. words[0] keeps the typed form for the messages.
    if (first.size() > 1 && first[0] == 'x' && first[1] == '/') {
        format = first.substr(2);
        first = "x";
    }
    // print/x, p/d: print says hex and decimal both, whichever letter follows.
    if (size_t slash = first.find('/'); slash != std::string::npos && (first.substr(0, slash) == "print" ||
                                                                         first.substr(0, slash) == "p"))
        first = first.substr(0, slash);
    const command_description* description = command_named(first);
    if (!description) return failure("unknown command \"" + words[0] + "\": \"help\" lists the commands");
    // From here the table's name is used, so the alias si takes the stepi branch. A command
    // renamed or added in the table needs a branch below to match; one without a branch takes no
    // arguments.
    std::string name = description->name;
    debug_command command{};
    command.kind = description->kind;
    size_t arguments = words.size() - 1;
    auto usage = [&] { return failure(std::string("usage: ") + description->usage); };

    if (name == "break") return parse_break(words, command, line);
    if (name == "watch" || name == "rwatch" || name == "awatch") {
        for (size_t i = 1; i < words.size(); ++i) {
            if (words[i] != "if") continue;
            command.condition = text_after_words(line, i + 1);
            if (command.condition.empty()) return failure(name + " ... if needs a condition: " + name + " tick_count if tick_count > 10");
            words.resize(i);
            // `arguments` was counted with the condition in it and has to shrink too: watch total
            // 2 if total > 9 has "if" at index 3, which leaves 2.
            arguments = i - 1;
            break;
        }
        if (arguments < 1 || arguments > 2) return usage();
        std::string error;
        if (!location_of(words[1], command.where, error)) return failure(error);
        if (arguments == 2 && (!number_of(words[2], command.number) ||
                               (command.number != 1 && command.number != 2 && command.number != 4)))
            return failure("a watch is of 1, 2 or 4 bytes");
    } else if (name == "print" || name == "set") {
        command.expression = text_after_words(line, 1);
        if (name == "set" && !words.empty() && arguments >= 1 && words[1] == "var")
            command.expression = text_after_words(line, 2);
        if (command.expression.empty()) return usage();
    } else if (name == "condition" || name == "ignore") {
        uint32_t number = 0;
        if (arguments < 1 || !number_of(words[1], number)) return usage();
        command.breakpoints.push_back(number);
        // An empty condition is accepted here, unlike after "if": it is how condition N makes a
        // breakpoint stop every time again.
        if (name == "condition") command.condition = text_after_words(line, 2);
        if (name == "ignore" && (arguments != 2 || !number_of(words[2], command.number))) return usage();
    } else if (name == "continue") {
        if (arguments > 1 || (arguments == 1 && (!number_of(words[1], command.number) || command.number == 0)))
            return usage();
    } else if (name == "delete") {
        // With no numbers the list stays empty, which stands for all breakpoints, so a bad number
        // must fail the whole command and not just be skipped.
        for (size_t i = 1; i < words.size(); ++i) {
            uint32_t number = 0;
            if (!number_of(words[i], number)) return failure("\"" + words[i] + "\" is no breakpoint number");
            command.breakpoints.push_back(number);
        }
    } else if (name == "stepi" || name == "nexti") {
        // Set before number_of, which writes only on success, so plain stepi means one
        // instruction.
        command.number = 1;
        if (arguments > 1 ||
            (arguments == 1 && (!number_of(words[1], command.number) || command.number == 0)))
            return usage();
    } else if (name == "x") {
        if (!examine_format(format, command))
            return failure("\"" + words[0] + "\": the format is /NFU: a count, x d u c or i, b h or w (x/4xb, x/8i)");
        if (arguments != 1) return usage();
        std::string error;
        if (!location_of(words[1], command.where, error)) return failure(error);
    } else if (name == "info") {
        if (arguments == 2 && words[1] == "ivt") {
            command.topic = "ivt";
            command.expression = words[2];
            return {true, command, ""};
        }
        if (arguments > 1) return usage();
        if (arguments == 1) {
            const info_topic* topic = topic_named(words[1]);
            if (!topic) return failure("no info on \"" + words[1] + "\": \"info\" lists the topics");
            command.topic = topic->name;
        }
    } else if (name == "help") {
        if (arguments > 1) return usage();
        if (arguments == 1) {
            const command_description* about = command_named(words[1]);
            if (!about) return failure("unknown command \"" + words[1] + "\": \"help\" lists the commands");
            // The full name is stored because help_lines compares with names alone: help b must
            // reach it as break.
            command.topic = about->name;
        }
    } else {
        if (arguments != 0) return failure(name + " takes nothing after it");
    }
    return {true, command, ""};
}

// An empty topic gives the whole list; a full command name gives that one entry and its alias.
// Text that names no command gives no lines. The topics of info follow the whole list and the help
// on info itself.
std::vector<std::string> help_lines(const std::string& topic)
{
    std::vector<std::string> lines;
    char line[160];
    for (const command_description& command : commands) {
        if (!topic.empty() && topic != command.name) continue;
        lines.push_back(std::string(command.usage) + (command.needs_processor ? "   (--binary)" : ""));
        lines.push_back(std::string("    ") + command.what);
        if (!topic.empty() && *command.alias) lines.push_back(std::string("  short: ") + command.alias);
    }
    if (topic.empty() || topic == "info")
        for (const info_topic& info : topics) {
            snprintf(line, sizeof line, "  info %-12s %s", info.name, info.what);
            lines.push_back(line);
        }
    if (topic.empty()) lines.push_back("Numbers: 32, 0x20, 040 (octal) or 20h; SEG:OFF in hex.");
    return lines;
}
