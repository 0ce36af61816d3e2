#include "instruction_source.h"

#include "machine_types.h"

namespace {

// The machine's own code: an instruction of a platform call put in the program's place (the OUT
// of port_out) is shown as the program's line that makes the call.
constexpr const char* MACHINE_FOLDER = "platform/";

}  // namespace

std::optional<sim::source_position> instruction_source::line_of(uint16_t segment, uint16_t offset) const
{
    if (segment != sim::PROGRAM_SEGMENT) return std::nullopt;
    std::vector<sim::source_position> held = lines.lines_at(offset);
    for (const sim::source_position& line : held)
        if (line.file.rfind(MACHINE_FOLDER, 0) != 0) return line;
    if (held.empty()) return std::nullopt;
    return held.front();
}

std::string instruction_source::text(const sim::source_position& line, bool whole_path) const
{
    std::string file = whole_path ? line.file : line.file.substr(line.file.rfind('/') + 1);
    std::string place = file + ":" + std::to_string(line.line);
    std::string source = sources.line_text(line.file, line.line);
    size_t first = source.find_first_not_of(" \t");
    if (first == std::string::npos) return place;
    source.erase(0, first);
    source.erase(source.find_last_not_of(" \t\r") + 1);
    return place + "  " + source;
}
