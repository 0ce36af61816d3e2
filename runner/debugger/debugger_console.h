// The debugger as a pane shows it, whichever face draws the pane: a heading, the registers, the
// code around CS:IP, and the latest of what the commands said, each line with its role. It keeps
// what the debugger says, a bounded history, and the command line being typed.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "debugger.h"
#include "pane_text.h"

class debugger_console {
  public:
    // Each line the debugger says (its face's `say`).
    void add(const std::string& line);
    // The pane's rows: `rows` of them at most, none longer than `columns`.
    std::vector<pane_line> rows(const debugger& shown, int rows, int columns) const;
    const std::deque<std::string>& said() const { return lines; }

    // The command line: what is typed so far.
    std::string typed;

    static constexpr size_t KEPT_LINES = 500;

  private:
    std::deque<std::string> lines;
};
