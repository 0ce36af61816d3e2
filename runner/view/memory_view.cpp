// x: memory as bytes, words or doublewords in hex, decimal or characters, a line for each 16 bytes, with the names of what starts there.
#include "machine.h"
#include "machine_view_text.h"

namespace {

constexpr unsigned BYTES_A_LINE = 16;

struct unit_layout {
    unsigned size;        // bytes a value
    const char* pattern;  // a value in hex
};
const unit_layout layouts[] = {
    {1, "%02X"},  // memory_unit::bytes
    {2, "%04X"},  // memory_unit::words
    {4, "%08X"},  // memory_unit::doublewords
};

// A value in x's format, as wide as the widest of its size, so that the columns line up.
std::string value_in_format(uint32_t value, const unit_layout& layout, char format_letter)
{
    int bits = int(layout.size * 8);
    switch (format_letter) {
    case 'd': {
        // Two's complement of the unit's width.
        int64_t signed_value = int64_t(value) - (value >> (bits - 1) & 1 ? int64_t(1) << bits : 0);
        static const int widths[] = {0, 4, 6, 0, 11};
        return format("%*lld", widths[layout.size], (long long)signed_value);
    }
    case 'u': {
        static const int widths[] = {0, 3, 5, 0, 10};
        return format("%*u", widths[layout.size], value);
    }
    case 'c': {
        uint8_t low = uint8_t(value);
        if (low >= 0x20 && low < 0x7F) return format("   '%c'", low);  // as wide as '\x1B'
        return format("'\\x%02X'", low);
    }
    default: return format(layout.pattern, value);
    }
}

// A name the namer gives with an offset ("tick_count+2") is inside something; a name without
// one starts where it is asked for.
bool starts_there(const std::string& name) { return !name.empty() && name.find('+') == std::string::npos; }

// "<name>:", the name cut to fit.
std::string label_line(const std::string& name)
{
    constexpr int ROOM = MACHINE_VIEW_COLUMNS - 3;
    if (name.size() <= size_t(ROOM)) return format("<%s>:", name.c_str());
    return format("<%.*s~>:", ROOM - 1, name.c_str());
}

}  // namespace

std::vector<std::string> memory_view(uint16_t segment, uint16_t offset, unsigned count, memory_unit unit,
                                     const address_namer& name, char format_letter)
{
    const unit_layout& layout = layouts[size_t(unit)];
    unsigned per_line = BYTES_A_LINE / layout.size;
    bool characters_beside = unit == memory_unit::bytes && format_letter == 'x';
    std::vector<std::string> lines;
    for (unsigned first = 0; first < count; first += per_line) {
        // Real-mode addressing: the offset wraps at FFFFh within the segment.
        uint16_t line_offset = uint16_t(offset + first * layout.size);
        std::string label = name ? name(segment, line_offset) : "";
        if (first == 0 ? !label.empty() : starts_there(label)) lines.push_back(label_line(label));

        std::string values, characters;
        size_t value_width = value_in_format(0, layout, format_letter).size();
        for (unsigned i = 0; i < per_line; ++i) {
            if (i) values += i == per_line / 2 ? "  " : " ";  // a wider gap at the middle of the line
            if (first + i >= count) {
                values += std::string(value_width, ' ');
                continue;
            }
            uint16_t at = uint16_t(line_offset + i * layout.size);
            uint32_t value = 0;
            for (unsigned byte = 0; byte < layout.size; ++byte)
                value |= uint32_t(sim::read_byte(sim::linear(segment, uint16_t(at + byte)))) << (8 * byte);
            values += value_in_format(value, layout, format_letter);
            uint8_t low = uint8_t(value);
            if (characters_beside) characters += low >= 0x20 && low < 0x7F ? char(low) : '.';
        }
        std::string line = format("%04X:%04X  ", segment, line_offset) + values;
        if (characters_beside) line += "  " + characters;
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return lines;
}
