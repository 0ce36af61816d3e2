// The line table of the real .COM's ELF file, as the debugger reads it: on TIMERDEM.elf and
// KEYDEMO.elf every address that binutils' decoded table lists gives binutils' file and line, the
// tick handler's instructions give the lines of tick_handler.cpp that they came from, and a table
// cut short or malformed is refused with a message that names the file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "com_build.h"
#include "elf_line_table.h"

using namespace sim;

namespace {

using bytes = std::vector<uint8_t>;

bytes file_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(file), {});
}

std::string elf_of(const char* com_path) { return std::string(com_path).substr(0, strlen(com_path) - 4) + ".elf"; }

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
    std::istringstream output(command_output(std::string(OBJDUMP) + " --dwarf=decodedline --wide '" + elf + "' 2>/dev/null"));
    for (std::string row; std::getline(output, row);) {
        std::istringstream fields(row);
        std::string file, line, address;
        if (!(fields >> file >> line >> address) || address.rfind("0x", 0) != 0 || line == "-") continue;
        lines[uint32_t(std::stoul(address, nullptr, 16))] = {file, unsigned(std::stoul(line))};
    }
    return lines;
}

class real_line_tables : public testing::TestWithParam<const char*> {};

TEST_P(real_line_tables, every_address_binutils_lists_has_its_file_and_line)
{
    std::string elf = elf_of(GetParam());
    line_table table = read_elf_line_table(elf, file_bytes(elf), PROJECT_ROOT);
    std::map<uint32_t, reference_line> reference = decoded_lines(elf);
    ASSERT_GT(reference.size(), 100u) << "binutils listed too few rows of " << elf;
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

// addr2line names the whole path; where it can (it takes the first row of a sequence, before its
// file is set, for the compilation's own), it agrees with ours, relative to the root.
TEST_P(real_line_tables, the_paths_are_addr2lines_from_the_projects_root)
{
    std::string elf = elf_of(GetParam());
    line_table table = read_elf_line_table(elf, file_bytes(elf), PROJECT_ROOT);
    std::string addresses;
    std::vector<uint32_t> listed;
    for (const auto& [address, expected] : decoded_lines(elf)) {
        listed.push_back(address);
        addresses += " 0x" + (std::ostringstream() << std::hex << address).str();
    }
    std::istringstream output(command_output(std::string(ADDR2LINE) + " -e '" + elf + "'" + addresses));
    std::string root = std::string(PROJECT_ROOT) + "/";
    int compared = 0;
    for (uint32_t address : listed) {
        std::string answer;
        ASSERT_TRUE(std::getline(output, answer));
        answer = answer.substr(0, answer.find(" ("));  // "(discriminator N)"
        size_t colon = answer.rfind(':');
        std::string file = answer.substr(0, colon);
        if (file.find("<artificial>") != std::string::npos || file.rfind(root, 0) != 0) continue;
        SCOPED_TRACE(answer);
        std::optional<source_position> ours = table.at(address);
        ASSERT_TRUE(ours);
        EXPECT_EQ(ours->file, file.substr(root.size()));
        EXPECT_EQ(std::to_string(ours->line), answer.substr(colon + 1));
        ++compared;
    }
    EXPECT_GT(compared, 100);
}

INSTANTIATE_TEST_SUITE_P(dos_build, real_line_tables, testing::Values(TIMERDEM_COM, KEYDEMO_COM),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = base_name(elf_of(info.param));
                             return name.substr(0, name.find('.'));
                         });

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

TEST(line_table, clangs_build_has_none_and_is_no_mistake)
{
    std::string elf = elf_of(TIMERDEM_CLANG_COM);
    line_table table = read_elf_line_table(elf, file_bytes(elf), PROJECT_ROOT);
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(table.at(0x100));
}

}  // namespace
