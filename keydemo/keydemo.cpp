// The keyboard demonstration's main program: the intro screen, then mode-13h colour fills with
// the filter on the keyboard interrupt until the BIOS keyboard buffer holds a key.
#include "keydemo.h"
#include "console.h"
#include "intro_screen.h"
#include "intro_texts.h"
#include "random.h"
#include "runtime.h"

namespace {

constexpr uint8_t MODE_13H = 0x13;       // 320x200, 256 colours
constexpr uint8_t TEXT_MODE_03H = 0x03;  // 80x25 colour text
constexpr uint16_t FRAME_BUFFER_SEGMENT = 0xA000;
constexpr uint16_t FRAME_BUFFER_SIZE = 64000;  // 200 rows of 320 bytes, one byte a pixel
constexpr uint16_t FILL_COLOURS = 200;         // colours 0 to 199; 200 to 255 never appear

}  // namespace

// When DOS's Ctrl+C ends the program between the filter's installation and its removal, the run
// time's end bypasses the program's own putting back. This does it instead, as the normal end
// does: text mode first, then the vector. Only what was changed is put back: the vector once it
// has been saved (a Ctrl+C noticed in the call that reads it ends the program with nothing changed
// yet), the mode once the graphics mode is in place, so that DOS's "^C" on a text screen stays.
void put_back_after_early_end()
{
    if (get_video_mode() == MODE_13H) set_video_mode(TEXT_MODE_03H);
    if (previous_keyboard_handler != 0) remove_keyboard_filter();
}

void keydemo_main()
{
    console_start();
    show_intro_screen(keydemo_title_line, keydemo_description_lines);

    set_early_end_routine(put_back_after_early_end);
    install_keyboard_filter();
    set_video_mode(MODE_13H);

    // At least one fill; the key test comes after each complete one. console_key_waiting takes
    // nothing out of the buffer and runs no break check, so only a waiting key ends the loop.
    do {
        uint8_t colour = uint8_t(random_below(FILL_COLOURS));
        far_fill(FRAME_BUFFER_SEGMENT, 0, colour, FRAME_BUFFER_SIZE);
    } while (!console_key_waiting());

    // What was set up last is put back first.
    set_video_mode(TEXT_MODE_03H);
    remove_keyboard_filter();
    end_program(0);
}
