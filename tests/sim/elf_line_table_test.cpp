// The line table of the real .COM's ELF file, as the debugger reads it: on TIMERDEM.elf and
// KEYDEMO.elf every address that binutils' decoded table lists gives binutils' file and line, the
// tick handler's instructions give the lines of tick_handler.cpp that they came from, and a table
// cut short or malformed is refused with a message that names the file.
#include <elf.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "com_build.h"
#include "file_bytes.h"
#include "elf_line_table.h"

using namespace sim;

namespace {

using bytes = std::vector<uint8_t>;

std::string elf_of(const char* com_path)
{
    return std::string(com_path).substr(0, strlen(com_path) - 4) + ".elf";
}

std::string command_output(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    pclose(pipe);
    return output;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct reference_line {
    std::string file;  // binutils' decoded table gives the name without its folder
    unsigned line;
};

// binutils' decoded line table: for each address it lists, the last row there (rows at one
// address give way to the next; a sequence's end, "-", starts none).
std::map<uint32_t, reference_line> decoded_lines(const std::string& elf)
{
    std::map<uint32_t, reference_line> lines;
    std::istringstream output(
        command_output(std::string(OBJDUMP) + " --dwarf=decodedline --wide '" + elf + "' 2>/dev/null"));
    for (std::string row; std::getline(output, row);) {
        std::istringstream fields(row);
        std::string file, line, address;
        if (!(fields >> file >> line >> address) || (address != "0" && address.rfind("0x", 0) != 0) || line == "-")
            continue;
        lines[uint32_t(std::stoul(address, nullptr, 16))] = {file, unsigned(std::stoul(line))};
    }
    return lines;
}

// The DWARF version of the ELF file's first line table, as binutils reads it.
std::string line_table_version(const std::string& elf)
{
    std::string output = command_output(std::string(READELF) + " --debug-dump=rawline '" + elf + "' 2>/dev/null");
    size_t at = output.find("DWARF Version:");
    return at == std::string::npos ? "" : std::to_string(std::stoi(output.substr(at + 14)));
}

std::vector<std::string> line_table_fixtures()
{
    std::vector<std::string> objects;
    std::istringstream list(LINE_TABLE_FIXTURES);
    for (std::string object; std::getline(list, object, ',');) objects.push_back(object);
    return objects;
}

// Where binutils and ours must agree: the real programs' ELF files, and the small file compiled
// for each DWARF version (an object file: its addresses from its sections' start).
class line_tables : public testing::TestWithParam<std::string> {};

TEST_P(line_tables, every_address_binutils_lists_has_its_file_and_line)
{
    const std::string& elf = GetParam();
    line_table table = read_elf_line_table(elf, file_bytes(elf), PROJECT_ROOT);
    std::map<uint32_t, reference_line> reference = decoded_lines(elf);
    ASSERT_GT(reference.size(), 30u) << "binutils listed too few rows of " << elf;
    for (const auto& [address, expected] : reference) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << address);
        std::optional<source_position> ours = table.at(address);
        if (expected.line == 0) {
            EXPECT_FALSE(ours);
            continue;
        }
        ASSERT_TRUE(ours);
        EXPECT_EQ(base_name(ours->file), expected.file);
        EXPECT_EQ(ours->line, expected.line);
        EXPECT_NE(ours->file[0], '/') << "under the project's root, from it";
    }
}

// addr2line names the whole path, and with -i the lines that called an inlined body, the
// innermost first. Where it can (it takes the first row of a sequence, before its file is set,
// for the compilation's own), it agrees with ours, relative to the root.
TEST_P(line_tables, the_paths_and_inlined_calls_are_addr2lines)
{
    const std::string& elf = GetParam();
    line_table table = read_elf_line_table(elf, file_bytes(elf), PROJECT_ROOT);
    std::string addresses;
    for (const auto& [address, expected] : decoded_lines(elf))
        addresses += " 0x" + (std::ostringstream() << std::hex << address).str();
    // -a: each address on a line of its own ("0x000001ac"), then its lines.
    std::map<uint32_t, std::vector<std::string>> answers;
    std::istringstream output(command_output(std::string(ADDR2LINE) + " -a -i -e '" + elf + "'" + addresses));
    uint32_t address = 0;
    for (std::string line; std::getline(output, line);) {
        if (line.rfind("0x", 0) == 0)
            address = uint32_t(std::stoul(line, nullptr, 16));
        else
            answers[address].push_back(line.substr(0, line.find(" (")));  // "(discriminator N)"
    }
    std::string root = std::string(PROJECT_ROOT) + "/";
    int compared = 0, inlined = 0;
    for (const auto& [at, lines] : answers) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << at);
        std::optional<source_position> ours = table.at(at);
        ASSERT_TRUE(ours);
        std::vector<source_position> calls = table.calls_at(at);
        std::vector<std::string> chain = {ours->file + ":" + std::to_string(ours->line)};
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            chain.push_back(call->file + ":" + std::to_string(call->line));
        std::vector<std::string> theirs;
        for (const std::string& line : lines)
            theirs.push_back(line.rfind(root, 0) == 0 ? line.substr(root.size()) : line);
        // The compilation's own name, where the build's folder is under the root or not.
        if (theirs[0].find("<artificial>") != std::string::npos) chain[0] = theirs[0];
        EXPECT_EQ(chain, theirs);
        ++compared;
        inlined += calls.size() > 0;
    }
    EXPECT_GT(compared, 30);
    EXPECT_GT(inlined, 5);
}

INSTANTIATE_TEST_SUITE_P(dos_build_and_dwarf_versions, line_tables,
                         testing::ValuesIn([] {
                             std::vector<std::string> files = line_table_fixtures();
                             files.insert(files.begin(), {elf_of(TIMERDEM_COM), elf_of(KEYDEMO_COM)});
                             return files;
                         }()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = base_name(info.param);
                             return name.substr(0, name.find('.'));
                         });

// The fixture's objects are of the versions their names say.
TEST(line_table, the_fixtures_are_of_dwarf_3_4_and_5)
{
    std::vector<std::string> versions;
    for (const std::string& object : line_table_fixtures()) versions.push_back(line_table_version(object));
    EXPECT_EQ(versions, (std::vector<std::string>{"3", "4", "5"}));
}


// The number of the line of `file` (from the project's root) that holds `text`.
unsigned line_holding(const std::string& file, const std::string& text)
{
    std::ifstream source(std::string(PROJECT_ROOT) + "/" + file);
    unsigned number = 0;
    for (std::string line; std::getline(source, line);)
        if (++number, line.find(text) != std::string::npos) return number;
    throw std::runtime_error(file + " has no line with " + text);
}

// The offset of the first instruction of `function` that begins with the bytes `opcode`.
uint16_t instruction_in(const com_build& build, const std::string& function, const bytes& opcode)
{
    const elf_symbol* holder = nullptr;
    for (const elf_symbol& symbol : build.image_symbols)
        if (symbol.name == function) holder = &symbol;
    if (!holder) throw std::runtime_error("no function " + function);
    const bytes& image = build.com.com_image;
    constexpr uint16_t COM_ORIGIN = 0x100;
    for (uint32_t at = holder->offset; at + opcode.size() <= uint32_t(holder->offset) + holder->size; ++at)
        if (std::equal(opcode.begin(), opcode.end(), image.begin() + (at - COM_ORIGIN))) return uint16_t(at);
    throw std::runtime_error(function + " has no such instruction");
}

// The handler's EOI and its call of the BIOS's handler are port_out's and call_previous_handler's
// code, put in the handler's place: the table gives their own lines, and the inlined calls the
// lines of tick_handler.cpp that call them.
TEST(line_table, the_tick_handlers_eoi_and_chain_are_the_lines_that_call_them)
{
    com_build build = load_com_build(TIMERDEM_COM);
    std::string elf = elf_of(TIMERDEM_COM);
    line_table table = read_elf_line_table(elf, file_bytes(elf), PROJECT_ROOT);
    const std::string handler = "timerdemo/tick_handler.cpp";
    struct {
        const char* what;
        bytes opcode;
        const char* inlined_file;
        std::string call;
    } cases[] = {
        {"the EOI: OUT 20h, AL",
         {0xE6, 0x20},
         "platform/dos/hardware.cpp",
         "port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI)"},
        {"the chain: CALL FAR [previous_timer_handler]",
         {0xFF, 0x1E},
         "platform/dos/interrupt_entry.cpp",
         "call_previous_handler(previous_timer_handler)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t offset = instruction_in(build, "timer_tick_handler_body", c.opcode);
        std::vector<source_position> lines = table.lines_at(offset);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].file, c.inlined_file) << "the inlined body's own line, innermost";
        EXPECT_EQ(lines[0].line, table.at(offset)->line);
        EXPECT_EQ(lines[1].file, handler);
        EXPECT_EQ(lines[1].line, line_holding(handler, c.call));
        ASSERT_EQ(table.calls_at(offset).size(), 1u);
    }
    // The handler's own first line is its own, no call's.
    uint16_t first = build.symbol("timer_tick_handler_body");
    EXPECT_TRUE(table.calls_at(first).empty());
    ASSERT_EQ(table.lines_at(first).size(), 1u);
    EXPECT_EQ(table.lines_at(first)[0].line, line_holding(handler, "uint8_t ticks = tick_count;"));
}

// Where the section `name` begins in the ELF file.
size_t section_offset(const bytes& elf, const std::string& name)
{
    Elf32_Ehdr header;
    memcpy(&header, elf.data(), sizeof header);
    Elf32_Shdr names, section;
    memcpy(&names, elf.data() + header.e_shoff + header.e_shstrndx * header.e_shentsize, sizeof names);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        memcpy(&section, elf.data() + header.e_shoff + i * header.e_shentsize, sizeof section);
        if (name == reinterpret_cast<const char*>(elf.data() + names.sh_offset + section.sh_name))
            return section.sh_offset;
    }
    throw std::runtime_error("no section " + name);
}

// TIMERDEM.elf with bytes written over its first line unit's (DWARF 5: the length at 0, the
// version at 4, the address size at 6, the header's length at 8, then the minimum instruction
// length, the operations an instruction holds, is_stmt, the line base, the line range and the
// opcode base at 12-17, the directories' field formats at 30, their count at 33 and the first
// one's offset at 34; the program at 140, which begins "set column 1" and "set address"), or over
// its first compilation unit (the abbreviations' offset at 8), or cut short: each is refused, with
// the file's path and what is wrong.
TEST(line_table, a_table_cut_short_or_malformed_is_refused_with_what_is_wrong)
{
    std::string elf = elf_of(TIMERDEM_COM);
    const bytes real = file_bytes(elf);
    ASSERT_NO_THROW(read_elf_line_table(elf, real, PROJECT_ROOT));
    struct mangling {
        const char* section;
        size_t at;
        bytes written;
        const char* said;
    } manglings[] = {
        {".debug_line", 0, {0xFF, 0xFF, 0xFF, 0x7F}, "cut short: a unit takes 2147483647 bytes"},
        {".debug_line", 0, {0xF5, 0xFF, 0xFF, 0xFF}, "reserved values"},
        {".debug_line", 4, {0x01, 0x00}, "DWARF version 1, not one of 2 to 5"},
        {".debug_line", 6, {0x03}, "addresses of 3 bytes"},
        {".debug_line", 8, {0xFF, 0xFF, 0x00, 0x00}, "cut short: the unit's header takes 65535 bytes"},
        {".debug_line", 13, {0x04}, "a VLIW processor"},
        {".debug_line", 16, {0x00}, "a line range of 0"},
        {".debug_line", 17, {0x00}, "an opcode base of 0"},
        {".debug_line", 32, {0x7E}, "form 0x7e"},
        {".debug_line", 33, {0xFF, 0x7F}, "claims 16383 entries"},
        {".debug_line", 34, {0xFF, 0xFF, 0xFF, 0x7F}, "string at byte 2147483647 of .debug_line_str"},
        {".debug_line", 140, {0x04, 0x63}, "a row names file 99"},
        {".debug_line", 140, {0x03, 0x7E}, "the line number goes out of range"},
        {".debug_line",
         140,
         {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "wider than 64 bits"},
        {".debug_line", 143, {0x7F}, "an address of 126 bytes"},
        {".debug_info", 8, {0xFF, 0xFF, 0x00, 0x00}, "abbreviations are past .debug_abbrev's end"},
        {".debug_info", 4, {0x09, 0x00}, "a unit of DWARF version 9"},
    };
    for (const mangling& m : manglings) {
        SCOPED_TRACE(testing::Message() << m.section << " +" << m.at << ": " << m.said);
        bytes mangled = real;
        std::copy(m.written.begin(), m.written.end(),
                  mangled.begin() + long(section_offset(real, m.section) + m.at));
        try {
            read_elf_line_table(elf, mangled, PROJECT_ROOT);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& refused) {
            std::string said = refused.what();
            EXPECT_EQ(said.rfind(elf + ": its ", 0), 0u) << said;
            EXPECT_NE(said.find(m.said), std::string::npos) << said;
        }
    }
    // Cut anywhere, the file's section headers (at its end) or a section is past it.
    for (size_t size : {size_t(0), size_t(3), size_t(40), real.size() / 2, real.size() - 1}) {
        SCOPED_TRACE(size);
        bytes cut(real.begin(), real.begin() + long(size));
        EXPECT_THROW(read_elf_line_table(elf, cut, PROJECT_ROOT), std::runtime_error);
    }
}

// The runner loads a program whose line table cannot be read, and says why: it runs without its
// lines. Clang's build has none, which is no mistake.
TEST(line_table, a_program_whose_table_cannot_be_read_still_loads_saying_why)
{
    char folder[] = "/tmp/line_table_test.XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string com = std::string(folder) + "/TIMERDEM.COM", elf = std::string(folder) + "/TIMERDEM.elf";
    bytes mangled = file_bytes(elf_of(TIMERDEM_COM));
    mangled[section_offset(mangled, ".debug_line") + 4] = 1;  // DWARF version 1
    write_bytes(com, file_bytes(TIMERDEM_COM));
    write_bytes(elf, mangled);
    com_build build = load_com_build(com, {"tick_count"}, PROJECT_ROOT);
    EXPECT_TRUE(build.lines.empty());
    EXPECT_NE(build.lines_unreadable.find(elf + ": its line table"), std::string::npos)
        << build.lines_unreadable;
    EXPECT_NE(build.lines_unreadable.find("DWARF version 1"), std::string::npos) << build.lines_unreadable;
    EXPECT_TRUE(build.symbols.count("tick_count"));
    unlink(com.c_str());
    unlink(elf.c_str());
    rmdir(folder);

    com_build clangs = load_com_build(TIMERDEM_CLANG_COM, {}, PROJECT_ROOT);
    EXPECT_TRUE(clangs.lines.empty());
    EXPECT_EQ(clangs.lines_unreadable, "");
}

TEST(line_table, outside_its_rows_there_is_no_line)
{
    std::string elf = elf_of(TIMERDEM_COM);
    line_table table = read_elf_line_table(elf, file_bytes(elf), PROJECT_ROOT);
    EXPECT_FALSE(table.at(0));
    EXPECT_FALSE(table.at(0x100)) << "_start is the assembly's, with no line";
    EXPECT_FALSE(table.at(0xFFFF));
}

TEST(line_table, a_root_that_does_not_hold_the_files_leaves_their_paths_whole)
{
    std::string elf = elf_of(TIMERDEM_COM);
    com_build build = load_com_build(TIMERDEM_COM);
    line_table table = read_elf_line_table(elf, file_bytes(elf), "/nowhere");
    std::optional<source_position> line = table.at(build.symbol("timer_tick_handler_body"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->file, std::string(PROJECT_ROOT) + "/timerdemo/tick_handler.cpp");
}

}  // namespace
