// The real .COM and the ELF file beside it, as the runner reads them: each way the pair can be
// wrong (missing, too large, not an ELF file, cut short, stripped, without a variable the panel
// reads) is refused with its reason and the file's path, in bounded memory.
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "com_build.h"
#include "file_bytes.h"

using namespace sim;

namespace {

using bytes = std::vector<uint8_t>;

// Relies on the path ending in a four-character extension, which it replaces: T.COM gives T.elf.
std::string timerdemo_elf_path() { return std::string(TIMERDEM_COM).substr(0, strlen(TIMERDEM_COM) - 4) + ".elf"; }

// The ELF file with its symbol table made another kind of section: what strip leaves.
bytes stripped(bytes elf)
{
    Elf32_Ehdr header;
    memcpy(&header, elf.data(), sizeof header);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        // Header i starts at e_shoff + i * e_shentsize. The type is copied out and back with
        // memcpy because a position in a byte vector need not be aligned for a uint32_t.
        size_t at = header.e_shoff + i * header.e_shentsize + offsetof(Elf32_Shdr, sh_type);
        uint32_t type;
        memcpy(&type, elf.data() + at, sizeof type);
        if (type == SHT_SYMTAB) {
            type = SHT_PROGBITS;
            memcpy(elf.data() + at, &type, sizeof type);
        }
    }
    return elf;
}

// The ELF file with the name `name` changed wherever it stands whole (the symbols' string table,
// the debugging information's).
bytes renamed(bytes elf, const std::string& name)
{
    // The zero byte on either side makes only a whole name match, so tick_count is not found
    // inside a longer name. The length 1 is given because a string made from "\0" alone would be
    // empty.
    std::string text(elf.begin(), elf.end()), whole = std::string("\0", 1) + name + std::string("\0", 1);
    int found = 0;
    // The match starts at the zero before the name, so at + 1 is its first letter: tick_count
    // becomes Xick_count. The search runs over the unchanged copy, so it has to move on by one or
    // it would find the same place again.
    for (size_t at = text.find(whole); at != std::string::npos; at = text.find(whole, at + 1), ++found)
        elf[at + 1] = 'X';
    EXPECT_GT(found, 0) << name;
    return elf;
}

// Works on a copy, so the caller's bytes stay as they are and calls can be nested to change
// several.
bytes with_byte(bytes content, size_t at, uint8_t value)
{
    content[at] = value;
    return content;
}

bytes cut(const bytes& content, size_t length) { return bytes(content.begin(), content.begin() + long(length)); }

// The fixed seed gives the same bytes on each run. The first is 0xDC, not the 0x7F that opens an
// ELF file.
bytes noise(size_t length)
{
    bytes content(length);
    uint32_t seed = 12345;
    for (uint8_t& byte : content) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    return content;
}

// This is 65536 - 256 - 2 = 65278, the number that the refusal message in the table names.
constexpr size_t LARGEST_COM = 0x10000 - 0x100 - 2;  // the segment less the PSP and the stack's word

struct pair_case {
    const char* what;
    // Makes T.COM and T.elf in the folder (or leaves one out).
    std::function<void(const std::string& com, const std::string& elf)> make;
    // Looked for as a part of what was said, so it may leave out the end of the message.
    const char* message;  // "" when the pair loads
};

}  // namespace

TEST(ComBuild, EachWayThePairCanBeWrongIsSaidWithTheFile)
{
    const bytes com = file_bytes(TIMERDEM_COM), elf = file_bytes(timerdemo_elf_path());
    ASSERT_GT(com.size(), 0u);
    ASSERT_GT(elf.size(), sizeof(Elf32_Ehdr));
    Elf32_Ehdr header;
    memcpy(&header, elf.data(), sizeof header);
    const size_t section_headers_end = header.e_shoff + size_t(header.e_shnum) * header.e_shentsize;
    ASSERT_LE(section_headers_end, elf.size());
    // The returned closure copies the bytes, because arguments such as stripped(elf) are
    // temporaries, gone before make is called.
    auto pair = [&](const bytes& com_bytes, const bytes& elf_bytes) {
        return [=](const std::string& com_path, const std::string& elf_path) {
            write_bytes(com_path, com_bytes);
            write_bytes(elf_path, elf_bytes);
        };
    };
    // Reading /dev/zero never reaches an end, so a loader that read the whole file before judging
    // its size would not finish.
    auto linked_to = [&](const char* device, bool the_com) {
        return [=](const std::string& com_path, const std::string& elf_path) {
            if (the_com) {
                ASSERT_EQ(symlink(device, com_path.c_str()), 0);
                write_bytes(elf_path, elf);
            } else {
                write_bytes(com_path, com);
                ASSERT_EQ(symlink(device, elf_path.c_str()), 0);
            }
        };
    };
    const pair_case cases[] = {
        {"the build's own", pair(com, elf), ""},
        {"a .COM as large as its segment holds", pair(bytes(LARGEST_COM, 0x90), elf), ""},
        {"a .COM a byte larger", pair(bytes(LARGEST_COM + 1, 0x90), elf),
         "T.COM is too large: a .COM holds at most 65278 bytes"},
        {"a .COM that is /dev/zero", linked_to("/dev/zero", true), "T.COM is too large: a .COM holds at most"},
        {"no .COM", [&](const std::string&, const std::string& elf_path) { write_bytes(elf_path, elf); },
         "cannot read DIR/T.COM: No such file or directory"},
        {"no ELF file", [&](const std::string& com_path, const std::string&) { write_bytes(com_path, com); },
         "cannot read DIR/T.elf: No such file or directory"},
        {"an ELF file that is /dev/zero", linked_to("/dev/zero", false), "T.elf is too large: not the ELF file"},
        {"an empty ELF file", pair(com, {}), "T.elf is not an ELF file"},
        {"noise", pair(com, noise(4096)), "T.elf is not an ELF file"},
        {"a 64-bit ELF file", pair(com, with_byte(elf, EI_CLASS, ELFCLASS64)), "T.elf is not a 32-bit ELF file"},
        {"cut inside the header", pair(com, cut(elf, 30)), "T.elf is cut short (30 bytes)"},
        {"cut before the section headers", pair(com, cut(elf, 600)), "T.elf is cut short (600 bytes)"},
        {"cut a byte short of its last section header", pair(com, cut(elf, section_headers_end - 1)),
         "T.elf is cut short"},
        {"section headers of no size", pair(com, with_byte(with_byte(elf, offsetof(Elf32_Ehdr, e_shentsize), 0),
                                                            offsetof(Elf32_Ehdr, e_shentsize) + 1, 0)),
         "T.elf has section headers of 0 bytes"},
        {"stripped", pair(com, stripped(elf)), "T.elf has no symbols (stripped?)"},
        {"without a variable of the panel", pair(com, renamed(elf, "tick_count")),
         "T.elf has no symbol tick_count, a variable of the program that the panel and the timeline read"},
    };
    for (const pair_case& c : cases) {
        // The six X's are overwritten by mkdtemp with the folder's real name, so the template is
        // made anew in each pass.
        char folder[] = "/tmp/com-build-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        std::string com_path = std::string(folder) + "/T.COM", elf_path = std::string(folder) + "/T.elf";
        c.make(com_path, elf_path);
        std::string said;
        try {
            com_build build = load_com_build(com_path, {"tick_count", "chain_accumulator"});
            EXPECT_FALSE(build.image_symbols.empty()) << c.what;
        } catch (const std::runtime_error& refused) {
            said = refused.what();
        }
        std::string expected = c.message;
        // The words "cannot read " take 12 characters, so position 12 is where the three letters
        // of DIR start.
        if (expected.rfind("cannot read DIR", 0) == 0) expected.replace(12, 3, folder);
        // An empty text is found in any string, so a pair that should load is checked for equality
        // instead.
        if (expected.empty())
            EXPECT_EQ(said, "") << c.what;
        else
            EXPECT_NE(said.find(expected), std::string::npos) << c.what << ": " << said;
        // Where a case left a file out, its unlink simply fails; where it made a link, the link
        // goes and not the device. The folder must be empty for rmdir, so that comes last.
        unlink(com_path.c_str());
        unlink(elf_path.c_str());
        rmdir(folder);
    }
}
