// The real program's symbols: names as the source has them, and the symbol at an address.
#include "program_symbols.h"

#include <cxxabi.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "plain_mangled_name.h"

namespace {

// What the C++ run time's demangler makes of a link name, or "" where it makes nothing.
std::string run_time_demangled(const std::string& link_name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(link_name.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : "";
    free(demangled);
    return name;
}

TEST(PlainMangledName, ReadsThePlainFormsAndNoOther)
{
    struct named {
        const char* link_name;
        const char* name;  // nullptr: not read
    };
    const named cases[] = {
        {"_Z13console_clearv", "console_clear"},
        {"_Z18console_write_line4text.isra.0", "console_write_line"},
        {"_ZL27timerdemo_description_lines", "timerdemo_description_lines"},
        {"_ZN12_GLOBAL__N_110cursor_rowE", "(anonymous namespace)::cursor_row"},
        {"_ZN2ns3quxEv", "ns::qux"},
        {"_ZNK3Foo3barEv", "Foo::bar"},
        {"_ZN12_GLOBAL__N_1L5countE", "(anonymous namespace)::count"},
        {"tick_count", nullptr},           // not mangled
        {"_Z", nullptr},                   // nothing after the prefix
        {"_Z99short", nullptr},            // a length past the end
        {"_Z03abc", nullptr},              // a length with a leading zero
        {"_ZN3foo3bar", nullptr},          // a nested name that never ends
        {"_ZN3fooC2Ev", nullptr},          // a constructor
        {"_Z3maxIiET_S0_S0_", "max"},      // a template's arguments follow the name: the name alone
        {"_ZnwmPv", nullptr},              // an operator
        {"_ZTV3Foo", nullptr},             // a special name (a vtable)
    };
    for (const named& row : cases) {
        SCOPED_TRACE(row.link_name);
        std::optional<std::string> read = plain_mangled_name(row.link_name);
        EXPECT_EQ(read.has_value(), row.name != nullptr);
        if (read && row.name) EXPECT_EQ(*read, row.name);
    }
}

// Every symbol of every program the DOS builds made: the plain reader reads each mangled one as
// the run time's demangler does, so that the page (which has only the plain reader) names the
// programs' code and data as the terminal does.
TEST(PlainMangledName, ReadsEverySymbolOfTheProgramsAsTheRunTimesDemangler)
{
    int compared = 0;
    for (std::string folder : {std::string(DOS_BUILD), std::string(DOS_BUILD) + "/clang"}) {
        DIR* directory = opendir(folder.c_str());
        if (!directory) continue;
        while (dirent* entry = readdir(directory)) {
            std::string file = entry->d_name;
            if (file.size() < 4 || file.substr(file.size() - 4) != ".elf") continue;
            FILE* opened = fopen((folder + "/" + file).c_str(), "rb");
            ASSERT_TRUE(opened) << file;
            std::vector<uint8_t> bytes;
            for (int c; (c = fgetc(opened)) != EOF;) bytes.push_back(uint8_t(c));
            fclose(opened);
            std::map<std::string, uint16_t> values;
            sim::read_elf_symbols(file, bytes, values);
            for (const auto& [link_name, offset] : values) {
                if (link_name.rfind("_Z", 0) != 0) continue;
                SCOPED_TRACE(folder + "/" + file + ": " + link_name);
                std::string demangled = run_time_demangled(link_name);
                std::optional<std::string> read = plain_mangled_name(link_name);
                ASSERT_TRUE(read.has_value()) << demangled;
                // The demangler's text is the name (after a template function's return type), and
                // then its template arguments, the parameters or nothing.
                size_t at = demangled.find(*read);
                ASSERT_NE(at, std::string::npos) << demangled;
                EXPECT_TRUE(at == 0 || demangled[at - 1] == ' ') << demangled;
                size_t after = at + read->size();
                EXPECT_TRUE(after == demangled.size() || demangled[after] == '(' || demangled[after] == '<')
                    << demangled;
                ++compared;
            }
        }
        closedir(directory);
    }
    EXPECT_GT(compared, 100) << "too few of the programs' symbols to compare";
}

TEST(ProgramSymbols, NamesAreShownAsTheSourceWritesThem)
{
    EXPECT_EQ(source_name("_ZN12_GLOBAL__N_110cursor_rowE"), "cursor_row");
    EXPECT_EQ(source_name("_Z18console_write_line4text.isra.0"), "console_write_line");
    EXPECT_EQ(source_name("_ZN12_GLOBAL__N_17end_runEh"), "end_run");
    EXPECT_EQ(source_name("tick_count"), "tick_count");
    // A template function by its name, not "void show_intro_screen<" cut from its return type
    // and the first parenthesis of its arguments.
    EXPECT_EQ(source_name("_Z17show_intro_screenILh6EEv4textRAT__KS0_"), "show_intro_screen");
}

TEST(ProgramSymbols, AnAddressIsNamedByTheSymbolThatHoldsIt)
{
    // A label of the assembly (no size) reaches the next symbol; a variable its size.
    program_symbols symbols({{"timer_tick_handler", 0x129, 0, true},
                             {"divide_error_handler", 0x134, 0, true},
                             {"_ZN12_GLOBAL__N_110cursor_rowE", 0x17DF, 1, false},
                             {"chain_accumulator", 0x1858, 4, false}});
    EXPECT_EQ(symbols.name_at(sim::PROGRAM_SEGMENT, 0x129), "timer_tick_handler");
    EXPECT_EQ(symbols.name_at(sim::PROGRAM_SEGMENT, 0x133), "timer_tick_handler+10");
    EXPECT_EQ(symbols.name_at(sim::PROGRAM_SEGMENT, 0x185B), "chain_accumulator+3");
    EXPECT_EQ(symbols.name_at(sim::PROGRAM_SEGMENT, 0x185C), "");
    EXPECT_EQ(symbols.name_at(sim::PROGRAM_SEGMENT, 0x100), "");
    EXPECT_EQ(symbols.name_at(sim::BIOS_SEGMENT, 0x129), "");
    ASSERT_TRUE(symbols.find("cursor_row"));
    EXPECT_EQ(symbols.find("_ZN12_GLOBAL__N_110cursor_rowE")->offset, 0x17DF);
    EXPECT_FALSE(symbols.find("no_such_thing"));
}

}  // namespace
