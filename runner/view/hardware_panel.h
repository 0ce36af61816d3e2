// The hardware panel beside (or below) the PC's screen: what PIT channel 0, the 8259A, the
// vectors of the timer, the keyboard, Ctrl+Break and Ctrl+C, the BIOS data area and the program's
// own variables hold at this instant, on the simulated PC of this process (sim::state()).
//
// Each call of hardware_panel_lines is one frame. A value that differs from the one the previous
// frame showed (or that it did not show) is in text_role::changed; a frame at the same virtual time
// as the previous one, a redraw while the clock stands still, marks the same values again. An
// in-service bit of the 8259A that stays set for longer than a timer period is in
// text_role::warning, with how long it has been set.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "machine_types.h"

#include "pane_text.h"
#include "program_variables.h"

// The columns the panel's lines need (two panels' width and a gap fit in 80); narrower, its
// lines are cut.
constexpr int HARDWARE_PANEL_WIDTH = 39;

class hardware_panel {
  public:
    struct shown_program {
        std::string name;
        program_watch watch;
        variable_reader reader = read_host_variable;
    };

    // Begins the panel for a program, after sim::reset: the next frame has nothing to compare
    // with, so nothing in it is marked changed. `reader` is where the program's variables are read.
    void start(const char* program_name, const program_watch& watch, variable_reader reader = read_host_variable);

    // The BIOS has counted a tick at `at` (event_kind::bios_tick). The panel's drift is the tick
    // count against the clock as at the last count, as the timeline takes it, while the next count
    // is less than a tick late (bios_tick_drift_since_count).
    void bios_counted(sim::clocks at);

    // The rows lines() gives at this width, for the program that start() named (its variables
    // have a row each): the sections one above another, or side by side in two columns when
    // `columns` holds two of them (a panel below the screen).
    int rows(int columns) const;

    // One frame: rows(columns) lines, none longer than `columns`.
    std::vector<pane_line> lines(int columns);

  private:
    shown_program program;
    // Each value by its key: as the last frame showed it, and as the frame it was compared with did.
    std::map<std::string, std::string> last_values, previous_values;
    bool frame_drawn = false;
    sim::clocks last_frame_time = 0;
    sim::clocks last_bios_count = 0;
};
