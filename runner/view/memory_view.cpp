// x: memory as bytes or words, a line for each 16 bytes, with the names of what starts there.
#include "machine.h"
#include "machine_view_text.h"

namespace {

constexpr unsigned BYTES_A_LINE = 16;

struct unit_layout {
    unsigned size;        // bytes a value
    const char* pattern;  // a value in hex
    const char* absent;   // the room of a value past the end, on a last line cut short
};
const unit_layout layouts[] = {
    {1, "%02X", "  "},    // memory_unit::bytes
    {2, "%04X", "    "},  // memory_unit::words
};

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
                                     const address_namer& name)
{
    const unit_layout& layout = layouts[unit == memory_unit::words];
    unsigned per_line = BYTES_A_LINE / layout.size;
    std::vector<std::string> lines;
    for (unsigned first = 0; first < count; first += per_line) {
        // Real-mode addressing: the offset wraps at FFFFh within the segment.
        uint16_t line_offset = uint16_t(offset + first * layout.size);
        std::string label = name ? name(segment, line_offset) : "";
        if (first == 0 ? !label.empty() : starts_there(label)) lines.push_back(label_line(label));

        std::string hex, characters;
        for (unsigned i = 0; i < per_line; ++i) {
            if (i) hex += i == per_line / 2 ? "  " : " ";  // a wider gap at the middle of the line
            if (first + i >= count) {
                hex += layout.absent;
                continue;
            }
            uint16_t at = uint16_t(line_offset + i * layout.size);
            uint8_t low = sim::read_byte(sim::linear(segment, at));
            uint8_t high = sim::read_byte(sim::linear(segment, uint16_t(at + 1)));
            hex += format(layout.pattern, layout.size == 1 ? low : unsigned(high << 8 | low));
            if (layout.size == 1) characters += low >= 0x20 && low < 0x7F ? char(low) : '.';
        }
        std::string line = format("%04X:%04X  ", segment, line_offset) + hex;
        if (unit == memory_unit::bytes) line += "  " + characters;
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return lines;
}
