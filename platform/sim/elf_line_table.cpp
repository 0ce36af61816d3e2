/*
 * Builds a line_table from a 32-bit ELF file's bytes and answers which source lines an offset
 * belongs to. read_elf_line_table finds the debugging sections by name, runs the units of
 * .debug_line, then adds the inlined calls, which need the file numbers those units produced. It
 * sorts the table last, and the lookups rely on that order: at searches the ranges by their start,
 * and lines_at joins its result to the calls around it.
 */
#include "elf_line_table.h"

#include <elf.h>
#include <string.h>

#include <algorithm>
#include <stdexcept>

#include "dwarf_cursor.h"
#include "dwarf_inlined_calls.h"
#include "dwarf_line_program.h"

namespace sim {

namespace {

constexpr const char* LINE_SECTION = ".debug_line";
constexpr const char* LINE_STRINGS_SECTION = ".debug_line_str";
constexpr const char* STRINGS_SECTION = ".debug_str";

// The debugging sections of a 32-bit ELF file, each within the file's bytes; throws dwarf_error
// where the headers that lead to them are cut short or point past the file.
dwarf_sections line_table_sections(const std::vector<uint8_t>& bytes)
{
    // The subtraction is made only once `offset` is known to be within the file, so it cannot
    // wrap. Copying with memcpy avoids reading a structure at an unaligned address.
    auto read = [&](uint64_t offset, auto& value, const char* what) {
        if (offset > bytes.size() || sizeof value > bytes.size() - offset)
            throw dwarf_error(std::string("cut short: ") + what + " at byte " + std::to_string(offset) +
                              " is past the file's " + std::to_string(bytes.size()) + " bytes");
        memcpy(&value, bytes.data() + offset, sizeof value);
    };
    Elf32_Ehdr header;
    if (bytes.size() < SELFMAG || memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        throw dwarf_error("not an ELF file");
    read(0, header, "the ELF header");
    if (header.e_ident[EI_CLASS] != ELFCLASS32) throw dwarf_error("not a 32-bit ELF file");
    dwarf_sections found;
    // A file without section headers is no error here: the sections stay null with 0 bytes.
    if (header.e_shnum == 0) return found;
    if (header.e_shentsize < sizeof(Elf32_Shdr))
        throw dwarf_error("section headers of " + std::to_string(header.e_shentsize) + " bytes, too short");
    // Entries are stepped by the header's own entry size, which may exceed sizeof(Elf32_Shdr), and
    // the offset is computed in 64 bits so that it cannot wrap around to a place inside the file.
    auto section = [&](unsigned index) {
        Elf32_Shdr entry;
        read(uint64_t(header.e_shoff) + uint64_t(index) * header.e_shentsize, entry, "a section header");
        // A SHT_NOBITS section occupies no bytes in the file, so its offset and size are not held
        // to the file's length; callers must test the type before using them.
        if (entry.sh_type != SHT_NOBITS &&
            (entry.sh_offset > bytes.size() || entry.sh_size > bytes.size() - entry.sh_offset))
            throw dwarf_error("cut short: a section of " + std::to_string(entry.sh_size) + " bytes at byte " +
                              std::to_string(entry.sh_offset) + " runs past the file's " +
                              std::to_string(bytes.size()) + " bytes");
        return entry;
    };
    if (header.e_shstrndx >= header.e_shnum)
        throw dwarf_error("the section names' index is past the sections");
    Elf32_Shdr names = section(header.e_shstrndx);
    if (names.sh_type == SHT_NOBITS) throw dwarf_error("the sections' names are in no bytes of the file");
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr entry = section(i);
        if (entry.sh_type == SHT_NOBITS || entry.sh_name >= names.sh_size) continue;
        const char* name = reinterpret_cast<const char*>(bytes.data() + names.sh_offset + entry.sh_name);
        size_t room = names.sh_size - entry.sh_name;
        auto named = [&](const char* wanted) {
            // `room` stops the scan at the end of the name table, even if the last name lacks its
            // terminator. Comparing lengths keeps ".debug_line" from matching ".debug_line_str".
            return strnlen(name, room) == strlen(wanted) && strncmp(name, wanted, room) == 0;
        };
        // The sections point into `bytes` and own nothing, so they are valid only while that
        // vector is alive and unchanged. If two sections have the same name, the later one wins.
        const uint8_t* data = bytes.data() + entry.sh_offset;
        const std::pair<const char*, std::pair<const uint8_t**, size_t*>> wanted[] = {
            {LINE_SECTION, {&found.line, &found.line_size}},
            {LINE_STRINGS_SECTION, {&found.line_str, &found.line_str_size}},
            {STRINGS_SECTION, {&found.str, &found.str_size}},
            {".debug_info", {&found.info, &found.info_size}},
            {".debug_abbrev", {&found.abbrev, &found.abbrev_size}},
            {".debug_rnglists", {&found.rnglists, &found.rnglists_size}},
            {".debug_ranges", {&found.ranges, &found.ranges_size}},
        };
        for (const auto& [section_name, where] : wanted)
            if (named(section_name)) {
                *where.first = data;
                *where.second = entry.sh_size;
            }
    }
    return found;
}

}  // namespace

// Returns one number per distinct path, its index in `files`, so units that share a header file
// share its number.
uint32_t line_table::add_file(const std::string& path)
{
    auto known = file_numbers.find(path);
    if (known != file_numbers.end()) return known->second;
    files.push_back(path);
    return file_numbers[path] = uint32_t(files.size() - 1);
}

// Stable, so that ranges with the same start keep the order in which they were added; at then
// picks the last of them. Calls go from the smallest depth to the largest.
void line_table::sort()
{
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const range& a, const range& b) { return a.begin < b.begin; });
    std::stable_sort(calls.begin(), calls.end(),
                     [](const inlined_call& a, const inlined_call& b) { return a.depth < b.depth; });
}

std::vector<source_position> line_table::calls_at(uint32_t offset) const
{
    std::vector<source_position> holding;
    for (const inlined_call& call : calls)
        if (call.begin <= offset && offset < call.end && call.line != 0)
            holding.push_back({files[call.file], call.line});
    return holding;
}

std::optional<source_position> line_table::at(uint32_t offset) const
{
    // Finds the first range that starts after `offset`; the one before it is the only candidate.
    // With ranges 0x10 to 0x14 and 0x20 to 0x30, offset 0x18 selects the first, but lies past its
    // end and so has no line.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), uint64_t(offset),
                                  [](uint64_t value, const range& row) { return value < row.begin; });
    if (after == ranges.begin()) return std::nullopt;
    const range& row = *(after - 1);
    if (offset >= row.end || row.line == 0) return std::nullopt;
    return source_position{files[row.file], row.line};
}

// Lists the instruction's own line first, then the calls outwards. Where at finds no line the
// result is empty, even if a call covers the offset.
std::vector<source_position> line_table::lines_at(uint32_t offset) const
{
    std::optional<source_position> line = at(offset);
    if (!line) return {};
    std::vector<source_position> lines = calls_at(offset);
    lines.push_back(*line);
    return {lines.rbegin(), lines.rend()};
}

line_table read_elf_line_table(const std::string& path, const std::vector<uint8_t>& bytes,
                               const std::string& project_root)
{
    line_table table;
    try {
        dwarf_sections sections = line_table_sections(bytes);
        dwarf_cursor units(sections.line, 0, sections.line_size);
        std::map<uint64_t, std::vector<uint32_t>> unit_files;  // by the unit's offset
        while (!units.done()) {
            // Noted before read_line_unit moves the cursor on: compilation units refer to their
            // line unit by this starting offset.
            size_t unit_at = units.position();
            unit_files[unit_at] = read_line_unit(units, sections, project_root, table);
        }
        try {
            read_inlined_calls(sections, unit_files, table);
        } catch (const dwarf_error& error) {
            // Thrown as a std::runtime_error, which the outer handler for dwarf_error does not
            // catch, so the message is not wrapped again as a line table failure.
            throw std::runtime_error(path +
                                     ": its inlined calls (.debug_info) cannot be read: " + error.what());
        }
    } catch (const dwarf_error& error) {
        throw std::runtime_error(path + ": its line table (" + LINE_SECTION +
                                 ") cannot be read: " + error.what());
    }
    table.sort();
    return table;
}

}  // namespace sim
