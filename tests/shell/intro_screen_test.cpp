/*
 * Compares the intro screens of the two demonstrations with copies built here from their parts,
 * first as bare strings and then as a full screen of characters and attributes. The frame
 * functions do what each demonstration does up to its prompt and serve as the program body for the
 * screen and key tests. They come back only once a key has answered the prompt, so checks placed
 * after them see the state the demonstration itself would start from. Without a key the run hangs
 * at the prompt, which leaves the intro on the screen to be examined.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "intro_screen.h"
#include "intro_texts.h"
#include "machine.h"
#include "program_test.h"

using namespace sim;

namespace {

std::string spaces(int count) { return std::string(count, ' '); }

// The lines as the layout makes them up, built here from their parts, not copied from the program.
std::vector<std::string> expected_intro(const std::string& title, const std::vector<std::string>& description)
{
    // The box is 64 columns wide after a margin of 6, so each of its rows is 70 characters long;
    // the blank row is 6 + 1 + 62 + 1.
    std::string edge = spaces(6) + std::string(64, '*');
    std::string blank = spaces(6) + "*" + spaces(62) + "*";
    // Ten lines come before the description, with the title at index 2; the text test relies on
    // both positions.
    std::vector<std::string> lines = {
        edge,  blank,
        title, spaces(6) + "*" + spaces(24) + "by : Osmundrake" + spaces(23) + "*",
        blank, edge,
        "",    spaces(6) + "Hiya! ",
        "",    spaces(6) + "Welcome to the Quorvane Programming Tips #6"};
    lines.insert(lines.end(), description.begin(), description.end());
    // These five lines close every intro. The last, empty one leaves a free row between the prompt
    // and the cursor.
    for (const char* line : {"", "      Have fun....", "", "      Hit any key to get started....", ""})
        lines.push_back(line);
    return lines;
}

// The parts of the title must add up to the box: 22 + 24 + 16 = 62 between the stars. The 17
// spaces after the last description line belong to the text and bring it to 70 characters.
const std::vector<std::string> timerdemo_intro =
    expected_intro(spaces(6) + "*" + spaces(22) + "Using the PIT clock chip" + spaces(16) + "*",
                   {spaces(6) + "This sample program will display the text \"Quorvane Rulz\" once",
                    spaces(6) + "every second using the PIT clock chip and a new timer interrupt.",
                    spaces(6) + "At the same time the main program cycles through the colors - ",
                    spaces(6) + "making the program fake a multitasking process.",
                    spaces(6) + "Experiment with the speed of the interrupt and change it to do",
                    spaces(6) + "other things both in textmode and graphic mode." + spaces(17)});

// Spaces at the end of a quoted line count as well: the first description line is 6 + 58 = 64
// characters only with the one after "some".
const std::vector<std::string> keydemo_intro =
    expected_intro(spaces(6) + "*" + spaces(17) + "Programming a Keyboard handler" + spaces(15) + "*",
                   {spaces(6) + "This sample program will keep clearing the screen in some ",
                    spaces(6) + "random color in the graphic mode $13.",
                    spaces(6) + "A new keyboardhandler is installed which ignores the keys",
                    spaces(6) + "'pause' and 'break' To end the program press any other key.",
                    spaces(6) + "Experiment with the handler and make it ignore other keys - or",
                    spaces(6) + "link procedures to the different keys by calling the procedures ",
                    spaces(6) + "from the handler. Remember to acknowledge for any interrupts ",
                    spaces(6) + "which does NOT reach the old keyboardhandler."});

// Copies each line by its stored length, so trailing spaces are kept and no terminator is needed.
// The pointer carries no array size, so count must not exceed the number of description lines.
std::vector<std::string> lines_of(text title, const text* description, int count)
{
    std::vector<std::string> lines;
    auto add = [&](text line) { lines.emplace_back(line.characters, line.length); };
    add(title);
    for (int i = 0; i < count; ++i) add(description[i]);
    return lines;
}

TEST(IntroTexts, EveryLineHasItsLengthTrailingSpacesIncluded)
{
    struct row {
        std::vector<std::string> program_lines;
        std::vector<size_t> lengths;
    };
    // The first length in each row is the title's and the rest follow the description, in the
    // order in which lines_of puts them.
    const row rows[] = {
        {lines_of(timerdemo_title_line, timerdemo_description_lines, 6), {70, 68, 70, 68, 53, 68, 70}},
        {lines_of(keydemo_title_line, keydemo_description_lines, 8), {70, 64, 43, 63, 65, 68, 70, 67, 51}},
    };
    const std::vector<std::string>* intros[] = {&timerdemo_intro, &keydemo_intro};
    for (int program = 0; program < 2; ++program) {
        const row& r = rows[program];
        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // number of lengths.
        ASSERT_EQ(r.program_lines.size(), r.lengths.size());
        for (size_t i = 0; i < r.lengths.size(); ++i) {
            EXPECT_EQ(r.program_lines[i].size(), r.lengths[i]) << "program " << program << " line " << i;
            // Title on layout line 3, the description from line 11 on.
            EXPECT_EQ(r.program_lines[i], (*intros[program])[i == 0 ? 2 : 9 + i]) << "program " << program;
        }
    }
}

// The attribute is the one expected in every cell of the screen, blank cells included. The lines
// are pointed to, not copied, so they must outlive the case.
struct intro_case {
    const char* name;
    void (*program)();
    const std::vector<std::string>* lines;
    uint8_t attribute;
};

// The frame up to the prompt: timerdemo shows its intro in colour 15, keydemo in the attribute it
// took over at start.
void timerdemo_frame()
{
    console_start();
    // Has to follow console_start, which sets the attribute from the screen and would undo it. On
    // an initial 17h, colour 15 keeps the blue background and gives 1Fh.
    console_set_text_colour(15);
    show_intro_screen(timerdemo_title_line, timerdemo_description_lines);
}
void keydemo_frame()
{
    console_start();
    show_intro_screen(keydemo_title_line, keydemo_description_lines);
}

TEST(IntroScreen, LinesStartAtTheTopLeftOfAClearedScreenInTheAttributeInForce)
{
    const intro_case cases[] = {{"timerdemo", timerdemo_frame, &timerdemo_intro, 0x1F},
                                {"keydemo", keydemo_frame, &keydemo_intro, 0x17}};
    for (const intro_case& c : cases) {
        SCOPED_TRACE(c.name);
        machine_config config;
        config.initial_attribute = 0x17;  // grey on blue, cursor halfway down an old screen
        config.initial_cursor_row = 12;
        config.initial_cursor_column = 30;
        // No key comes: the run stops at the prompt with the intro screen on it.
        run_result result = run(c.program, config);
        ASSERT_EQ(result.how, outcome::hang) << result.describe();
        // Ten opening lines and five closing ones surround the description: 10 + 6 + 5 = 21 for
        // timerdemo, 10 + 8 + 5 = 23 for keydemo.
        ASSERT_EQ(c.lines->size(), c.name == std::string("timerdemo") ? 21u : 23u);
        for (int row = 0; row < 25; ++row) {
            std::string expected = row < int(c.lines->size()) ? (*c.lines)[row] : "";
            // row_text gives all 80 columns, so the expected line is padded to full width;
            // anything left of the old screen to the right of the text would show.
            EXPECT_EQ(result.row_text(row), expected + spaces(80 - int(expected.size()))) << "row " << row;
            // An assertion here leaves the test at the first wrong cell, where an expectation
            // could report up to 2000 of them.
            for (int column = 0; column < 80; ++column)
                ASSERT_EQ(result.attribute(row, column), c.attribute)
                    << "row " << row << " column " << column;
        }
        // Checks the sides of the box at fixed columns, 6 and 6 + 64 - 1 = 69, independently of
        // the strings built above.
        for (int row = 0; row < 6; ++row) {
            EXPECT_EQ(result.character(row, 6), '*') << "box row " << row;
            EXPECT_EQ(result.character(row, 69), '*') << "box row " << row;
        }
        // Each line ends with a line end, so the cursor stands on the row after the last: row 21
        // after the 21 lines of timerdemo.
        EXPECT_EQ(result.cursor_row(), c.lines->size());
        EXPECT_EQ(result.cursor_column(), 0);
    }
}

TEST(IntroScreen, KeyIsConsumedAndTheScreenClearedAfterIt)
{
    key_script keys;
    keys.press(seconds(1), "Space");
    run_result result = run_checks_in_program(
        +[] {
            keydemo_frame();
            // Space is a one-character key, so the prompt's single read must leave nothing behind.
            EXPECT_FALSE(console_key_waiting());
        },
        keys);
    EXPECT_EQ(result.exit_code, 0) << result.describe();
    for (int row = 0; row < 25; ++row) EXPECT_EQ(trimmed_row(result, row), "") << "row " << row;
    EXPECT_EQ(result.cursor_row(), 0);
    EXPECT_EQ(result.cursor_column(), 0);
}

TEST(IntroScreen, TwoCharacterKeyLeavesItsSecondCharacterForTheDemonstration)
{
    key_script keys;
    keys.press(seconds(1), "F10");
    run_checks_in_program(
        +[] {
            // The prompt takes only the zero that F10 gives first; 44h, its scan code, stays for
            // the next read.
            timerdemo_frame();
            EXPECT_TRUE(console_key_waiting());
            EXPECT_EQ(console_read_key(), 0x44);
            EXPECT_FALSE(console_key_waiting());
        },
        keys);
}

TEST(IntroScreen, ShiftCtrlAltAndLocksAloneDoNotAnswerThePrompt)
{
    key_script keys;
    for (const char* name : {"Shift", "Ctrl", "Alt", "CapsLock", "NumLock", "ScrollLock"})
        keys.press(seconds(1), name);
    keys.press(seconds(3), "Enter");
    run_checks_in_program(
        +[] {
            keydemo_frame();
            // The frame may return only on Enter at three seconds; an earlier time would mean that
            // a shift or lock key had answered the prompt.
            EXPECT_GE(now(), seconds(3));
        },
        keys);
}

TEST(IntroScreen, CtrlBreakAtThePromptEndsWithCaretCAndPutsEveryVectorBack)
{
    key_script keys;
    keys.press(seconds(1), "Ctrl+Break");
    // Needs no checks inside the program, since the break ends it during the wait and the frame
    // never returns.
    run_result result = run(timerdemo_frame, keys);
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_EQ(result.exit_code, 255);
    // Row 21 is where the cursor waits below the 21 lines of the intro; the line end after ^C then
    // takes it to row 22.
    EXPECT_EQ(trimmed_row(result, 21), "^C");
    EXPECT_EQ(result.attribute(21, 0), 0x0F);
    EXPECT_EQ(result.cursor_row(), 22);
    EXPECT_EQ(result.cursor_column(), 0);
    EXPECT_EQ(result.final_vectors, result.initial_vectors);
    EXPECT_EQ(result.standard_output, "") << "no run-time error report";
}

}  // namespace
