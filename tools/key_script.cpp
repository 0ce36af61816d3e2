/*
 * Cuts the script into items and queues each one's key or raw byte at its time. One running time
 * passes from item to item, which is what a "+" adds to; a plain time replaces it. The first
 * mistake ends the reading, but the keys of the items before it have already been added.
 */
#include "key_script.h"

#include <stdlib.h>

#include <stdexcept>

bool parse_duration(const std::string& text, sim::clocks& duration)
{
    if (text.empty()) return false;
    char* end = nullptr;
    double value = strtod(text.c_str(), &end);
    std::string unit(end);
    // The -1 marks an unknown unit, refused below together with text that has no number.
    double scale = unit.empty() || unit == "s" ? 1.0 : unit == "ms" ? 0.001 : -1.0;
    if (end == text.c_str() || scale < 0 || value < 0) return false;
    duration = sim::clocks(value * scale * double(sim::PIT_INPUT_HZ) + 0.5);
    return true;
}

namespace {

bool parse_item(const std::string& item, sim::clocks& time, sim::key_script& keys, std::string& error)
{
    auto colon = item.find(':');
    if (colon == std::string::npos) {
        error = "\"" + item + "\" is not TIME:KEY";
        return false;
    }
    std::string when = item.substr(0, colon), key = item.substr(colon + 1);
    bool relative = !when.empty() && when[0] == '+';
    sim::clocks at = 0;
    if (!parse_duration(relative ? when.substr(1) : when, at)) {
        error = "\"" + when + "\" is not a time in seconds (\"1.5\", \"250ms\")";
        return false;
    }
    // "0.5:Enter +2:Pause +1:A" gives 0.5, 2.5 and 3.5 seconds.
    time = relative ? time + at : at;
    if (key.size() > 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X')) {
        char* end = nullptr;
        unsigned long byte = strtoul(key.c_str() + 2, &end, 16);
        if (*end || byte > 0xFF) {
            error = "\"" + key + "\" is not a byte";
            return false;
        }
        keys.send(time, {uint8_t(byte)});
        return true;
    }
    try {
        keys.press(time, key);
    } catch (const std::invalid_argument&) {
        error = "\"" + key + "\" is not a key name (see --help)";
        return false;
    }
    return true;
}

}  // namespace

bool parse_key_script(const std::string& script, sim::key_script& keys, std::string& error)
{
    sim::clocks time = 0;
    std::string item;
    bool in_comment = false;
    for (size_t at = 0; at <= script.size(); ++at) {
        // One step past the end reads as a line end, so the last item is parsed too.
        char c = at < script.size() ? script[at] : '\n';
        if (c == '\n') in_comment = false;
        if (in_comment) continue;
        // The '#' itself still goes on to the separator test, so in "1:A#note" it ends the item
        // before the comment starts.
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
