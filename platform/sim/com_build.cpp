#include "com_build.h"

#include <elf.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <stdexcept>
#include <vector>

namespace sim {

namespace {

// A .COM is loaded at offset 100h of one segment, behind the program segment prefix, below the
// word that DOS leaves on the stack at FFFEh.
constexpr size_t COM_PSP_BYTES = 0x100, COM_STACK_WORD_BYTES = 2;
constexpr size_t LARGEST_COM = 0x10000 - COM_PSP_BYTES - COM_STACK_WORD_BYTES;
// The link's ELF file of a .COM is a few dozen KiB; what goes on far past that (a device, a pipe)
// is not one, and is not read for ever.
constexpr size_t LARGEST_ELF = 16 << 20;

// The bytes of the file at `path`, at most `largest`: a larger one is refused with `too_large`
// after reading one byte more, so that a device that never ends costs no more memory than that.
std::vector<uint8_t> read_bounded_file(const std::string& path, size_t largest, const std::string& too_large)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read " + path + ": " + strerror(errno));
    std::vector<uint8_t> bytes(largest + 1);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    int error = ferror(file) ? errno : 0;
    fclose(file);
    if (error) throw std::runtime_error("cannot read " + path + ": " + strerror(error));
    if (bytes.size() > largest) throw std::runtime_error(path + " is too large: " + too_large);
    // A copy just as large as the file: the buffer read into is a byte larger than the largest
    // file, and a read past the file's bytes would stay inside it, unseen by AddressSanitizer.
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The ELF file's parts, each read within its bytes: a file cut short is said, never read past.
struct elf_file {
    const std::string& path;
    const std::vector<uint8_t>& bytes;

    template <typename T>
    T at(uint64_t offset) const
    {
        if (offset + sizeof(T) > bytes.size())
            throw std::runtime_error(path + " is cut short (" + std::to_string(bytes.size()) +
                                     " bytes): not the ELF file that the DOS build's link wrote");
        T value;
        memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    Elf32_Shdr section(const Elf32_Ehdr& header, unsigned index) const
    {
        return at<Elf32_Shdr>(uint64_t(header.e_shoff) + uint64_t(index) * header.e_shentsize);
    }
    [[noreturn]] void refuse(const std::string& why) const { throw std::runtime_error(path + " " + why); }
};

// The header of a 32-bit ELF file, as the DOS build's link writes it.
Elf32_Ehdr elf_header(const elf_file& elf)
{
    if (elf.bytes.size() < SELFMAG || memcmp(elf.bytes.data(), ELFMAG, SELFMAG) != 0)
        elf.refuse("is not an ELF file: the DOS build's link writes one beside each .COM");
    if (elf.bytes.size() > EI_CLASS && elf.bytes[EI_CLASS] != ELFCLASS32)
        elf.refuse("is not a 32-bit ELF file, which the DOS build's link writes");
    auto header = elf.at<Elf32_Ehdr>(0);
    if (header.e_shnum && header.e_shentsize < sizeof(Elf32_Shdr))
        elf.refuse("has section headers of " + std::to_string(header.e_shentsize) +
                   " bytes, too short for a 32-bit ELF file's");
    return header;
}

// The named symbols of a 32-bit ELF file's symbol table.
std::vector<elf_symbol> elf_symbols(const elf_file& elf, std::map<std::string, uint16_t>& values)
{
    Elf32_Ehdr header = elf_header(elf);
    std::vector<elf_symbol> symbols;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        auto section = elf.section(header, i);
        if (section.sh_type != SHT_SYMTAB) continue;
        auto names = elf.section(header, section.sh_link);
        for (uint64_t entry = 0; entry + sizeof(Elf32_Sym) <= section.sh_size; entry += sizeof(Elf32_Sym)) {
            auto symbol = elf.at<Elf32_Sym>(uint64_t(section.sh_offset) + entry);
            uint64_t name = uint64_t(names.sh_offset) + symbol.st_name;
            if (symbol.st_name == 0 || name >= elf.bytes.size()) continue;
            const char* name_at = reinterpret_cast<const char*>(elf.bytes.data() + name);
            std::string text(name_at, strnlen(name_at, elf.bytes.size() - size_t(name)));
            values[text] = uint16_t(symbol.st_value);
            unsigned type = ELF32_ST_TYPE(symbol.st_info);
            // The image's own: in one of its sections, and no marker the compiler adds for a file.
            bool in_image = symbol.st_shndx != SHN_UNDEF && symbol.st_shndx < SHN_LORESERVE;
            if (in_image && (type == STT_FUNC || type == STT_OBJECT || type == STT_NOTYPE) &&
                text.find(".cpp.") == std::string::npos)
                symbols.push_back(
                    {text, uint16_t(symbol.st_value), uint16_t(symbol.st_size),
                     type != STT_OBJECT && (elf.section(header, symbol.st_shndx).sh_flags & SHF_EXECINSTR)});
        }
    }
    if (values.empty())
        elf.refuse("has no symbols (stripped?): the panel, the trace and the debugger find the program's "
                   "variables and code by them; the DOS build writes them (cmake --build build)");
    return symbols;
}

}  // namespace

std::vector<elf_symbol> read_elf_symbols(const std::string& path, const std::vector<uint8_t>& bytes,
                                         std::map<std::string, uint16_t>& values)
{
    return elf_symbols({path, bytes}, values);
}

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
    made.com_image = read_bounded_file(path, LARGEST_COM,
                                       "a .COM holds at most " + std::to_string(LARGEST_COM) +
                                           " bytes, its segment's 64 KiB less the program segment prefix "
                                           "and the stack's first word");
    return made;
}

com_build load_com_build(const std::string& com_path, const std::vector<std::string>& needed,
                         const std::string& source_root)
{
    com_build build;
    build.com = program::com_file(com_path);
    std::string elf_path = com_path.substr(0, com_path.rfind('.')) + ".elf";
    std::vector<uint8_t> bytes =
        read_bounded_file(elf_path, LARGEST_ELF, "not the ELF file of a .COM, which is far smaller");
    build.image_symbols = read_elf_symbols(elf_path, bytes, build.symbols);
    for (const std::string& name : needed)
        if (!build.symbols.count(name))
            throw std::runtime_error(elf_path + " has no symbol " + name +
                                     ", a variable of the program that the panel and the timeline read: "
                                     "not the ELF file of this program's build");
    try {
        build.lines = read_elf_line_table(elf_path, bytes, source_root);
    } catch (const std::runtime_error& unreadable) {
        build.lines_unreadable = unreadable.what();
    }
    return build;
}

}  // namespace sim
