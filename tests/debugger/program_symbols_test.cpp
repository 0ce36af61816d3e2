// The real program's symbols: names as the source has them, and the symbol at an address.
#include "program_symbols.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramSymbols, NamesAreShownAsTheSourceWritesThem)
{
    EXPECT_EQ(source_name("_ZN12_GLOBAL__N_110cursor_rowE"), "cursor_row");
    EXPECT_EQ(source_name("_Z18console_write_line4text.isra.0"), "console_write_line");
    EXPECT_EQ(source_name("_ZN12_GLOBAL__N_17end_runEh"), "end_run");
    EXPECT_EQ(source_name("tick_count"), "tick_count");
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
