#include "intro_screen.h"

#include "console.h"

namespace {

constexpr text box_edge = "      ****************************************************************";
constexpr text box_blank = "      *                                                              *";
constexpr text author_line = "      *                        by : Osmundrake                       *";
constexpr text greeting = "      Hiya! ";
constexpr text welcome = "      Welcome to the Quorvane Programming Tips #6";
constexpr text have_fun = "      Have fun....";
constexpr text prompt = "      Hit any key to get started....";

// The lines of every intro screen, each once, and their order on the screen. The program's title
// line goes in before the line at TITLE_BEFORE, its description lines before DESCRIPTION_BEFORE.
enum line : uint8_t { EDGE, BOX, AUTHOR, BLANK, GREETING, WELCOME, HAVE_FUN, PROMPT };
constexpr text lines[] = {box_edge, box_blank, author_line, text(), greeting, welcome, have_fun, prompt};
constexpr line layout[] = {EDGE,  BOX,     AUTHOR, BOX,   EDGE,     BLANK, GREETING,
                           BLANK, WELCOME, BLANK,  HAVE_FUN, BLANK, PROMPT, BLANK};
constexpr uint8_t TITLE_BEFORE = 2;
constexpr uint8_t DESCRIPTION_BEFORE = 9;

}  // namespace

void show_intro_screen(text title_line, const text* description_lines, uint8_t description_count)
{
    console_clear();
    for (uint8_t i = 0; i < sizeof layout / sizeof layout[0]; ++i) {
        if (i == TITLE_BEFORE) console_write_line(title_line);
        if (i == DESCRIPTION_BEFORE)
            for (uint8_t j = 0; j < description_count; ++j) console_write_line(description_lines[j]);
        console_write_line(lines[layout[i]]);
    }
    console_read_key();
    console_clear();
}
