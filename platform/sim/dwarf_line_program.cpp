/*
 * Turns one .debug_line unit into address ranges in a line_table, each with its file and line.
 * read_line_unit cuts the unit out of the section, has line_unit_header_of read the opcode
 * parameters and file table, then runs the opcodes with run_line_program. A row gives only a start
 * address, so the line_machine holds it back until the next row or the end of the sequence
 * supplies its end. The header must be read first, since it fixes the meaning of the opcodes and
 * where the program begins. File numbers in the program are the unit's own and are translated
 * through `files` to the table's numbers.
 */
#include "dwarf_line_program.h"

#include <stdio.h>

#include <vector>

#include "dwarf_forms.h"

namespace sim {

namespace {

// The unit length that says the 64-bit format follows, and the reserved ones below it.
constexpr uint32_t DWARF64_LENGTH = 0xFFFFFFFF, DWARF_RESERVED_LENGTHS = 0xFFFFFFF0;
constexpr unsigned DWARF32_OFFSET_BYTES = 4, DWARF64_OFFSET_BYTES = 8;
// Version 4 added the header's operations-per-instruction byte; version 5 replaced the
// empty-string-terminated name lists with self-describing entries and put address sizes ahead of
// the header's length.
constexpr unsigned OLDEST_LINE_VERSION = 2, NEWEST_LINE_VERSION = 5, FIRST_VERSION_WITH_MAX_OPS = 4,
                   FIRST_VERSION_WITH_ENTRY_FORMATS = 5;

// The standard opcodes.
enum : uint8_t {
    DW_LNS_copy = 1,
    DW_LNS_advance_pc = 2,
    DW_LNS_advance_line = 3,
    DW_LNS_set_file = 4,
    DW_LNS_set_column = 5,
    DW_LNS_negate_stmt = 6,
    DW_LNS_set_basic_block = 7,
    DW_LNS_const_add_pc = 8,
    DW_LNS_fixed_advance_pc = 9,
    DW_LNS_set_prologue_end = 10,
    DW_LNS_set_epilogue_begin = 11,
    DW_LNS_set_isa = 12,
};
// Byte 0 introduces an extended opcode: a ULEB length follows, then that many bytes, the first of
// them one of the DW_LNE codes.
constexpr uint8_t DW_LNS_extended_op = 0;
constexpr uint8_t SPECIAL_OPCODE_LAST = 255;
// The extended opcodes.
enum : uint8_t { DW_LNE_end_sequence = 1, DW_LNE_set_address = 2, DW_LNE_define_file = 3 };
// DWARF 5's directory and file entries: what a field holds, and how it is written.
enum : uint64_t { DW_LNCT_path = 1, DW_LNCT_directory_index = 2 };
constexpr unsigned LINE_DATA16_BYTES = 16;
// A file index that names no file: DWARF 4 and older count their files from 1.
constexpr uint32_t LINE_NO_FILE = UINT32_MAX;

// Filled by line_unit_header_of in the order of the bytes; afterwards only `files` can still grow,
// through DW_LNE_define_file.
struct line_unit_header {
    // `offset_bytes` is 4 or 8 by the unit's own format, and is the width of the header's length
    // and of string offsets.
    unsigned version = 0, offset_bytes = DWARF32_OFFSET_BYTES;
    uint8_t minimum_instruction_length = 1;
    int8_t line_base = 0;
    uint8_t line_range = 1, opcode_base = 1;
    // Indexed by the opcode itself, so entry 0 stays unused; it lets the program step over
    // standard opcodes that run_line_program has no case for.
    uint8_t standard_opcode_arguments[256] = {};
    std::vector<std::string> directories;
    std::vector<uint32_t> files;  // by the unit's file number: the table's file, or LINE_NO_FILE
};

// `path` from `project_root` where it is under it; a control character in it shown as '?', so
// that in a terminal it is no escape sequence.
std::string line_unit_path_from_root(std::string path, std::string root)
{
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The '/' after the root must match too: with root "/src/app", "/src/app/main.c" becomes
    // "main.c" but "/src/apple/x.c" stays whole. The size test keeps a path from being erased to
    // nothing.
    if (!root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        path.erase(0, root.size() + 1);
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and count as control characters.
    for (char& c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return path;
}

// The path a file entry names: its name where that is absolute, else behind its directory (in
// DWARF 5 a relative directory is behind the first, the unit's own; DWARF 4's directory 0, the
// compilation's, is not in the table).
std::string line_unit_path(const line_unit_header& unit, const std::string& name, uint64_t directory,
                           const dwarf_cursor& at, const std::string& project_root)
{
    // Checked even for an absolute name, whose directory is then not used. A DWARF 5 entry without
    // a directory field has directory 0, which fails here if the unit lists no directories.
    if (directory >= unit.directories.size())
        at.fail("a file names directory " + std::to_string(directory) + " of the " +
                std::to_string(unit.directories.size()) + " its unit lists");
    std::string path = name;
    if (name.empty() || name[0] != '/') {
        std::string folder = unit.directories[size_t(directory)];
        // With DWARF 5 directories {"/build", "src"}, file "a.c" in directory 1 becomes
        // "/build/src/a.c". In DWARF 4 the same entry gives "src/a.c", as its directory 0 is the
        // empty string.
        if (!folder.empty() && folder[0] != '/' && directory != 0 &&
            unit.version >= FIRST_VERSION_WITH_ENTRY_FORMATS)
            folder = unit.directories[0] + "/" + folder;
        if (!folder.empty()) path = folder + "/" + name;
    }
    return line_unit_path_from_root(path, project_root);
}

// A field of a DWARF 5 directory or file entry, as text (the strings) or a number (the rest).
struct line_entry_field {
    std::string text;
    uint64_t number = 0;
};

// The form alone decides how many bytes are consumed, so even a field whose value is dropped has
// to be read exactly, or the fields after it would be read from the wrong place. An unlisted form
// fails because its length is not known here.
line_entry_field line_unit_field(dwarf_cursor& header, uint64_t form, const line_unit_header& unit,
                                 const dwarf_sections& sections)
{
    line_entry_field field;
    switch (form) {
    case DW_FORM_string: field.text = header.string("a name in the directory or file table"); break;
    case DW_FORM_line_strp:
    case DW_FORM_strp: {
        bool line_str = form == DW_FORM_line_strp;
        const char* name = line_str ? ".debug_line_str" : ".debug_str";
        uint64_t offset = header.fixed(unit.offset_bytes, "a name's offset");
        const uint8_t* strings = line_str ? sections.line_str : sections.str;
        if (!strings) header.fail(std::string("a name points into ") + name + ", which the file has not");
        // A bad string offset is raised again through the header's cursor, as the other failures
        // of this function are.
        try {
            field.text =
                dwarf_string_at(strings, line_str ? sections.line_str_size : sections.str_size, offset, name);
        } catch (const dwarf_error& error) {
            header.fail(error.what());
        }
        break;
    }
    case DW_FORM_udata: field.number = header.uleb("a number in the directory or file table"); break;
    case DW_FORM_sdata:
        // A negative number wraps to a huge unsigned one: -1 as a directory index becomes 2^64 -
        // 1, which line_unit_path rejects as out of range.
        field.number = uint64_t(header.sleb("a number in the directory or file table"));
        break;
    case DW_FORM_data1: field.number = header.fixed(1, "a number in the file table"); break;
    case DW_FORM_data2: field.number = header.fixed(2, "a number in the file table"); break;
    case DW_FORM_data4: field.number = header.fixed(4, "a number in the file table"); break;
    case DW_FORM_data8: field.number = header.fixed(8, "a number in the file table"); break;
    case DW_FORM_data16: header.skip(LINE_DATA16_BYTES, "a file's MD5"); break;
    case DW_FORM_block: header.skip(header.uleb("a block's length"), "a block in the file table"); break;
    default: {
        char hex[24];
        snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(form));
        header.fail(std::string("the directory or file table is written in form ") + hex +
                    ", not one that a line table uses");
    }
    }
    return field;
}

// DWARF 5's directory or file entries: their fields' formats, then the entries, each as a path
// and a directory number.
struct line_unit_entry {
    std::string path;
    uint64_t directory = 0;
};

// Used for both DWARF 5 tables, directories and then files; `what` only names the table in the
// error text. A count of 0 is accepted even with no formats.
std::vector<line_unit_entry> line_unit_entries(dwarf_cursor& header, const line_unit_header& unit,
                                               const dwarf_sections& sections, const char* what)
{
    uint8_t format_count = header.u8("the count of an entry's fields");
    std::vector<std::pair<uint64_t, uint64_t>> formats;  // content type, form
    for (unsigned i = 0; i < format_count; ++i) {
        uint64_t type = header.uleb("an entry field's content");
        formats.push_back({type, header.uleb("an entry field's form")});
    }
    uint64_t count = header.uleb("the count of entries");
    // Every field takes a byte or more: a count that the header cannot hold is no table's.
    if (count && (formats.empty() || count > header.left()))
        header.fail(std::string("the ") + what + " table claims " + std::to_string(count) +
                    " entries, more than its header holds");
    // The check above keeps this allocation in proportion to the header's remaining bytes,
    // whatever count was written.
    std::vector<line_unit_entry> entries(static_cast<size_t>(count));
    for (line_unit_entry& entry : entries)
        for (const auto& [type, form] : formats) {
            // Read before the content type is looked at, so that a type not used here, such as a
            // checksum or a size, still moves the cursor on to the next field.
            line_entry_field field = line_unit_field(header, form, unit, sections);
            if (type == DW_LNCT_path) entry.path = field.text;
            if (type == DW_LNCT_directory_index) entry.directory = field.number;
        }
    return entries;
}

// DWARF 4 and older: the directories as strings, then the files as strings with three numbers,
// each list ended by an empty string.
void old_line_unit_tables(dwarf_cursor& header, line_unit_header& unit, const std::string& project_root,
                          line_table& table)
{
    unit.directories.push_back("");  // directory 0: the compilation's, not given here
    // An empty name ends the list and is not stored, so the first directory read gets number 1.
    for (std::string directory; !(directory = header.string("a directory's name")).empty();)
        unit.directories.push_back(directory);
    unit.files.push_back(LINE_NO_FILE);  // counted from 1
    for (std::string name; !(name = header.string("a file's name")).empty();) {
        uint64_t directory = header.uleb("a file's directory");
        // The time and size are not kept, but must be read to reach the next name.
        header.uleb("a file's time");
        header.uleb("a file's size");
        unit.files.push_back(table.add_file(line_unit_path(unit, name, directory, header, project_root)));
    }
}

// Reads from `unit_bytes`, just behind the unit's length, and leaves `program` at the first
// opcode. Files are added to `table` on the way, so a failure later in the unit leaves them there.
line_unit_header line_unit_header_of(dwarf_cursor& unit_bytes, unsigned offset_bytes, dwarf_cursor& program,
                                     const dwarf_sections& sections, const std::string& project_root,
                                     line_table& table)
{
    line_unit_header unit;
    unit.offset_bytes = offset_bytes;
    unit.version = unit_bytes.u16("the unit's version");
    if (unit.version < OLDEST_LINE_VERSION || unit.version > NEWEST_LINE_VERSION)
        unit_bytes.fail("a line table of DWARF version " + std::to_string(unit.version) +
                        ", not one of 2 to 5");
    if (unit.version >= FIRST_VERSION_WITH_ENTRY_FORMATS) {
        // Only checked, not stored: DW_LNE_set_address takes its width from its own length.
        uint8_t address_bytes = unit_bytes.u8("the size of an address");
        unit_bytes.u8("the size of a segment selector");
        if (address_bytes != 1 && address_bytes != 2 && address_bytes != 4 && address_bytes != 8)
            unit_bytes.fail("addresses of " + std::to_string(address_bytes) + " bytes");
    }
    uint64_t header_length = unit_bytes.fixed(offset_bytes, "the header's length");
    dwarf_cursor header = unit_bytes.take(header_length, "the unit's header");
    // Taking the header has moved `unit_bytes` past it, so the program starts where the header's
    // length says, even if the header holds bytes after its tables that are not read here.
    program = unit_bytes;
    unit.minimum_instruction_length = header.u8("the minimum instruction length");
    if (unit.version >= FIRST_VERSION_WITH_MAX_OPS) {
        uint8_t most_operations = header.u8("the operations an instruction holds");
        if (most_operations != 1)
            header.fail(std::to_string(most_operations) +
                        " operations to an instruction: a table for a VLIW processor, not an x86");
    }
    header.u8("the first is_stmt");
    // Signed, so that a special opcode can step the line back: byte 0xFB is -5.
    unit.line_base = int8_t(header.u8("the line base"));
    unit.line_range = header.u8("the line range");
    if (unit.line_range == 0) header.fail("a line range of 0, which no special opcode can divide by");
    unit.opcode_base = header.u8("the opcode base");
    if (unit.opcode_base == 0) header.fail("an opcode base of 0, below the extended opcodes' 0");
    // Opcodes count from 1, so a base of 13 is followed by 12 counts and a base of 1 by none. The
    // largest base, 255, fills up to entry 254, within the array.
    for (unsigned opcode = 1; opcode < unit.opcode_base; ++opcode)
        unit.standard_opcode_arguments[opcode] = header.u8("a standard opcode's count of arguments");
    if (unit.version < FIRST_VERSION_WITH_ENTRY_FORMATS) {
        old_line_unit_tables(header, unit, project_root, table);
        return unit;
    }
    // Directories have to be complete before the files, since line_unit_path looks each file's
    // directory up in them.
    for (const line_unit_entry& directory : line_unit_entries(header, unit, sections, "directory"))
        unit.directories.push_back(directory.path);
    // DWARF 5 numbers its files from 0, so no LINE_NO_FILE entry goes in front as in
    // old_line_unit_tables.
    for (const line_unit_entry& file : line_unit_entries(header, unit, sections, "file"))
        unit.files.push_back(
            table.add_file(line_unit_path(unit, file.path, file.directory, header, project_root)));
    return unit;
}

// The state machine's registers that the table keeps, and the row waiting for the next address,
// where its range ends.
struct line_machine {
    // The defaults are the state at the start of a sequence, to which DW_LNE_end_sequence returns
    // by assigning a fresh machine. `file` is the unit's number, `row_file` the table's.
    uint64_t address = 0;
    uint64_t file = 1;
    uint32_t line = 1;
    bool row_waiting = false;
    uint64_t row_address = 0;
    uint32_t row_file = 0, row_line = 0;
};

void line_machine_ends_row_at(line_machine& m, const dwarf_cursor& at, line_table& table)
{
    if (!m.row_waiting) return;
    if (m.address < m.row_address) at.fail("the rows' addresses go back within a sequence");
    if (m.address > m.row_address) table.add({m.row_address, m.address, m.row_file, m.row_line});
}

// The file number is checked here rather than where it is set, so an unlisted number matters only
// if a row uses it.
void line_machine_row(line_machine& m, const line_unit_header& unit, const dwarf_cursor& at,
                      line_table& table)
{
    if (m.file >= unit.files.size() || unit.files[size_t(m.file)] == LINE_NO_FILE)
        at.fail("a row names file " + std::to_string(m.file) + ", which its unit does not list");
    // Must come before the assignments below, which overwrite the row whose range is being closed.
    line_machine_ends_row_at(m, at, table);
    m.row_waiting = true;
    m.row_address = m.address;
    m.row_file = unit.files[size_t(m.file)];
    m.row_line = m.line;
}

void line_machine_advance_line(line_machine& m, int64_t by, const dwarf_cursor& at)
{
    if (by < -int64_t(m.line) || by > int64_t(UINT32_MAX) - int64_t(m.line))
        at.fail("the line number goes out of range");
    m.line = uint32_t(int64_t(m.line) + by);
}

void line_machine_extended(line_machine& m, dwarf_cursor& program, line_unit_header& unit,
                           const std::string& project_root, line_table& table)
{
    uint64_t length = program.uleb("an extended opcode's length");
    if (length == 0) program.fail("an extended opcode of no bytes");
    // A cursor of its own for the operands: whatever the cases below leave unread is skipped,
    // because `program` already stands behind the whole opcode.
    dwarf_cursor body = program.take(length, "an extended opcode");
    switch (body.u8("an extended opcode")) {
    case DW_LNE_end_sequence:
        // The end of a sequence is an address only, one past its last instruction: it closes the
        // waiting row and starts none.
        line_machine_ends_row_at(m, body, table);
        // Forgetting the row and address lets the next sequence begin at a lower address without
        // failing the check for rows that go back.
        m = {};
        break;
    case DW_LNE_set_address:
        if (body.left() > sizeof m.address)
            body.fail("an address of " + std::to_string(body.left()) + " bytes");
        m.address = body.fixed(unsigned(body.left()), "an address");
        break;
    case DW_LNE_define_file: {
        std::string name = body.string("a file's name");
        uint64_t directory = body.uleb("a file's directory");
        // In a unit with an empty file table the first defined file thus gets number 1, the
        // machine's starting file.
        if (unit.files.empty()) unit.files.push_back(LINE_NO_FILE);
        unit.files.push_back(table.add_file(line_unit_path(unit, name, directory, body, project_root)));
        break;
    }
    default: break;  // a discriminator, or one of a vendor's: nothing the rows need
    }
}

// Comparing with opcode_base first is essential: with a base of 10, bytes 10 to 12 are special
// opcodes, although the switch has standard meanings for them.
void run_line_program(dwarf_cursor& program, line_unit_header& unit, const std::string& project_root,
                      line_table& table)
{
    line_machine m;
    auto advance_address = [&](uint64_t operations) {
        m.address += operations * unit.minimum_instruction_length;
    };
    while (!program.done()) {
        uint8_t opcode = program.u8("an opcode");
        if (opcode >= unit.opcode_base) {
            // One byte moves both address and line, then gives a row. With base 13, line base -5
            // and line range 14, opcode 75 adjusts to 62: 62 / 14 advances 4 instruction units,
            // and the remainder 6 moves the line by -5 + 6 = 1.
            unsigned adjusted = opcode - unit.opcode_base;
            advance_address(adjusted / unit.line_range);
            line_machine_advance_line(m, unit.line_base + int(adjusted % unit.line_range), program);
            line_machine_row(m, unit, program, table);
            continue;
        }
        switch (opcode) {
        case DW_LNS_extended_op: line_machine_extended(m, program, unit, project_root, table); break;
        case DW_LNS_copy: line_machine_row(m, unit, program, table); break;
        case DW_LNS_advance_pc: advance_address(program.uleb("the advance of the address")); break;
        case DW_LNS_advance_line:
            line_machine_advance_line(m, program.sleb("the advance of the line"), program);
            break;
        case DW_LNS_set_file: m.file = program.uleb("a file number"); break;
        case DW_LNS_const_add_pc:
            // Advances the address as special opcode 255 would, but leaves the line alone and
            // gives no row. With base 13 and line range 14 that is 242 / 14 = 17 units.
            advance_address((SPECIAL_OPCODE_LAST - unit.opcode_base) / unit.line_range);
            break;
        // Its operand is a plain two-byte number, not a ULEB, and is not multiplied by the minimum
        // instruction length.
        case DW_LNS_fixed_advance_pc: m.address += program.u16("the advance of the address"); break;
        case DW_LNS_set_column:
        case DW_LNS_set_isa: program.uleb("an opcode's argument"); break;
        case DW_LNS_negate_stmt:
        case DW_LNS_set_basic_block:
        case DW_LNS_set_prologue_end:
        case DW_LNS_set_epilogue_begin: break;
        default:  // a standard opcode of a later version: its arguments, as the header counts them
            for (unsigned i = 0; i < unit.standard_opcode_arguments[opcode]; ++i)
                program.uleb("an opcode's argument");
        }
    }
    // A row still waiting has no end address, so its range cannot be known.
    if (m.row_waiting) program.fail("the program ends within a sequence, with no end of it");
}

}  // namespace

std::vector<uint32_t> read_line_unit(dwarf_cursor& section, const dwarf_sections& sections,
                                     const std::string& project_root, line_table& table)
{
    uint64_t length = section.u32("a unit's length");
    unsigned offset_bytes = DWARF32_OFFSET_BYTES;
    // In the 64-bit format this first word is only a mark, and the real length is the 8 bytes
    // after it.
    if (length == DWARF64_LENGTH) {
        length = section.fixed(8, "a unit's length");
        offset_bytes = DWARF64_OFFSET_BYTES;
    } else if (length >= DWARF_RESERVED_LENGTHS) {
        section.fail("a unit's length of one of the reserved values");
    }
    // Steps `section` to the next unit and confines the reading of this one to its own bytes.
    dwarf_cursor unit_bytes = section.take(length, "a unit");
    // Only a starting value: line_unit_header_of moves it behind the header.
    dwarf_cursor program = unit_bytes;
    line_unit_header unit =
        line_unit_header_of(unit_bytes, offset_bytes, program, sections, project_root, table);
    run_line_program(program, unit, project_root, table);
    // Taken after the program has run, as DW_LNE_define_file may have appended files.
    return unit.files;
}

}  // namespace sim
