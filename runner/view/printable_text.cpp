/*
 * Copies bytes 20h to 7Eh, a backslash included, as they are and writes each other byte in
 * hexadecimal: ESC becomes \x1B.
 */
#include "printable_text.h"

#include <stdio.h>

std::string printable_text(const std::string& text)
{
    std::string shown;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
            continue;
        }
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += escaped;
    }
    return shown;
}
