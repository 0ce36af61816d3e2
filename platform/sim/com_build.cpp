/*
 * Reads a .COM file and the .elf of the same base name, and turns the ELF symbol table into a map
 * from name to offset and an ordered list of the image's own symbols. load_com_build fills both in
 * one pass over the table; the lookups then need only the finished structure. A file that cannot
 * be read, a truncated ELF file or an unknown name ends in a std::runtime_error.
 */
#include "com_build.h"

#include <elf.h>
#include <stdio.h>
#include <string.h>

#include <stdexcept>
#include <vector>

namespace sim {

namespace {

std::vector<uint8_t> read_file(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read " + path);
    std::vector<uint8_t> bytes;
    uint8_t block[4096];
    for (size_t got; (got = fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + got);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
    // before fclose.
    bool failed = ferror(file);
    fclose(file);
    if (failed) throw std::runtime_error("cannot read " + path);
    return bytes;
}

// Copies the T out, since an offset taken from the file need not be aligned for it. Throws when
// the T would run past the end.
template <typename T>
T at(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset + sizeof(T) > bytes.size()) throw std::runtime_error("truncated ELF file");
    T value;
    memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The flags of section `index`: whether it holds code.
uint32_t section_flags(const std::vector<uint8_t>& elf, const Elf32_Ehdr& header, unsigned index)
{
    return at<Elf32_Shdr>(elf, header.e_shoff + index * header.e_shentsize).sh_flags;
}

// The named symbols of a 32-bit ELF file's symbol table.
std::vector<elf_symbol> elf_symbols(const std::vector<uint8_t>& elf, std::map<std::string, uint16_t>& values)
{
    auto header = at<Elf32_Ehdr>(elf, 0);
    if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32)
        throw std::runtime_error("not a 32-bit ELF file");
    std::vector<elf_symbol> symbols;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        auto section = at<Elf32_Shdr>(elf, header.e_shoff + i * header.e_shentsize);
        if (section.sh_type != SHT_SYMTAB) continue;
        // A symbol table's sh_link is the index of the section that holds its names.
        auto names = at<Elf32_Shdr>(elf, header.e_shoff + section.sh_link * header.e_shentsize);
        for (size_t entry = 0; entry + sizeof(Elf32_Sym) <= section.sh_size; entry += sizeof(Elf32_Sym)) {
            auto symbol = at<Elf32_Sym>(elf, section.sh_offset + entry);
            size_t name = names.sh_offset + symbol.st_name;
            if (symbol.st_name == 0 || name >= elf.size()) continue;
            // The length is bounded by the end of the file, in case the name has no terminator.
            std::string text(reinterpret_cast<const char*>(elf.data() + name),
                             strnlen(reinterpret_cast<const char*>(elf.data() + name), elf.size() - name));
            // Takes absolute and undefined symbols too, unlike the list below; of two with the
            // same name, the later one wins.
            values[text] = uint16_t(symbol.st_value);
            unsigned type = ELF32_ST_TYPE(symbol.st_info);
            // The image's own: in one of its sections, and no marker the compiler adds for a file.
            bool in_image = symbol.st_shndx != SHN_UNDEF && symbol.st_shndx < SHN_LORESERVE;
            // in_image is tested first because only then is st_shndx an index that section_flags
            // can look up. An object is never code, even in an executable section.
            if (in_image && (type == STT_FUNC || type == STT_OBJECT || type == STT_NOTYPE) &&
                text.find(".cpp.") == std::string::npos)
                symbols.push_back(
                    {text, uint16_t(symbol.st_value), uint16_t(symbol.st_size),
                     type != STT_OBJECT && (section_flags(elf, header, symbol.st_shndx) & SHF_EXECINSTR)});
        }
    }
    return symbols;
}

}  // namespace

uint16_t com_build::symbol(const std::string& name) const
{
    auto found = symbols.find(name);
    if (found == symbols.end()) throw std::runtime_error("the program has no symbol " + name);
    return found->second;
}

uint32_t com_build::linear_address(const std::string& name) const
{
    return linear(PROGRAM_SEGMENT, symbol(name));
}

// Beside the build's other files that it reads: the runner loads a .COM without the scenario runs.
program program::com_file(const std::string& path)
{
    program made;
    made.com_image = read_file(path);
    return made;
}

com_build load_com_build(const std::string& com_path)
{
    com_build build;
    build.com = program::com_file(com_path);
    // OUT/GAME.COM gives OUT/GAME.elf; a path without a dot just gets .elf appended.
    std::string elf_path = com_path.substr(0, com_path.rfind('.')) + ".elf";
    build.image_symbols = elf_symbols(read_file(elf_path), build.symbols);
    return build;
}

}  // namespace sim
