// The view's tables and rules that fit a table: the VGA's default colours, the key scripts of
// headless runs and recordings, the clock's pacing and steps.
#include <gtest/gtest.h>

#include "clock_control.h"
#include "key_script.h"
#include "vga_palette.h"

namespace {

// Feeds fixed inputs to the palette lookup, the key-script parser and the pacing clock, and
// compares the results with literal values. The tests share no state, so their order does not
// matter. Script times are checked from text to clocks and, for recordings, from clocks to text
// and back. The clock takes the host's time as an argument, so long pauses are tested without
// sleeping.
TEST(VgaPalette, DefaultTableHasTextColoursGreysNineHueWheelsAndBlackAtTheEnd)
{
    struct entry {
        int index;
        rgb_colour dac;
    };
    // The nine wheels have 24 entries each, from 32 to 247 (32 + 9 * 24 = 248). The samples at 32,
    // 56, 80, 104 and so on are the wheels' first entries: the same blue, paler from wheel to
    // wheel and darker after each third one.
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
        // 63 has its low six bits set, so the OR stays within 63 exactly when no component has a
        // higher bit.
        EXPECT_LE(dac.red | dac.green | dac.blue, 63) << "6-bit components, entry " << index;
    }
    EXPECT_EQ(vga_colour(40).red, 255);
    EXPECT_EQ(vga_colour(7).red, 170);  // 42 of 63
}

TEST(KeyScript, ItemsAtAbsoluteAndRelativeTimes)
{
    sim::key_script keys;
    std::string error;
    ASSERT_TRUE(parse_key_script("0.5:Enter +250ms:a # a comment: 1:B\n2:0xE1, +1:Shift", keys, error))
        << error;
    // A named key gives two bytes at one time, the press and then the release with bit 7 set: 1Ch,
    // then 9Ch. A raw byte goes out alone. +250ms counts from 0.5 s and +1 from 2 s; the 1:B lies
    // inside the comment and yields nothing.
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
    // The last two scripts go back in time: 0.2 after 0.5, and 1.5 after 1 + 1 = 2.
    for (const char* script : {"1:Nope", "x:A", "Enter", "1s:0x100", "-1:A", "1h:A", "0.5:Enter 0.2:A",
                               "1:A +1:B 1.5:C"}) {
        sim::key_script keys;
        std::string error;
        EXPECT_FALSE(parse_key_script(script, keys, error)) << script;
        EXPECT_FALSE(error.empty()) << script;
    }
}

TEST(KeyScript, DurationsUpToAMillionMillionSecondsAndNoneThatOverflows)
{
    struct duration_case {
        const char* text;
        bool read;
        sim::clocks clocks;
    };
    // The limit of 10^12 seconds is itself accepted; one microsecond more is refused, and so is a
    // seventh decimal. 10^6 is 2^6 * 15625, so 2^58 seconds in microseconds is a multiple of 2^64
    // and wraps to exactly 0, which a late range check would let through.
    const duration_case cases[] = {
        {"0", true, 0},
        {"1.5", true, sim::milliseconds(1500)},
        {"250ms", true, sim::milliseconds(250)},
        {"2s", true, sim::seconds(2)},
        {"0.000001", true, 1},
        {"1000000", true, sim::seconds(1000000)},
        {"1000000ms", true, sim::seconds(1000)},
        {"1000001", true, sim::seconds(1000001)},  // a recording past a million seconds replays
        {"1000000000000", true, sim::seconds(1000000000000ull)},
        {"1000000000000.000001", false, 0},
        // 2^58 and 2^64 seconds: the microseconds of either wrap round a 64-bit number if the
        // range is checked only after they are counted.
        {"288230376151711744", false, 0},
        {"18446744073709551616", false, 0},
        {"99999999999999999999999999999999", false, 0},
        {"0.0000001", false, 0},
        {"", false, 0},
        {".", false, 0},
        {"1.5h", false, 0},
    };
    for (const duration_case& c : cases) {
        // No case expects 12345, so a success that stores no result fails the comparison below.
        sim::clocks read = 12345;
        EXPECT_EQ(parse_duration(c.text, read), c.read) << c.text;
        if (c.read) EXPECT_EQ(read, c.clocks) << c.text;
    }
}

TEST(KeyScript, MistakesQuoteTheScriptWithItsControlBytesWrittenOut)
{
    struct mistake {
        const char* script;
        const char* message;
    };
    const mistake mistakes[] = {
        {"288230376151711744:A", "\"288230376151711744\" is not a time in seconds"},
        {"+99999999999999999999:A", "\"+99999999999999999999\" is not a time in seconds"},
        {"1:\x1B[31mA", "\"\\x1B[31mA\" is not a key name"},
        {"\x1B]0;title\x07", "\"\\x1B]0;title\\x07\" is not TIME:KEY"},
        {"1:0x1\x9B", "\"0x1\\x9B\" is not a byte"},
    };
    for (const mistake& m : mistakes) {
        sim::key_script keys;
        std::string error;
        EXPECT_FALSE(parse_key_script(m.script, keys, error)) << m.script;
        EXPECT_NE(error.find(m.message), std::string::npos) << error;
        // A byte such as 9Bh fails whether char is signed or not: it is negative in the one case
        // and above 7Eh in the other.
        for (char c : error) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "a raw byte in: " << error;
    }
}

TEST(KeyScript, RecordedTimesReadBackToTheClockTheyStandFor)
{
    // A recorded key is sent at the time its text gives: just after the instant it was typed.
    for (sim::clocks typed : {sim::clocks(0), sim::clocks(1), sim::clocks(1193), sim::milliseconds(500),
                              sim::seconds(3) + 7, sim::seconds(86400) + 12345, sim::seconds(2000000) + 3,
                              sim::seconds(999999999999)}) {
        sim::clocks exact = 0;
        std::string text = script_time_after(typed, exact);
        sim::clocks read = 0;
        ASSERT_TRUE(parse_duration(text, read)) << text;
        EXPECT_EQ(read, exact) << text;
        EXPECT_GT(exact, typed) << text;
        EXPECT_LE(exact - typed, 3u) << text;  // a microsecond is 1.19 clocks
    }
    sim::key_script keys;
    std::string error;
    sim::clocks exact = 0;
    std::string text = script_time_after(sim::seconds(2), exact);
    ASSERT_TRUE(parse_key_script(text + ":0x1C " + text + ":0x9C", keys, error)) << error;
    EXPECT_EQ(keys.bytes[1].time, exact);
}

TEST(ClockControl, PacingAtEachSpeedAndNothingCaughtUpAfterAHold)
{
    clock_control clock;
    // Virtual second 1 is due at host time 110, which leaves 10 s at host time 100 and 1 s at 109.
    clock.start(100.0, 0.0, find_clock_speed("1/10"), false);
    EXPECT_DOUBLE_EQ(clock.wait_before(1.0, 100.0), 10.0) << "a virtual second takes ten at 1/10";
    EXPECT_DOUBLE_EQ(clock.wait_before(1.0, 109.0), 1.0);
    // The remaining 0.1 virtual second takes 10 s at 1/100, counted from host time 109.
    clock.set_speed(find_clock_speed("1/100"), 109.0, 0.9);
    EXPECT_DOUBLE_EQ(clock.wait_before(1.0, 109.0), 10.0) << "from the instant the speed changed";
    clock.set_speed(find_clock_speed("max"), 109.0, 0.9);
    EXPECT_EQ(clock.wait_before(50.0, 109.0), 0.0);
    EXPECT_EQ(find_clock_speed("10x"), -1);

    clock.start(0.0, 0.0, REAL_TIME_SPEED, true);
    EXPECT_TRUE(clock.paused());
    clock.resume(30.0, 0.0);  // paused for 30 s: they are not run through afterwards
    EXPECT_DOUBLE_EQ(clock.wait_before(0.5, 30.0), 0.5);
    // Pairs host time 60 with virtual 0.5, so virtual 0.75 is due at 60.25.
    clock.rebase(60.0, 0.5);  // stopped for 30 s more
    EXPECT_DOUBLE_EQ(clock.wait_before(0.75, 60.0), 0.25);
    // Far behind (a slow host): from now on, not a rush to catch up.
    EXPECT_LT(clock.wait_before(0.75, 70.0), -clock_control::FALLING_BEHIND_SECONDS);
    // The call before was 9.75 s late and moved the base to host time 70 and virtual 0.75, which
    // leaves 0.25. On the old base the answer would be 60.5 - 70 = -9.5.
    EXPECT_DOUBLE_EQ(clock.wait_before(1.0, 70.0), 0.25);
}

TEST(ClockControl, AStepRunsAtOnceToTheNextTraceLineAndPausesThere)
{
    clock_control clock;
    clock.start(0.0, 0.0, find_clock_speed("1/100"), true);
    EXPECT_FALSE(clock.trace_line_came()) << "a line while paused, no step: nothing";
    clock.step(5.0, 0.0);
    EXPECT_FALSE(clock.paused());
    // At 1/100 this wait would be 1 s; a step ignores the speed.
    EXPECT_EQ(clock.wait_before(0.01, 5.0), 0.0) << "no pacing on the way";
    // True means that this line ended a step; the clock has then paused itself, so a further line
    // returns false.
    EXPECT_TRUE(clock.trace_line_came());
    EXPECT_TRUE(clock.paused());
    EXPECT_FALSE(clock.trace_line_came()) << "one line a step";
    EXPECT_EQ(clock.state_text(), "paused");
}

}  // namespace
