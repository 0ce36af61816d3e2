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

// The lines every intro screen has, top to bottom. The program's title line goes in before the
// line at TITLE_BEFORE, its description lines before the line at DESCRIPTION_BEFORE.
constexpr text layout[] = {box_edge, box_blank, author_line, box_blank, box_edge, text(), greeting,
                           text(),   welcome,   text(),      have_fun,  text(),   prompt,   text()};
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
        console_write_line(layout[i]);
    }
    console_read_key();
    console_clear();
}
