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

}  // namespace

void show_intro_screen(text title_line, const text* description_lines, uint8_t description_count)
{
    console_clear();
    console_write_line(box_edge);
    console_write_line(box_blank);
    console_write_line(title_line);
    console_write_line(author_line);
    console_write_line(box_blank);
    console_write_line(box_edge);
    console_write_line();
    console_write_line(greeting);
    console_write_line();
    console_write_line(welcome);
    for (uint8_t i = 0; i < description_count; ++i) console_write_line(description_lines[i]);
    console_write_line();
    console_write_line(have_fun);
    console_write_line();
    console_write_line(prompt);
    console_write_line();
    console_read_key();
    console_clear();
}
