#include "debug_commands.h"

#include <ctype.h>
#include <stdio.h>

namespace {

// The order `help` lists them in: setting stops, running, looking.
const std::vector<command_description> commands = {
    {command_kind::break_code, "break", "b", "break SYMBOL|SEG:OFF | irq N | int N | port N",
     "stop before that code, as IRQ N or INT N comes in, after an IN/OUT of N", true},
    {command_kind::watch, "watch", "", "watch VARIABLE",
     "stop after an instruction that changes the variable", true},
    {command_kind::delete_breakpoints, "delete", "d", "delete [N...]",
     "delete breakpoints N..., or all of them", true},
    {command_kind::continue_run, "continue", "c", "continue", "run on to the next stop", true},
    {command_kind::stepi, "stepi", "si", "stepi [N]", "run one instruction (or N), into calls and interrupts",
     true},
    {command_kind::nexti, "nexti", "ni", "nexti [N]",
     "run one instruction (or N), over a CALL, an INT or a REP", true},
    {command_kind::finish, "finish", "fin", "finish",
     "run to the IRET of the interrupt under way; count its instructions", true},
    {command_kind::until_interrupt, "until-interrupt", "ui", "until-interrupt",
     "run until the processor takes the next interrupt", true},
    {command_kind::examine, "x", "", "x[/N[b|w]] SYMBOL|SEG:OFF",
     "show N bytes or words of memory (a variable's size, or 16 bytes)", false},
    {command_kind::info, "info", "i", "info TOPIC", "show part of the machine: info alone lists the topics",
     false},
    {command_kind::help, "help", "h", "help [COMMAND]", "list the commands, or say what one does", false},
    {command_kind::quit, "quit", "q", "quit", "end the run here", false},
};

const std::vector<info_topic> topics = {
    {"breakpoints", "b", "the breakpoints and watches, with how often each stopped", true},
    {"registers", "r", "all the processor's registers, the flags by name", true},
    {"ivt", "", "the 256 interrupt vectors, with whose code each points to", false},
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

bool hex_digits(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 8) return false;
    value = 0;
    for (char c : text) {
        if (!isxdigit(static_cast<unsigned char>(c))) return false;
        value =
            value * 16 + uint32_t(isdigit(static_cast<unsigned char>(c)) ? c - '0' : tolower(c) - 'a' + 10);
    }
    return true;
}

// 32, 0x20 or 20h.
bool number_of(const std::string& text, uint32_t& value)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return hex_digits(text.substr(2), value);
    if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H'))
        return isdigit(static_cast<unsigned char>(text[0])) &&
               hex_digits(text.substr(0, text.size() - 1), value);
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + uint32_t(c - '0');
    }
    return true;
}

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

// x's /N, /Nb, /Nw, /b, /w.
bool examine_format(const std::string& format, debug_command& command)
{
    std::string count = format;
    if (!count.empty() && (count.back() == 'b' || count.back() == 'w')) {
        command.unit = count.back() == 'w' ? examine_unit::words : examine_unit::bytes;
        count.pop_back();
    }
    if (count.empty()) return true;
    return number_of(count, command.number) && command.number > 0 && command.number <= 0x10000;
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

parsed_command parse_break(const std::vector<std::string>& words, debug_command command)
{
    if (words.size() < 2)
        return failure("break needs a place: break SYMBOL|SEG:OFF | irq N | int N | port N");
    for (const event_breakpoint& event : event_breakpoints) {
        if (words[1] != event.word) continue;
        if (words.size() != 3) return failure(std::string("usage: break ") + event.word + " N");
        if (!number_of(words[2], command.number)) return failure("\"" + words[2] + "\" is not a number");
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

parsed_command parse_command(const std::string& line)
{
    std::vector<std::string> words = words_of(line);
    if (words.empty()) return failure("no command: \"help\" lists them");
    std::string first = words[0], format;
    if (first.size() > 1 && first[0] == 'x' && first[1] == '/') {
        format = first.substr(2);
        first = "x";
    }
    const command_description* description = command_named(first);
    if (!description) return failure("unknown command \"" + words[0] + "\": \"help\" lists the commands");
    std::string name = description->name;
    debug_command command{};
    command.kind = description->kind;
    size_t arguments = words.size() - 1;
    auto usage = [&] { return failure(std::string("usage: ") + description->usage); };

    if (name == "break") return parse_break(words, command);
    if (name == "watch") {
        if (arguments != 1 || !is_symbol_name(words[1])) return usage();
        command.where.symbol = words[1];
    } else if (name == "delete") {
        for (size_t i = 1; i < words.size(); ++i) {
            uint32_t number = 0;
            if (!number_of(words[i], number)) return failure("\"" + words[i] + "\" is no breakpoint number");
            command.breakpoints.push_back(number);
        }
    } else if (name == "stepi" || name == "nexti") {
        command.number = 1;
        if (arguments > 1 ||
            (arguments == 1 && (!number_of(words[1], command.number) || command.number == 0)))
            return usage();
    } else if (name == "x") {
        if (!examine_format(format, command))
            return failure("\"" + words[0] + "\": the format is /N, /Nb or /Nw");
        if (arguments != 1) return usage();
        std::string error;
        if (!location_of(words[1], command.where, error)) return failure(error);
    } else if (name == "info") {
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
            command.topic = about->name;
        }
    } else {
        if (arguments != 0) return failure(name + " takes nothing after it");
    }
    return {true, command, ""};
}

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
    if (topic.empty()) lines.push_back("Numbers: 32, 0x20 or 20h; SEG:OFF in hex.");
    return lines;
}
