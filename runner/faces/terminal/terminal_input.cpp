#include "terminal_input.h"

#include <stdlib.h>

#include "keys.h"
#include "pc_keyboard.h"

const stand_in_key stand_in_keys[] = {
    {"p", "Pause", view_action::none, "Pause (the enhanced keyboard's E1 sequence)", "Pause"},
    {"b", "Ctrl+Break", view_action::none, "Ctrl+Break (Ctrl+Pause on the enhanced keyboard)", "Ctrl+Brk"},
    {"s", "Ctrl+ScrollLock", view_action::none, "Ctrl+ScrollLock (Break on the 83-key keyboard)",
     "Ctrl+ScrLk"},
    {"h", "Shift", view_action::none, "Shift pressed and released alone", "Shift"},
    {"c", "Ctrl", view_action::none, "Ctrl pressed and released alone", "Ctrl"},
    {"a", "Alt", view_action::none, "Alt pressed and released alone", "Alt"},
    {" ", nullptr, view_action::pause_or_resume, "pause or resume the virtual clock", "pause"},
    {"n", nullptr, view_action::step, "run to the next line the trace pane shows, then pause", "step"},
    {"-", nullptr, view_action::slower, "slower: 1, 1/10, 1/100 of real time", "slower"},
    {"+", nullptr, view_action::faster, "faster: up to as fast as this computer can", "faster"},
    {"v", nullptr, view_action::next_layout, "the next layout of the trace pane and hardware panel",
     "layout"},
    {"f", nullptr, view_action::toggle_folding, "fold runs of routine trace lines, or unfold them", "fold"},
    {"/", nullptr, view_action::search, "search the trace: Enter finds, n and N go on, Esc closes", "search"},
    {"w", nullptr, view_action::save_trace, "write the whole trace to a file here, and say where", "save"},
    {"i", nullptr, view_action::instruction_step,
     "with --binary, while paused: one instruction, shown disassembled with the registers", "instr"},
    {"e", nullptr, view_action::handler_entry,
     "with --binary: run until an interrupt enters the program's own handler, pause there", "entry"},
    {":", nullptr, view_action::command_line,
     "with --binary: the debugger's command line (break, continue, stepi, x, info; help)", "debug"},
    {"q", nullptr, view_action::quit, "quit the runner at once", "quit"},
};
const int stand_in_key_count = sizeof stand_in_keys / sizeof stand_in_keys[0];

namespace {

constexpr char ESC = 0x1B;
constexpr char DELETE = 0x7F;

// The PC keys that escape sequences name, by their final byte (ESC [ x, ESC O x) or their
// number (ESC [ n ~).
struct sequence_key {
    char final_byte;
    int number;
    pc_key key;
};
// clang-format off
constexpr sequence_key sequence_keys[] = {
    {'A', 0, {0x48, true}}, {'B', 0, {0x50, true}}, {'C', 0, {0x4D, true}}, {'D', 0, {0x4B, true}},
    {'H', 0, {0x47, true}}, {'F', 0, {0x4F, true}},
    {'P', 0, {0x3B, false}}, {'Q', 0, {0x3C, false}}, {'R', 0, {0x3D, false}}, {'S', 0, {0x3E, false}},
    {'~', 1, {0x47, true}}, {'~', 2, {0x52, true}}, {'~', 3, {0x53, true}}, {'~', 4, {0x4F, true}},
    {'~', 5, {0x49, true}}, {'~', 6, {0x51, true}}, {'~', 7, {0x47, true}}, {'~', 8, {0x4F, true}},
    {'~', 11, {0x3B, false}}, {'~', 12, {0x3C, false}}, {'~', 13, {0x3D, false}}, {'~', 14, {0x3E, false}},
    {'~', 15, {0x3F, false}}, {'~', 17, {0x40, false}}, {'~', 18, {0x41, false}}, {'~', 19, {0x42, false}},
    {'~', 20, {0x43, false}}, {'~', 21, {0x44, false}}, {'~', 23, {0x57, false}}, {'~', 24, {0x58, false}},
};
// The Linux console's F1 to F5: ESC [ [ A..E.
constexpr pc_key linux_console_function_keys[] = {
    {0x3B, false}, {0x3C, false}, {0x3D, false}, {0x3E, false}, {0x3F, false}};
// clang-format on

// Control characters as the keys that type them.
struct control_key {
    char character;
    pc_key key;
    uint8_t modifiers;
};
constexpr control_key control_keys[] = {
    {'\r', {sim::SCAN_ENTER, false}, 0},
    {'\n', {sim::SCAN_ENTER, false}, MODIFIER_CTRL},
    {'\t', {sim::SCAN_TAB, false}, 0},
    {'\b', {sim::SCAN_BACKSPACE, false}, 0},
    {DELETE, {sim::SCAN_BACKSPACE, false}, 0},
    {ESC, {sim::SCAN_ESC, false}, 0},
    {0x00, {sim::SCAN_SPACE, false}, MODIFIER_CTRL},
    {0x1C, {0x2B, false}, MODIFIER_CTRL},  // Ctrl+\ .
    {0x1D, {0x1B, false}, MODIFIER_CTRL},  // Ctrl+]
    {0x1E, {0x07, false}, MODIFIER_CTRL},  // Ctrl+^ (Ctrl+6)
    {0x1F, {0x0C, false}, MODIFIER_CTRL},  // Ctrl+_ (Ctrl+-)
};

void press_key(decoded_input& out, pc_key key, uint8_t modifiers)
{
    decoded_key typed;
    typed.scan_bytes = stroke_bytes(key, modifiers);
    typed.key = key;
    typed.modifiers = modifiers;
    out.keys.push_back(typed);
}

// Appends the stroke of the key that types `character`, with `modifiers` added.
void type_character(decoded_input& out, char character, uint8_t modifiers)
{
    for (const control_key& control : control_keys) {
        if (control.character == character) {
            press_key(out, control.key, uint8_t(control.modifiers | modifiers));
            return;
        }
    }
    pc_key key;
    bool shifted = false;
    if (character >= 1 && character <= 26) {
        sim::key_for_character(char('a' + character - 1), key, shifted);
        modifiers |= MODIFIER_CTRL;
    } else if (!sim::key_for_character(character, key, shifted)) {
        return;  // nothing on the PC keyboard types it
    }
    press_key(out, key, uint8_t(modifiers | (shifted ? MODIFIER_SHIFT : 0)));
}

// The modifier parameter of a sequence (ESC [ 1;5A): 1 + a bit each for Shift, Alt, Ctrl.
uint8_t sequence_modifiers(int parameter)
{
    if (parameter < 2) return 0;
    int bits = parameter - 1;
    return uint8_t((bits & 1 ? MODIFIER_SHIFT : 0) | (bits & 2 ? MODIFIER_ALT : 0) |
                   (bits & 4 ? MODIFIER_CTRL : 0));
}

// Decodes the escape sequence at the start of `text`. Returns how many bytes it took, 0 when it is
// not complete yet.
size_t decode_sequence(decoded_input& out, const std::string& text, bool no_more_coming)
{
    if (text.size() < 2) {
        if (!no_more_coming) return 0;
        type_character(out, ESC, 0);
        return 1;
    }
    char introducer = text[1];
    if (introducer != '[' && introducer != 'O') {
        if (introducer == ESC) {  // ESC ESC: the first is the Esc key
            type_character(out, ESC, 0);
            return 1;
        }
        type_character(out, introducer, MODIFIER_ALT);  // Alt+key arrives as ESC key
        return 2;
    }
    if (introducer == '[' && text.size() >= 3 && text[2] == '[') {  // ESC [ [ A..E
        if (text.size() < 4) return no_more_coming ? text.size() : 0;
        int index = text[3] - 'A';
        if (index >= 0 && index < 5) press_key(out, linux_console_function_keys[index], 0);
        return 4;
    }
    size_t end = 2;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
    if (end == text.size()) return no_more_coming ? text.size() : 0;
    char final_byte = text[end];
    std::string parameters = text.substr(2, end - 2);
    int number = atoi(parameters.c_str());
    auto semicolon = parameters.find(';');
    int modifier_parameter = semicolon == std::string::npos ? 0 : atoi(parameters.c_str() + semicolon + 1);
    if (final_byte != '~') {
        if (final_byte == 'Z') {  // Shift+Tab
            press_key(out, {sim::SCAN_TAB, false}, MODIFIER_SHIFT);
            return end + 1;
        }
        // ESC [ 1;5A and ESC O 5A carry the modifiers in place of the number.
        if (semicolon == std::string::npos && number > 1) modifier_parameter = number;
        number = 0;
    }
    for (const sequence_key& entry : sequence_keys) {
        if (entry.final_byte == final_byte && entry.number == number) {
            press_key(out, entry.key, sequence_modifiers(modifier_parameter));
            break;
        }
    }
    return end + 1;  // an unknown sequence is skipped whole
}

// PgUp, PgDn, Home and End, unmodified.
bool is_pane_scroll_key(const decoded_key& key)
{
    constexpr uint8_t PAGE_UP_SCAN = 0x49, PAGE_DOWN_SCAN = 0x51, HOME_SCAN = 0x47, END_SCAN = 0x4F;
    return key.key.extended && !key.modifiers &&
           (key.key.scan == PAGE_UP_SCAN || key.key.scan == PAGE_DOWN_SCAN || key.key.scan == HOME_SCAN ||
            key.key.scan == END_SCAN);
}

// A key typed into the search: its character, Enter, Backspace or Esc; other keys and the escape
// sequences of keys such as the arrows are passed over, but for the keys that scroll a pane.
// Returns how many bytes it took, 0 when a sequence is not complete yet.
size_t search_input(decoded_input& out, const std::string& text, bool no_more_coming)
{
    auto typed = [&](char c) {
        decoded_key key;
        key.search_input = c;
        out.keys.push_back(key);
    };
    unsigned char byte = static_cast<unsigned char>(text[0]);
    if (byte == ESC) {
        if (text.size() == 1) {
            if (!no_more_coming) return 0;
            typed(ESC);  // Esc alone
            return 1;
        }
        if (text[1] != '[' && text[1] != 'O') {  // Esc, then another key: not Alt with it here
            typed(ESC);
            return 1;
        }
        // The keys that scroll a pane reach the face; the rest are passed over.
        decoded_input sequence;
        size_t used = decode_sequence(sequence, text, no_more_coming);
        for (const decoded_key& key : sequence.keys)
            if (is_pane_scroll_key(key)) out.keys.push_back(key);
        return used;
    }
    if (byte == '\r' || byte == '\n') typed('\r');
    else if (byte == DELETE || byte == '\b') typed('\b');
    else if (byte >= 0x20 && byte < 0x7F) typed(char(byte));
    return 1;
}

void take_stand_in(decoded_input& out, char typed)
{
    if (typed == STAND_IN_PREFIX) {
        type_character(out, STAND_IN_PREFIX, 0);
        return;
    }
    decoded_key key;
    if (typed >= FIRST_FILTER_KEY && typed < FIRST_FILTER_KEY + FILTER_KEY_COUNT) {
        key.action = view_action::toggle_filter;
        key.argument = typed - FIRST_FILTER_KEY;
        out.keys.push_back(key);
        return;
    }
    if (typed == '=') typed = '+';  // the + key unshifted
    for (int i = 0; i < stand_in_key_count; ++i) {
        if (stand_in_keys[i].typed[0] != typed) continue;
        key.action = stand_in_keys[i].action;
        if (stand_in_keys[i].pc_key) key.scan_bytes = sim::key_stroke(stand_in_keys[i].pc_key);
        out.keys.push_back(key);
        return;
    }
    // Any other key after the prefix stands for nothing: said, and dropped with the prefix.
    key.unknown_stand_in = typed;
    out.keys.push_back(key);
}

}  // namespace

decoded_input decode_terminal_input(input_decoder& decoder, const std::string& arrived, bool no_more_coming)
{
    decoded_input out;
    decoder.pending += arrived;
    std::string& text = decoder.pending;
    size_t at = 0;
    while (at < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (decoder.after_prefix) {
            decoder.after_prefix = false;
            take_stand_in(out, char(byte));
            ++at;
        } else if (byte == STAND_IN_PREFIX) {
            decoder.after_prefix = true;
            ++at;
        } else if (decoder.in_search) {
            size_t used = search_input(out, text.substr(at), no_more_coming);
            if (used == 0) break;
            at += used;
        } else if (byte == ESC) {
            size_t used = decode_sequence(out, text.substr(at), no_more_coming);
            if (used == 0) break;
            at += used;
        } else if (byte >= 0x80) {
            ++at;  // beyond ASCII: no key of the US layout types it
        } else {
            type_character(out, char(byte), 0);
            ++at;
        }
    }
    text.erase(0, at);
    return out;
}
