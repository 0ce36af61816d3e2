// Text from outside (a file, the command line) shown in a message: its control bytes (ESC, CR,
// BEL, ...) and the bytes past ASCII written out as \xNN, so that a message never moves the
// terminal's cursor, changes its colours or sends it a command.
#pragma once

#include <string>

std::string printable_text(const std::string& text);
