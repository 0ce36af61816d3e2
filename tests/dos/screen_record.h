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
