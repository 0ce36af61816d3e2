/*
 * Sets up the simulated BIOS: fills the vector table, writes the equipment and memory words, then
 * has the timer, keyboard and video parts install their own state.
 */
#include "bios.h"

#include "bios_data_area.h"
#include "machine.h"
#include "pc_hardware.h"

namespace sim {

namespace {

// An IRET: where every vector that nothing else claims points.
void dummy_interrupt() {}

// An entry is four bytes from linear address 0, offset word first: vector 09h has its offset at
// 24h and its segment at 26h.
void set_vector(uint8_t number, handler_address address)
{
    write_word(number * 4u, offset_of(address));
    write_word(number * 4u + 2, segment_of(address));
}

}  // namespace

void bios_install(const machine_config& config)
{
    register_code(BIOS_DUMMY_HANDLER, dummy_interrupt, code_owner::bios);
    // Must come before the timer and keyboard vectors are set, since it overwrites all 256. The
    // counter is an int because a uint8_t would wrap at 255 and never end the loop.
    for (int number = 0; number < 256; ++number) set_vector(uint8_t(number), BIOS_DUMMY_HANDLER);
    set_vector(TIMER_VECTOR, BIOS_TIMER_HANDLER);
    set_vector(KEYBOARD_VECTOR, BIOS_KEYBOARD_HANDLER);

    set_bda_word(BDA_EQUIPMENT, 0x0021);  // 80x25 colour display, a floppy drive
    set_bda_word(BDA_MEMORY_KIB, 640);
    bios_timer_install(config.initial_bios_ticks);
    bios_keyboard_install();
    bios_video_install(config.initial_video_mode, config.initial_attribute, config.initial_cursor_row,
                       config.initial_cursor_column);
}

}  // namespace sim
