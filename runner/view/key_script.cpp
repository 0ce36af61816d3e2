#include "key_script.h"

#include <stdio.h>
#include <stdlib.h>

#include "printable_text.h"

namespace {

constexpr uint64_t MICROSECONDS = 1000000;

// Whole seconds and the rest apart, so that neither product leaves 64 bits at any time a script
// can give.
sim::clocks clocks_of_microseconds(uint64_t micro)
{
    return micro / MICROSECONDS * sim::PIT_INPUT_HZ + micro % MICROSECONDS * sim::PIT_INPUT_HZ / MICROSECONDS;
}

uint64_t microseconds_of_clocks(sim::clocks clocks)
{
    return clocks / sim::PIT_INPUT_HZ * MICROSECONDS + clocks % sim::PIT_INPUT_HZ * MICROSECONDS / sim::PIT_INPUT_HZ;
}

}  // namespace

bool parse_duration(const std::string& text, sim::clocks& duration)
{
    // Exact decimals, in microseconds, so that "0.5" is the same clock as sim::milliseconds(500).
    // The range is checked before each digit is taken in: a longer number would overflow. A
    // recording writes the virtual time of a session, which at the fastest speed passes a million
    // seconds in minutes: the range is far beyond any session.
    constexpr uint64_t LONGEST = 1000000000000ull * MICROSECONDS;  // a million million seconds
    size_t at = 0;
    uint64_t micro = 0, scale = MICROSECONDS;
    bool digits = false, too_long = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, digits = true) {
        if (micro > LONGEST)
            too_long = true;
        else
            micro = micro * 10 + uint64_t(text[at] - '0') * MICROSECONDS;
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, digits = true) {
            scale /= 10;
            micro += uint64_t(text[at] - '0') * scale;
        }
    }
    std::string unit = text.substr(at);
    if (!digits || too_long || scale == 0 || micro > LONGEST) return false;
    if (unit == "ms") {
        duration = micro * sim::PIT_INPUT_HZ / 1000000000;
        return true;
    }
    if (!unit.empty() && unit != "s") return false;
    duration = clocks_of_microseconds(micro);
    return true;
}

std::string script_time_after(sim::clocks after, sim::clocks& exact)
{
    uint64_t micro = microseconds_of_clocks(after);
    while (clocks_of_microseconds(micro) <= after) ++micro;
    exact = clocks_of_microseconds(micro);
    char text[32];
    snprintf(text, sizeof text, "%llu.%06llu", (unsigned long long)(micro / MICROSECONDS),
             (unsigned long long)(micro % MICROSECONDS));
    return text;
}

namespace {

// A piece of the script in a message, its control bytes written out: the script may come from
// any file, and an ESC in it would otherwise reach the terminal that shows the message.
std::string quoted(const std::string& piece) { return "\"" + printable_text(piece) + "\""; }

bool parse_item(const std::string& item, sim::clocks& time, sim::key_script& keys, std::string& error)
{
    auto colon = item.find(':');
    if (colon == std::string::npos) {
        error = quoted(item) + " is not TIME:KEY";
        return false;
    }
    std::string when = item.substr(0, colon), key = item.substr(colon + 1);
    bool relative = !when.empty() && when[0] == '+';
    sim::clocks at = 0;
    if (!parse_duration(relative ? when.substr(1) : when, at)) {
        error = quoted(when) + " is not a time in seconds up to a million (\"1.5\", \"250ms\")";
        return false;
    }
    if (!relative && at < time) {
        error = quoted(item) + " comes before the item before it (use +TIME for a time after it)";
        return false;
    }
    time = relative ? time + at : at;
    if (key.size() > 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X')) {
        char* end = nullptr;
        unsigned long byte = strtoul(key.c_str() + 2, &end, 16);
        if (*end || byte > 0xFF) {
            error = quoted(key) + " is not a byte";
            return false;
        }
        keys.send(time, {uint8_t(byte)});
        return true;
    }
    std::vector<uint8_t> stroke;
    if (!sim::append_key_stroke(stroke, key)) {
        error = quoted(key) + " is not a key name (see --help)";
        return false;
    }
    for (uint8_t byte : stroke) keys.bytes.push_back({time, byte});
    return true;
}

}  // namespace

bool parse_key_script(const std::string& script, sim::key_script& keys, std::string& error)
{
    sim::clocks time = 0;
    std::string item;
    bool in_comment = false;
    for (size_t at = 0; at <= script.size(); ++at) {
        char c = at < script.size() ? script[at] : '\n';
        if (c == '\n') in_comment = false;
        if (in_comment) continue;
        if (c == '#') in_comment = true;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '#') {
            if (!item.empty() && !parse_item(item, time, keys, error)) return false;
            item.clear();
        } else {
            item += c;
        }
    }
    return true;
}
