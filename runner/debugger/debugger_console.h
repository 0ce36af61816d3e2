// The debugger as a pane shows it, whichever face draws the pane: a heading, the registers, the
// code around CS:IP, and what the commands said, each line with its role, wrapped to the pane's
// width, never cut. It keeps what the debugger says, a bounded history that scrolls (a page up
// or down, the oldest, the newest), and the command line being typed.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "debugger.h"
#include "pane_text.h"
#include "trace_pane.h"

class debugger_console {
  public:
    // Each line the debugger says (its face's `say`). The view follows what is said: the newest
    // lines, or, where a command's answer is longer than the room, the answer from its command.
    void add(const std::string& line);
    // The pane's rows: `rows` of them at most, none longer than `columns`.
    std::vector<pane_line> rows(const debugger& shown, int rows, int columns) const;
    const std::deque<std::string>& said() const { return lines; }
    // PgUp, PgDn, Home and End on what the commands said.
    void scroll(trace_scroll where);

    // The command line: what is typed so far.
    std::string typed;

    static constexpr size_t KEPT_LINES = 2000;

  private:
    std::deque<std::string> lines;
    size_t last_command = 0;   // the line of the latest command, "(pcsim) ..."
    // Where the view of what was said begins, in wrapped rows; following: where add() puts it.
    bool following = true;
    mutable long top_row = 0;
    mutable int page_rows = 1;  // the room the last drawing had, a page for PgUp and PgDn
};
