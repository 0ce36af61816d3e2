// The timer demonstration's main program: the intro screen, then the timer at 100 Hz with the
// program's own handler on interrupt 08h while the text colour cycles until a key is waiting.
#include "timerdemo.h"
#include "console.h"
#include "intro_screen.h"
#include "intro_texts.h"
#include "pc_hardware.h"
#include "runtime.h"

namespace {

constexpr uint16_t DEMONSTRATION_RATE = 100;  // Hz: count 11931
constexpr uint8_t BRIGHT_WHITE = 15;
constexpr uint8_t LAST_LOOP_COLOUR = 16;  // 0 to 16: 16 is blinking black

// The early end once the rate is back: only the vector is left to put back. A Ctrl+C noticed in
// the call that reads vector 08h ends the program before it is saved or changed, so the vector is
// written only once there is something saved to write.
void put_timer_vector_back_after_early_end()
{
    if (previous_timer_handler != 0) set_interrupt_vector(TIMER_VECTOR, previous_timer_handler);
}

}  // namespace

uint8_t colour_index;

// When DOS's Ctrl+C ends the program during one of its calls, the run time's end bypasses the
// program's own putting back; this does it instead, in the same order: rate first, then vector.
void put_timer_back_after_early_end()
{
    restore_timer_rate();
    put_timer_vector_back_after_early_end();
}

void timerdemo_main()
{
    console_start();
    tick_count = 0;
    colour_index = 0;
    console_set_text_colour(BRIGHT_WHITE);
    show_intro_screen(timerdemo_title_line, timerdemo_description_lines);

    // From the rate change on, the timer and vector 08h must be put back on every way out.
    set_early_end_routine(put_timer_back_after_early_end);
    set_timer_rate(DEMONSTRATION_RATE);
    previous_timer_handler = get_interrupt_vector(TIMER_VECTOR);
    set_interrupt_vector(TIMER_VECTOR, timer_tick_handler);

    // The key is only tested, never read: it stays in the buffer for whatever reads the keyboard
    // next. Neither call here runs the console's break check, so a Ctrl+Break ends the loop like a
    // key and is reported when the program ends.
    do {
        console_set_text_colour(colour_index);
        colour_index = colour_index >= LAST_LOOP_COLOUR ? 0 : uint8_t(colour_index + 1);
    } while (!console_key_waiting());

    console_set_text_colour(BRIGHT_WHITE);
    restore_timer_rate();
    set_early_end_routine(put_timer_vector_back_after_early_end);
    set_interrupt_vector(TIMER_VECTOR, previous_timer_handler);
    end_program(0);
}
