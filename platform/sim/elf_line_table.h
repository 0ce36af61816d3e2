// The C++ source line of each instruction of a real .COM, from the line table that g++ wrote into
// the ELF file beside it (.debug_line, DWARF 2 to 5, with the strings of DWARF 5's forms in
// .debug_line_str and .debug_str): the table's line-number programs run, as a map from the
// program's offsets to file and line. Plain C++ over the file's bytes, for the page too.
//
// The ELF file comes from outside: every length and offset in it is checked, and a table cut
// short or malformed is refused with what is wrong and the file's path, never read past. A file
// with no line table (clang's DOS build writes none, nor does a stripped file) gives an empty one.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct source_position {
    // From the project's root where the file is under it ("timerdemo/tick_handler.cpp"), else
    // the path as the table has it; any control character in it shown as '?'.
    std::string file;
    uint32_t line;  // from 1
};

class line_table {
  public:
    // The line that the instruction at `offset` of the program's segment came from; none where
    // no row of the table holds the offset, or where its row is of no line (line 0: code the
    // compiler made for no line of the source).
    std::optional<source_position> at(uint32_t offset) const;
    // The calls whose inlined bodies hold the offset, outermost first: for the EOI's OUT inside
    // the tick handler, the handler's line that calls port_out (port_out's own line is at()'s).
    std::vector<source_position> calls_at(uint32_t offset) const;
    // The line there and the lines of the calls that hold it, innermost first: for the EOI,
    // port_out's line and then the handler's that calls it. Empty where at() has none.
    std::vector<source_position> lines_at(uint32_t offset) const;
    bool empty() const { return ranges.empty(); }

    // What the reader below builds: a row of the table holds the offsets from its address up to
    // the next row's in its sequence; rows at one address give way to the last of them.
    struct range {
        uint64_t begin, end;
        uint32_t file;  // into files
        uint32_t line;
    };
    void add(const range& row) { ranges.push_back(row); }
    struct inlined_call {
        uint64_t begin, end;
        uint32_t depth;  // how many inlined calls hold this one
        uint32_t file;   // into files
        uint32_t line;
    };
    void add_call(const inlined_call& call) { calls.push_back(call); }
    uint32_t add_file(const std::string& path);
    void sort();

  private:
    std::vector<range> ranges;        // by begin, once sorted
    std::vector<inlined_call> calls;  // by depth, once sorted
    std::vector<std::string> files;
    std::map<std::string, uint32_t> file_numbers;  // into files, by path
};

// The line table of the ELF file `bytes` (read from `path`, which the messages name), its files'
// paths made relative to `project_root` where they are under it. Throws std::runtime_error where
// the ELF file or its table is cut short or malformed.
line_table read_elf_line_table(const std::string& path, const std::vector<uint8_t>& bytes,
                               const std::string& project_root);

}  // namespace sim
