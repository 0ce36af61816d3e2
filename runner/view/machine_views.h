// The debugger's views of the simulated PC of this process (sim::state()): the vector table, the
// BIOS data area, the 8259A, PIT channel 0, the keyboard controller, the processor's registers
// and memory, each as plain lines of text that a command (info, x) prints as they are. No line
// is longer than MACHINE_VIEW_COLUMNS; none needs a face to read.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "address_namer.h"
#include "processor.h"

constexpr int MACHINE_VIEW_COLUMNS = 80;


// info ivt: the 256 vectors, line n for vector n: its number and, for the ones the PC gives a job
// to, that job; SEG:OFF; the owner of the code there (program, BIOS, DOS or none); the namer's
// name for it; and, for a vector that differs from the table the machine started with, a '*' in
// the first column and the address it held then, with its owner. `first` to `last`: some of them.
std::vector<std::string> vector_table_view(const address_namer& name, uint8_t first = 0, uint8_t last = 0xFF);

// info bda: the BIOS data area decoded: the keyboard buffer with the entries waiting in it, the
// three bytes of shift and keyboard flags bit by bit, the tick count as a time of day with the
// midnight flag, the break flag, the video mode, its columns and page 0's cursor.
std::vector<std::string> bios_data_area_view();

// info pic: the 8259A's eight lines with their vectors, what a PC has on each and their IMR, IRR
// and ISR bits; the vector base; the last end of interrupt and what it ended.
std::vector<std::string> pic_view();

// info pit: channel 0's mode, reload count and rate, the counter and the output as the chip has
// them at this instant, and the periods ended since the machine started.
std::vector<std::string> pit_view();

// info kbc: port 64h bit by bit, the byte at port 60h with the key it stands for, and the bytes
// the keyboard has still to send, with their times (the first few, and how many more).
std::vector<std::string> keyboard_controller_view();

// info registers: every register, and each flag by name, set or clear.
std::vector<std::string> register_view(const sim::processor_registers& r);

// The same in exactly two lines, for the status under an instruction step: the general registers;
// then CS:IP, the data and stack segments, ESP, EBP and FLAGS in hex with the set flags' letters
// (the full view has FS and GS, which the programs leave alone).
std::vector<std::string> register_summary(const sim::processor_registers& r);

// x: `count` bytes, words or doublewords from SEG:OFF, 16 bytes a line: the line's address, the
// values in `format` (x hex, d signed decimal, u unsigned decimal, c characters as 'A' or \x1B)
// and, for bytes in hex, the characters where they are printable ASCII ('.' otherwise).
// A line "<name>:" comes before the first line when the namer names its address, and before a
// later line when a name starts at its address (a name with no "+offset" in it). Offsets wrap
// within the segment, as real-mode addressing does.
enum class memory_unit { bytes, words, doublewords };
std::vector<std::string> memory_view(uint16_t segment, uint16_t offset, unsigned count, memory_unit unit,
                                     const address_namer& name, char format = 'x');
