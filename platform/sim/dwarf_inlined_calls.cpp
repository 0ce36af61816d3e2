/*
 * Walks the units of .debug_info and adds to the line table one call for each non-empty address
 * range of an inlined subroutine, with its nesting depth and the file and line of the call. A
 * unit's header gives the sizes of its offsets and addresses and the place of its abbreviations,
 * which say how each DIE's attributes are laid out. A DIE carries no length of its own, so every
 * attribute is read past, wanted or not, to reach the next. The unit's own DIE comes before the
 * calls in it, since it sets the base address and the file list they use.
 */
#include "dwarf_inlined_calls.h"

#include <stdio.h>

#include <string>

#include "dwarf_forms.h"

namespace sim {

namespace {

// A first length word of FFFFFFFFh means that the real length follows in 8 bytes and that the
// unit's offsets are 8 bytes wide. FFFFFFF0h to FFFFFFFEh are refused.
constexpr uint32_t INFO_DWARF64_LENGTH = 0xFFFFFFFF, INFO_RESERVED_LENGTHS = 0xFFFFFFF0;
constexpr unsigned INFO_OLDEST_VERSION = 2, INFO_NEWEST_VERSION = 5, INFO_FIRST_VERSION_WITH_UNIT_TYPE = 5;
// DWARF 5's kinds of unit, and what each has in its header after the abbreviations' offset.
enum : uint8_t {
    DW_UT_compile = 1,
    DW_UT_type = 2,
    DW_UT_partial = 3,
    DW_UT_skeleton = 4,
    DW_UT_split_compile = 5,
    DW_UT_split_type = 6
};
constexpr unsigned INFO_UNIT_ID_BYTES = 8, INFO_TYPE_SIGNATURE_BYTES = 8;

enum : uint64_t { DW_TAG_inlined_subroutine = 0x1d, DW_TAG_compile_unit = 0x11, DW_TAG_partial_unit = 0x3c };
enum : uint64_t {
    DW_AT_stmt_list = 0x10,
    DW_AT_low_pc = 0x11,
    DW_AT_high_pc = 0x12,
    DW_AT_ranges = 0x55,
    DW_AT_call_file = 0x58,
    DW_AT_call_line = 0x59,
};
// DWARF 4 has a form for an offset into another section; before it the offset is a number.
constexpr unsigned INFO_FIRST_VERSION_WITH_SEC_OFFSET = 4;
constexpr unsigned INFO_MOST_INDIRECT_FORMS = 4;  // a form that names a form that names ...

// How each form's value is written: its size in bytes, or how its size is found.
enum class dwarf_form_size : uint8_t {
    fixed,
    address,
    // 4 bytes, or 8 in a unit with 64-bit lengths.
    offset,
    // As wide as an address in DWARF 2, as an offset from DWARF 3 on.
    reference_address,
    uleb,
    sleb,
    string,
    block1,
    block2,
    block4,
    // A ULEB128 length, then that many bytes.
    uleb_block,
    // Nothing in the DIE: the value is in the abbreviation, or is the form itself.
    none
};
struct dwarf_form_layout {
    uint64_t form;
    dwarf_form_size size;
    unsigned bytes;  // for fixed
    bool number;     // a value the calls need can be of this form
};
// The index forms (strx, addrx, rnglistx: split units') point into tables this reader does not
// follow: read past, their values unused.
constexpr dwarf_form_layout DWARF_FORM_LAYOUTS[] = {
    {DW_FORM_addr, dwarf_form_size::address, 0, true},
    {DW_FORM_block2, dwarf_form_size::block2, 0, false},
    {DW_FORM_block4, dwarf_form_size::block4, 0, false},
    {DW_FORM_data2, dwarf_form_size::fixed, 2, true},
    {DW_FORM_data4, dwarf_form_size::fixed, 4, true},
    {DW_FORM_data8, dwarf_form_size::fixed, 8, true},
    {DW_FORM_string, dwarf_form_size::string, 0, false},
    {DW_FORM_block, dwarf_form_size::uleb_block, 0, false},
    {DW_FORM_block1, dwarf_form_size::block1, 0, false},
    {DW_FORM_data1, dwarf_form_size::fixed, 1, true},
    {DW_FORM_flag, dwarf_form_size::fixed, 1, true},
    {DW_FORM_sdata, dwarf_form_size::sleb, 0, true},
    {DW_FORM_strp, dwarf_form_size::offset, 0, false},
    {DW_FORM_udata, dwarf_form_size::uleb, 0, true},
    {DW_FORM_ref_addr, dwarf_form_size::reference_address, 0, false},
    {DW_FORM_ref1, dwarf_form_size::fixed, 1, false},
    {DW_FORM_ref2, dwarf_form_size::fixed, 2, false},
    {DW_FORM_ref4, dwarf_form_size::fixed, 4, false},
    {DW_FORM_ref8, dwarf_form_size::fixed, 8, false},
    {DW_FORM_ref_udata, dwarf_form_size::uleb, 0, false},
    {DW_FORM_sec_offset, dwarf_form_size::offset, 0, true},
    {DW_FORM_exprloc, dwarf_form_size::uleb_block, 0, false},
    {DW_FORM_flag_present, dwarf_form_size::none, 0, true},
    {DW_FORM_strx, dwarf_form_size::uleb, 0, false},
    {DW_FORM_addrx, dwarf_form_size::uleb, 0, false},
    {DW_FORM_ref_sup4, dwarf_form_size::fixed, 4, false},
    {DW_FORM_strp_sup, dwarf_form_size::offset, 0, false},
    {DW_FORM_data16, dwarf_form_size::fixed, 16, false},
    {DW_FORM_line_strp, dwarf_form_size::offset, 0, false},
    {DW_FORM_ref_sig8, dwarf_form_size::fixed, 8, false},
    {DW_FORM_implicit_const, dwarf_form_size::none, 0, true},
    {DW_FORM_loclistx, dwarf_form_size::uleb, 0, false},
    {DW_FORM_rnglistx, dwarf_form_size::uleb, 0, false},
    {DW_FORM_ref_sup8, dwarf_form_size::fixed, 8, false},
    {DW_FORM_strx1, dwarf_form_size::fixed, 1, false},
    {DW_FORM_strx2, dwarf_form_size::fixed, 2, false},
    {DW_FORM_strx3, dwarf_form_size::fixed, 3, false},
    {DW_FORM_strx4, dwarf_form_size::fixed, 4, false},
    {DW_FORM_addrx1, dwarf_form_size::fixed, 1, false},
    {DW_FORM_addrx2, dwarf_form_size::fixed, 2, false},
    {DW_FORM_addrx3, dwarf_form_size::fixed, 3, false},
    {DW_FORM_addrx4, dwarf_form_size::fixed, 4, false},
    {DW_FORM_GNU_addr_index, dwarf_form_size::uleb, 0, false},
    {DW_FORM_GNU_str_index, dwarf_form_size::uleb, 0, false},
    {DW_FORM_GNU_ref_alt, dwarf_form_size::offset, 0, false},
    {DW_FORM_GNU_strp_alt, dwarf_form_size::offset, 0, false},
};

// Null for a form not in the table. The caller has to give up then: without the value's size it
// cannot find the next attribute.
const dwarf_form_layout* dwarf_form_layout_of(uint64_t form)
{
    for (const dwarf_form_layout& layout : DWARF_FORM_LAYOUTS)
        if (layout.form == form) return &layout;
    return nullptr;
}

struct dwarf_abbreviation_attribute {
    uint64_t name, form;
    // Set for DW_FORM_implicit_const, 0 for the other forms.
    int64_t implicit_value;
};
struct dwarf_abbreviation {
    uint64_t tag;
    // Whether the DIEs after one of this kind are its children, up to the code 0 that closes them.
    bool children;
    std::vector<dwarf_abbreviation_attribute> attributes;
};
using dwarf_abbreviation_table = std::map<uint64_t, dwarf_abbreviation>;

// Reads one table of abbreviations, from `offset` to the code 0 that ends it. An offset at the
// section's very end passes the first check, and the first read then throws.
dwarf_abbreviation_table read_dwarf_abbreviations(const dwarf_sections& sections, uint64_t offset)
{
    if (offset > sections.abbrev_size)
        throw dwarf_error("a unit's abbreviations are past .debug_abbrev's end");
    dwarf_cursor bytes(sections.abbrev, size_t(offset), sections.abbrev_size);
    dwarf_abbreviation_table table;
    for (uint64_t code; (code = bytes.uleb("an abbreviation's code")) != 0;) {
        dwarf_abbreviation& entry = table[code];
        entry.tag = bytes.uleb("an abbreviation's tag");
        entry.children = bytes.u8("an abbreviation's children") != 0;
        for (;;) {
            // The braces fix the order of the two reads, name before form. As arguments of a plain
            // function call they could be read in either order.
            dwarf_abbreviation_attribute attribute{bytes.uleb("an attribute's name"),
                                                   bytes.uleb("an attribute's form"), 0};
            if (attribute.name == 0 && attribute.form == 0) break;
            // The value is stored here and not in the DIEs. Left unread, it would be taken for the
            // next attribute's name.
            if (attribute.form == DW_FORM_implicit_const)
                attribute.implicit_value = bytes.sleb("an implicit value");
            entry.attributes.push_back(attribute);
        }
    }
    return table;
}

struct dwarf_info_unit {
    // Sizes in bytes: offsets 4 or 8, addresses 1 to 8 once the header has been checked.
    unsigned version, offset_bytes, address_bytes;
};

// An attribute's value, read past; `known` where the form is one whose number the calls can use.
struct dwarf_attribute_value {
    uint64_t number = 0;
    uint64_t form = 0;
    bool known = false;
};

// Reads one value and leaves `die` exactly behind it, whatever the form: a byte too many or too
// few would garble the rest of the unit.
dwarf_attribute_value read_dwarf_attribute(dwarf_cursor& die, const dwarf_info_unit& unit,
                                           dwarf_abbreviation_attribute attribute)
{
    uint64_t form = attribute.form;
    // An indirect form is written in the DIE, in front of the value. Up to four are followed, and
    // the fourth must name a form of another kind.
    for (unsigned i = 0; form == DW_FORM_indirect; ++i) {
        if (i == INFO_MOST_INDIRECT_FORMS) die.fail("a form named indirectly again and again");
        form = die.uleb("an indirect form");
    }
    const dwarf_form_layout* layout = dwarf_form_layout_of(form);
    if (!layout) {
        char hex[24];
        snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(form));
        die.fail(std::string("an attribute in form ") + hex + ", which no DWARF version has");
    }
    dwarf_attribute_value value;
    // The form found at the end of any indirection, since the callers choose by it how to take the
    // number.
    value.form = form;
    value.known = layout->number;
    switch (layout->size) {
    case dwarf_form_size::fixed:  // data16, wider than a number, is none that the calls need
        // fixed() shifts each byte into 64 bits, so 16 bytes cannot go through it.
        if (layout->bytes > sizeof value.number)
            die.skip(layout->bytes, "an attribute");
        else
            value.number = die.fixed(layout->bytes, "an attribute");
        break;
    case dwarf_form_size::address: value.number = die.fixed(unit.address_bytes, "an address"); break;
    case dwarf_form_size::offset: value.number = die.fixed(unit.offset_bytes, "an offset"); break;
    case dwarf_form_size::reference_address:
        die.skip(unit.version == INFO_OLDEST_VERSION ? unit.address_bytes : unit.offset_bytes, "a reference");
        break;
    case dwarf_form_size::uleb: value.number = die.uleb("an attribute"); break;
    // A negative value becomes a huge unsigned one, which the range checks on a call's file and
    // line then refuse.
    case dwarf_form_size::sleb: value.number = uint64_t(die.sleb("an attribute")); break;
    case dwarf_form_size::string: die.string("a string attribute"); break;
    case dwarf_form_size::block1: die.skip(die.u8("a block's length"), "a block"); break;
    case dwarf_form_size::block2: die.skip(die.u16("a block's length"), "a block"); break;
    case dwarf_form_size::block4: die.skip(die.u32("a block's length"), "a block"); break;
    case dwarf_form_size::uleb_block: die.skip(die.uleb("a block's length"), "a block"); break;
    case dwarf_form_size::none:
        // A flag that is present by its form alone counts as 1.
        value.number = form == DW_FORM_implicit_const ? uint64_t(attribute.implicit_value) : 1;
        break;
    }
    return value;
}

// Whether an attribute in `form` is an offset into another section (the rnglistx of split units
// is not: it goes through a table of their own).
bool dwarf_section_offset_form(uint64_t form, const dwarf_info_unit& unit)
{
    return form == DW_FORM_sec_offset || (unit.version < INFO_FIRST_VERSION_WITH_SEC_OFFSET &&
                                          (form == DW_FORM_data4 || form == DW_FORM_data8));
}

// The address ranges of DW_AT_ranges at `offset`: DWARF 5's range list, or an older list of pairs.
std::vector<std::pair<uint64_t, uint64_t>>
read_dwarf_ranges(const dwarf_sections& sections, const dwarf_info_unit& unit, uint64_t offset, uint64_t base)
{
    enum : uint8_t {
        DW_RLE_end_of_list,
        DW_RLE_base_addressx,
        DW_RLE_startx_endx,
        DW_RLE_startx_length,
        DW_RLE_offset_pair,
        DW_RLE_base_address,
        DW_RLE_start_end,
        DW_RLE_start_length
    };
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // DWARF 5 keeps ranges as typed entries in .debug_rnglists, the older versions as pairs of
    // addresses in .debug_ranges.
    bool lists = unit.version >= INFO_FIRST_VERSION_WITH_UNIT_TYPE;
    const uint8_t* section = lists ? sections.rnglists : sections.ranges;
    size_t size = lists ? sections.rnglists_size : sections.ranges_size;
    if (!section || offset >= size)
        throw dwarf_error("an inlined call's ranges are past the range section's end");
    // A list does not give its length, so the cursor may run to the section's end. A list without
    // its end mark throws there.
    dwarf_cursor list(section, size_t(offset), size);
    unsigned address = unit.address_bytes;
    // All bits set in an address of this size: FFFFFFFFh for 4 bytes. 8 bytes are a case apart
    // because a shift by 64 is undefined.
    uint64_t largest = address >= 8 ? UINT64_MAX : (uint64_t(1) << (8 * address)) - 1;
    for (;;) {
        if (!lists) {  // pairs from the unit's base; the largest address first sets a new base
            uint64_t begin = list.fixed(address, "a range's start"),
                     end = list.fixed(address, "a range's end");
            // A pair of zeros ends the list.
            if (begin == 0 && end == 0) return ranges;
            if (begin == largest)
                base = end;
            else
                ranges.push_back({base + begin, base + end});
            continue;
        }
        switch (list.u8("a range list's entry")) {
        case DW_RLE_end_of_list: return ranges;
        case DW_RLE_base_addressx: list.uleb("an address's index"); break;  // in .debug_addr: not followed
        case DW_RLE_startx_endx:
        case DW_RLE_startx_length:
            // Both kinds have two ULEB128 numbers, so they can be read past alike. No range is
            // added for them.
            list.uleb("an address's index");
            list.uleb("a range's end");
            break;
        case DW_RLE_offset_pair: {
            uint64_t begin = list.uleb("a range's start");
            ranges.push_back({base + begin, base + list.uleb("a range's end")});
            break;
        }
        // Applies to the offset pairs after it. The entries with a full start address do not use
        // the base.
        case DW_RLE_base_address: base = list.fixed(address, "a base address"); break;
        case DW_RLE_start_end: {
            uint64_t begin = list.fixed(address, "a range's start");
            ranges.push_back({begin, list.fixed(address, "a range's end")});
            break;
        }
        case DW_RLE_start_length: {
            uint64_t begin = list.fixed(address, "a range's start");
            ranges.push_back({begin, begin + list.uleb("a range's length")});
            break;
        }
        default: list.fail("a range list's entry of a kind that DWARF 5 has not");
        }
    }
}

// Reads one unit, header and DIEs, and leaves `section` at the next. `unit_files` gives, for the
// offset of a unit's line table, the table's own file number for each file index of the unit.
void read_info_unit(dwarf_cursor& section, const dwarf_sections& sections,
                    const std::map<uint64_t, std::vector<uint32_t>>& unit_files,
                    std::map<uint64_t, dwarf_abbreviation_table>& abbreviations, line_table& table)
{
    uint64_t length = section.u32("a unit's length");
    dwarf_info_unit unit{0, 4, 4};
    if (length == INFO_DWARF64_LENGTH) {
        length = section.fixed(8, "a unit's length");
        unit.offset_bytes = 8;
    } else if (length >= INFO_RESERVED_LENGTHS) {
        section.fail("a unit's length of one of the reserved values");
    }
    // The section's cursor is now behind the unit, and no read through `die` can pass the unit's
    // end.
    dwarf_cursor die = section.take(length, "a unit");
    unit.version = die.u16("a unit's version");
    if (unit.version < INFO_OLDEST_VERSION || unit.version > INFO_NEWEST_VERSION)
        die.fail("a unit of DWARF version " + std::to_string(unit.version) + ", not one of 2 to 5");
    uint8_t unit_type = DW_UT_compile;
    uint64_t abbreviations_at;
    // DWARF 5 puts the address size before the abbreviations' offset, the older versions after it.
    if (unit.version >= INFO_FIRST_VERSION_WITH_UNIT_TYPE) {
        unit_type = die.u8("a unit's type");
        unit.address_bytes = die.u8("the size of an address");
        abbreviations_at = die.fixed(unit.offset_bytes, "the abbreviations' offset");
        if (unit_type == DW_UT_skeleton || unit_type == DW_UT_split_compile)
            die.skip(INFO_UNIT_ID_BYTES, "a unit's id");
        if (unit_type == DW_UT_type || unit_type == DW_UT_split_type) {
            die.skip(INFO_TYPE_SIGNATURE_BYTES, "a type's signature");
            die.skip(unit.offset_bytes, "a type's offset");
        }
    } else {
        abbreviations_at = die.fixed(unit.offset_bytes, "the abbreviations' offset");
        unit.address_bytes = die.u8("the size of an address");
    }
    // fixed() takes sizes of 1 to 8 only, and the addresses below are read with this one.
    if (unit.address_bytes == 0 || unit.address_bytes > 8)
        die.fail("addresses of " + std::to_string(unit.address_bytes) + " bytes");
    // Units can share a table of abbreviations, so each is read once and kept under its offset.
    if (!abbreviations.count(abbreviations_at))
        abbreviations[abbreviations_at] = read_dwarf_abbreviations(sections, abbreviations_at);
    const dwarf_abbreviation_table& abbreviated = abbreviations.at(abbreviations_at);

    // Null until the unit's DIE names a line table that `unit_files` has. While it is null,
    // inlined calls are read past and not added.
    const std::vector<uint32_t>* files = nullptr;
    uint64_t base = 0;
    std::vector<bool> inlined_levels;  // for each open DIE with children: whether it is an inlined call
    unsigned inlined_depth = 0;
    while (!die.done()) {
        uint64_t code = die.uleb("a DIE's abbreviation");
        // Closes the innermost open DIE. With none open it is only padding.
        if (code == 0) {
            if (!inlined_levels.empty()) {
                inlined_depth -= inlined_levels.back();
                inlined_levels.pop_back();
            }
            continue;
        }
        auto found = abbreviated.find(code);
        if (found == abbreviated.end())
            die.fail("a DIE of abbreviation " + std::to_string(code) + ", which its unit has not");
        const dwarf_abbreviation& entry = found->second;
        std::map<uint64_t, dwarf_attribute_value> values;
        for (const dwarf_abbreviation_attribute& attribute : entry.attributes) {
            dwarf_attribute_value value = read_dwarf_attribute(die, unit, attribute);
            // An attribute in a form whose number is of no use counts as absent in the tests
            // below.
            if (value.known) values[attribute.name] = value;
        }
        bool inlined = entry.tag == DW_TAG_inlined_subroutine;
        if (entry.tag == DW_TAG_compile_unit || entry.tag == DW_TAG_partial_unit) {
            if (values.count(DW_AT_low_pc)) base = values[DW_AT_low_pc].number;
            if (values.count(DW_AT_stmt_list)) {
                auto unit_found = unit_files.find(values[DW_AT_stmt_list].number);
                files = unit_found == unit_files.end() ? nullptr : &unit_found->second;
            }
        }
        if (inlined && files && values.count(DW_AT_call_file) && values.count(DW_AT_call_line)) {
            uint64_t file = values[DW_AT_call_file].number, line = values[DW_AT_call_line].number;
            // UINT32_MAX marks an index for which the line table has no file.
            if (file >= files->size() || (*files)[size_t(file)] == UINT32_MAX)
                die.fail("an inlined call names file " + std::to_string(file) +
                         ", which its line table does not list");
            if (line > UINT32_MAX) die.fail("an inlined call's line number is out of range");
            std::vector<std::pair<uint64_t, uint64_t>> ranges;
            if (values.count(DW_AT_ranges) && dwarf_section_offset_form(values[DW_AT_ranges].form, unit)) {
                // Caught and thrown again so that the message also tells where in .debug_info the
                // call stands.
                try {
                    ranges = read_dwarf_ranges(sections, unit, values[DW_AT_ranges].number, base);
                } catch (const dwarf_error& error) {
                    die.fail(error.what());
                }
            } else if (values.count(DW_AT_low_pc) && values.count(DW_AT_high_pc)) {
                uint64_t low = values[DW_AT_low_pc].number, high = values[DW_AT_high_pc].number;
                // DW_AT_high_pc is the end itself when written as an address, else the length: a
                // low of 200h with a data value of 10h ends at 210h.
                ranges.push_back({low, values[DW_AT_high_pc].form == DW_FORM_addr ? high : low + high});
            }
            // The depth counts the inlined calls around this one: 0 for the outermost, 1 for a
            // call inlined into it. Empty ranges cover no instruction and are dropped.
            for (const auto& [begin, end] : ranges)
                if (begin < end)
                    table.add_call({begin, end, inlined_depth, (*files)[size_t(file)], uint32_t(line)});
        }
        // Pushed for every DIE with children, inlined or not, to pair with the code 0 that closes
        // it. The depth grows only after the call itself is added, so it counts for the children
        // alone.
        if (entry.children) {
            inlined_levels.push_back(inlined);
            inlined_depth += inlined;
        }
    }
}

}  // namespace

// The abbreviations are kept across all units of the section. An error in one unit ends the whole
// reading, and the calls added before it stay in `table`.
void read_inlined_calls(const dwarf_sections& sections,
                        const std::map<uint64_t, std::vector<uint32_t>>& unit_files, line_table& table)
{
    std::map<uint64_t, dwarf_abbreviation_table> abbreviations;
    dwarf_cursor units(sections.info, 0, sections.info_size);
    while (!units.done()) read_info_unit(units, sections, unit_files, abbreviations, table);
}

}  // namespace sim
