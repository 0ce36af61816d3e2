// The runner's tables and decoders: the VGA's default colours, the terminal's keys as scan codes,
// the key scripts of headless runs.
#include <gtest/gtest.h>

#include "key_script.h"
#include "terminal_input.h"
#include "vga_palette.h"

namespace {

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char byte[4];
    for (uint8_t b : bytes) {
        snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", b);
        text += byte;
    }
    return text;
}

TEST(VgaPalette, DefaultTableHasTextColoursGreysNineHueWheelsAndBlackAtTheEnd)
{
    struct entry {
        int index;
        rgb_colour dac;
    };
    const entry entries[] = {
        {0, {0, 0, 0}},     {1, {0, 0, 42}},     {6, {42, 21, 0}},    {7, {42, 42, 42}},   {8, {21, 21, 21}},
        {14, {63, 63, 21}}, {15, {63, 63, 63}},  {16, {0, 0, 0}},     {23, {24, 24, 24}},  {31, {63, 63, 63}},
        {32, {0, 0, 63}},   {33, {16, 0, 63}},   {36, {63, 0, 63}},   {40, {63, 0, 0}},    {44, {63, 63, 0}},
        {48, {0, 63, 0}},   {52, {0, 63, 63}},   {55, {0, 16, 63}},   {56, {31, 31, 63}},  {80, {45, 45, 63}},
        {104, {0, 0, 28}},  {112, {28, 0, 0}},   {128, {14, 14, 28}}, {152, {20, 20, 28}}, {176, {0, 0, 16}},
        {200, {8, 8, 16}},  {224, {11, 11, 16}}, {247, {11, 12, 16}}, {248, {0, 0, 0}},    {255, {0, 0, 0}},
    };
    for (const entry& e : entries) {
        rgb_colour dac = vga_dac_entry(uint8_t(e.index));
        EXPECT_EQ(dac.red, e.dac.red) << "entry " << e.index;
        EXPECT_EQ(dac.green, e.dac.green) << "entry " << e.index;
        EXPECT_EQ(dac.blue, e.dac.blue) << "entry " << e.index;
    }
    for (int index = 0; index < 256; ++index) {
        rgb_colour dac = vga_dac_entry(uint8_t(index));
        EXPECT_LE(dac.red | dac.green | dac.blue, 63) << "6-bit components, entry " << index;
    }
    EXPECT_EQ(vga_colour(40).red, 255);
    EXPECT_EQ(vga_colour(7).red, 170);  // 42 of 63
}

TEST(VgaPalette, NearestTerminalColours)
{
    EXPECT_EQ(nearest_xterm_256(vga_colour(40)), 196);   // pure red
    EXPECT_EQ(nearest_xterm_256(vga_colour(0)), 16);     // black
    EXPECT_EQ(nearest_xterm_256(vga_colour(15)), 231);   // white
    EXPECT_EQ(nearest_xterm_256({128, 128, 128}), 244);  // on the grey ramp
    for (int text = 0; text < 16; ++text)
        EXPECT_EQ(nearest_text_colour(vga_colour(uint8_t(text))), text) << "text colour " << text;
}

TEST(TerminalInput, KeysBecomeTheScanCodesOfTheirStrokes)
{
    struct row {
        const char* typed;
        const char* bytes;
    };
    const row rows[] = {
        {"a", "1E 9E"},
        {"A", "2A 1E 9E AA"},
        {"!", "2A 02 82 AA"},
        {" ", "39 B9"},
        {"\r", "1C 9C"},
        {"\x7f", "0E 8E"},
        {"\x03", "1D 2E AE 9D"},             // Ctrl+C: an ordinary key for the PC
        {"\x1b[A", "E0 48 E0 C8"},           // Up
        {"\x1bOA", "E0 48 E0 C8"},           // Up, application mode
        {"\x1b[1;5A", "1D E0 48 E0 C8 9D"},  // Ctrl+Up
        {"\x1bOP", "3B BB"},                 // F1
        {"\x1b[15~", "3F BF"},               // F5
        {"\x1b[24~", "58 D8"},               // F12
        {"\x1b[3~", "E0 53 E0 D3"},          // Delete
        {"\x1b[[A", "3B BB"},                // F1 of the Linux console
        {"\x1bx", "38 2D AD B8"},            // Alt+x
        {"\x1d"
         "p",
         "E1 1D 45 E1 9D C5"},  // stand-in: Pause
        {"\x1d"
         "b",
         "1D E0 46 E0 C6 9D"},  // stand-in: Ctrl+Break
        {"\x1d"
         "s",
         "1D 46 C6 9D"},  // stand-in: Ctrl+ScrollLock
        {"\x1d"
         "h",
         "2A AA"},  // stand-in: Shift alone
        {"\x1d"
         "c",
         "1D 9D"},
        {"\x1d"
         "a",
         "38 B8"},
        {"\x1d\x1d", "1D 1B 9B 9D"},  // the prefix twice: Ctrl+] itself
        {"ab", "1E 9E 30 B0"},
    };
    for (const row& r : rows) {
        input_decoder decoder;
        decoded_input keys = decode_terminal_input(decoder, r.typed, false);
        EXPECT_EQ(hex(keys.scan_bytes), r.bytes) << "typed \"" << r.typed << "\"";
        EXPECT_FALSE(keys.quit);
        EXPECT_TRUE(decoder.pending.empty());
    }
}

TEST(TerminalInput, SequencesSplitAcrossReadsAndTheLoneEscWaitForTheRest)
{
    input_decoder decoder;
    EXPECT_EQ(hex(decode_terminal_input(decoder, "\x1b[", false).scan_bytes), "");
    EXPECT_EQ(hex(decode_terminal_input(decoder, "B", false).scan_bytes), "E0 50 E0 D0")
        << "Down, in two reads";

    EXPECT_EQ(hex(decode_terminal_input(decoder, "\x1b", false).scan_bytes), "") << "may be a sequence";
    EXPECT_EQ(hex(decode_terminal_input(decoder, "", true).scan_bytes), "01 81") << "nothing more: Esc";

    EXPECT_EQ(hex(decode_terminal_input(decoder, "\x1d", false).scan_bytes), "");
    EXPECT_TRUE(decoder.after_prefix);
    decoded_input quit = decode_terminal_input(decoder, "q", false);
    EXPECT_TRUE(quit.quit);
    EXPECT_TRUE(quit.scan_bytes.empty());
}

TEST(KeyScript, ItemsAtAbsoluteAndRelativeTimes)
{
    sim::key_script keys;
    std::string error;
    ASSERT_TRUE(parse_key_script("0.5:Enter +250ms:a # a comment: 1:B\n2:0xE1, +1:Shift", keys, error))
        << error;
    std::vector<sim::scheduled_byte> expected = {
        {sim::milliseconds(500), 0x1C}, {sim::milliseconds(500), 0x9C}, {sim::milliseconds(750), 0x1E},
        {sim::milliseconds(750), 0x9E}, {sim::seconds(2), 0xE1},        {sim::seconds(3), 0x2A},
        {sim::seconds(3), 0xAA},
    };
    ASSERT_EQ(keys.bytes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(keys.bytes[i].time, expected[i].time) << "byte " << i;
        EXPECT_EQ(keys.bytes[i].byte, expected[i].byte) << "byte " << i;
    }
}

TEST(KeyScript, MistakesAreNamed)
{
    for (const char* script : {"1:Nope", "x:A", "Enter", "1s:0x100", "-1:A", "1h:A"}) {
        sim::key_script keys;
        std::string error;
        EXPECT_FALSE(parse_key_script(script, keys, error)) << script;
        EXPECT_FALSE(error.empty()) << script;
    }
}

}  // namespace
