// The record that the screen helpers write to standard output, 4007 bytes:
//   4000  text memory from B800:0000, 80 x 25 cells of character and attribute
//      2  cursor position of page 0 from the BIOS data area (column low, row high)
//      1  video mode from the BIOS data area
//      4  BIOS tick count from the BIOS data area
// SCREEN.COM's record adds:
//      2  the key waiting in the BIOS keyboard buffer (INT 16h function 01h), 0 for none
// and it then empties the buffer, so that a key left there by one program does not answer the next
// one's prompt (at a DOS prompt the command line would take it).
// SNAP.COM's record adds:
//      4  BIOS tick count when the program ended (its INT 21h function 4Ch)
// and keeps its armed flag in the byte after the record.
#pragma once

#define SCREEN_RECORD_SIZE "4009"
#define SNAP_RECORD_SIZE "4011"

// Copies the record's first part to ES:DI upward: text memory, then the cursor and the video mode
// from the BIOS data area. Leaves DS at the BIOS data area; changes AX, CX, SI and DI.
#define COPY_SCREEN_TO_RECORD                                                                       \
    "    movw $0xB800, %ax\n"                                                                       \
    "    movw %ax, %ds\n"                                                                           \
    "    xorw %si, %si\n"                                                                           \
    "    movw $2000, %cx\n"                                                                         \
    "    rep movsw\n"                                                                               \
    "    movw $0x40, %ax\n"                                                                         \
    "    movw %ax, %ds\n"                                                                           \
    "    movw 0x50, %ax\n"                                                                          \
    "    stosw\n"                                                                                   \
    "    movb 0x49, %al\n"                                                                          \
    "    stosb\n"

// Stores the BIOS tick count at CS:`target`, read with interrupts disabled so that the timer
// cannot change it halfway. Keeps every register.
#define STORE_TICK_COUNT_AT(target)                                                                 \
    "    pushw %ds\n"                                                                               \
    "    pushw %bx\n"                                                                               \
    "    movw $0x40, %bx\n"                                                                         \
    "    movw %bx, %ds\n"                                                                           \
    "    cli\n"                                                                                     \
    "    movw 0x6C, %bx\n"                                                                          \
    "    movw %bx, %cs:" target "\n"                                                                \
    "    movw 0x6E, %bx\n"                                                                          \
    "    movw %bx, %cs:" target "+2\n"                                                              \
    "    popw %bx\n"                                                                                \
    "    popw %ds\n"
