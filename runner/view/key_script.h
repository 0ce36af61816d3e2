// The keys of a headless run, written as text: items "TIME:KEY" separated by spaces, commas or
// line ends, "#" to the end of a line a comment. TIME is virtual time in seconds ("1.5", "250ms"),
// or "+TIME" after the item before; a time before the item before is a mistake. KEY is a key as keys.h names
// it ("A", "Enter", "F1", "Ctrl+Break", "Pause", "Shift") or one raw byte for port 60h ("0xE0").
//   0.5:Enter  +2:Pause  +1:A
#pragma once

#include <string>

#include "keys.h"

// Adds the script's bytes to `keys`. On a mistake returns false with a message in `error`.
bool parse_key_script(const std::string& script, sim::key_script& keys, std::string& error);
// "1.5", "250ms", "2s" in PIT input clocks, to the microsecond.
bool parse_duration(const std::string& text, sim::clocks& duration);
// The earliest time later than `after` that a script can give exactly, in `exact`, and its text
// in seconds ("12.345678"): a recorded key is written at a time that reads back to the same clock.
std::string script_time_after(sim::clocks after, sim::clocks& exact);
