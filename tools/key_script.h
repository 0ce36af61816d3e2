// The keys of a headless run, written as text: items "TIME:KEY" separated by spaces, commas or
// line ends, "#" to the end of a line a comment. TIME is virtual time in seconds ("1.5", "250ms"),
// or "+TIME" after the item before. KEY is a key as keys.h names it ("A", "Enter", "F1",
// "Ctrl+Break", "Pause", "Shift") or one raw byte for port 60h ("0xE0").
//   0.5:Enter  +2:Pause  +1:A
#pragma once

#include <string>

#include "scenario.h"

// Adds the script's bytes to `keys`. On a mistake returns false with a message in `error`.
bool parse_key_script(const std::string& script, sim::key_script& keys, std::string& error);
// "1.5", "250ms", "2s" in PIT input clocks.
bool parse_duration(const std::string& text, sim::clocks& duration);
