#include "page_json.h"

#include <stdio.h>

namespace page {

// A text as a JSON string, added to `out`: the runs that need no escape in one piece each. The
// frame's JSON is a few hundred strings, made at every frame; made a character and a temporary
// string at a time they took a quarter of the module's building of it.
void append_json_string(std::string& out, const std::string& text)
{
    out += '"';
    size_t run = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c != '"' && c != '\\' && c >= 0x20) continue;
        out.append(text, run, at - run);
        if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += '\\';
            out += char(c);
        }
        run = at + 1;
    }
    out.append(text, run, std::string::npos);
    out += '"';
}

std::string json_string(const std::string& text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

std::string json_strings(const std::vector<std::string>& lines)
{
    std::string json = "[";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) json += ',';
        append_json_string(json, lines[i]);
    }
    return json + "]";
}

}  // namespace page
