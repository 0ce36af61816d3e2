#include "programs.h"

#include "console.h"
#include "intro_screen.h"
#include "intro_texts.h"
#include "keydemo.h"
#include "runtime.h"

namespace {

// Stand-in until the timer demonstration lands: its intro screen, then an end.
void timer_intro_only()
{
    console_start();
    console_set_text_colour(15);
    show_intro_screen(timerdemo_title_line, timerdemo_description_lines);
    end_program(0);
}

}  // namespace

const hosted_program hosted_programs[] = {
    {"timerdemo", timer_intro_only, "the PIT at 100 Hz with a handler of its own on interrupt 08h"},
    {"keydemo", keydemo_main, "a keyboard filter on interrupt 09h; mode 13h colour fills"},
};
const int hosted_program_count = sizeof hosted_programs / sizeof hosted_programs[0];
