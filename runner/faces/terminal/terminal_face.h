// The terminal face's turn: between two of the machine's platform calls it waits until real time
// has caught up with the virtual clock, turns what was typed into keyboard bytes or the runner's
// own actions, and redraws what changed: the PC's screen, the trace pane (or the debugger's), the
// hardware panel and the status line, in the layout chosen among those that fit. While the clock
// is held (paused, a terminal too small, the run ended) the turn waits for input without the
// machine moving on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "debugger_line.h"
#include "run.h"
#include "screen_layout.h"
#include "source_view.h"
#include "terminal_input.h"
#include "terminal_mode.h"
#include "terminal_session.h"
#include "trace_search.h"
#include "view_session.h"

// Seconds of the monotonic clock, the face's wall clock.
double wall_clock_seconds();

class terminal_face {
  public:
    // Ctrl+] q: the session's own way out, which never returns.
    using quit_hook = std::function<void()>;

    terminal_face(const run_options& options, const terminal_options& terminal, terminal_mode& mode,
                  view_session& session, debugger_line& commands, quit_hook quit);

    // The face's turn. `at_poll`: between two platform calls, where keys can go to the keyboard.
    void take_turn(bool at_poll);
    // The view changed while the clock stands still: the next frame shows it.
    void changed() { redraw = true; }
    // Lays the screen out for the terminal's size and draws it whole next.
    void plan_screen();
    // The debugger's stop: turns, with its line open, until a command runs the processor on.
    void debugger_stop();
    // The final screen and the trace, with `ending` on the status line, until a key leaves; after
    // a replay (`replayed`), a key typed after its first moment.
    void show_the_end(const std::string& ending, bool replayed);
    // Each trace line as it comes: the source pane marks what the newest says.
    void trace_line(const trace_entry& entry) { source.add(entry); }

  private:
    // The rows the hardware panel needs at a width, for the layouts.
    panel_rows_for panel_rows() const
    {
        return [this](int columns) { return session.panel().rows(columns); };
    }
    bool held() const;
    void make_room_for_the_debugger();
    std::string status_text() const;
    std::vector<pane_line> trace_rows() const;
    std::string follow_rows_in_view();
    void draw();
    std::vector<pane_line> source_pane_rows();
    bool scroll_trace(const decoded_key& key);
    void search_key(char typed);
    void save_trace();
    void say(const std::string& why);
    void act(const decoded_key& key, bool at_poll);
    void read_keys(double wall, bool at_poll);
    void take_signals();

    const run_options& options;
    const terminal_options& terminal;
    terminal_mode& mode;
    view_session& session;
    debugger_line& commands;
    quit_hook quit;

    // Keys and frames.
    input_decoder decoder;
    double escape_since = -1;  // when a lone ESC came, waiting for the rest of a sequence
    double last_frame = -1, last_input = 0;
    bool redraw = false;  // something changed that the next frame must show, held or not

    // Layouts.
    std::vector<int> layouts;  // those that fit the terminal, as indexes into layout_choices
    int layout_index = -1;
    bool layout_chosen = false;  // with the layout key: kept through a resize wherever it still fits
    bool trace_wanted;  // --trace, until the learner goes on without it in a terminal too small for it
    screen_layout layout;
    std::string too_small;  // why the PC is held, when the terminal is too small for it
    // A terminal shorter than the PC's screen: the first of its rows in view, and its text as
    // the last frame showed it (character and attribute), to see which rows were written since.
    int first_pc_row = 0;
    std::vector<uint16_t> last_text;

    // The search of the trace, while it is open (decoder.in_search and no command line): Enter
    // finds, and once found n and N go to the next and the previous match.
    trace_search search;
    // The handler's source where there is room: the marks of the interrupt the clock stands
    // inside, else of the newest line.
    source_beside_trace source;

    // Why a key did nothing, on the status line for a while or, with the clock held, until a key.
    std::string note;
    double note_since = 0;

    bool ended = false;
    std::string ending;  // the status line at the end
    double keys_leave_from = 0;  // on the wall clock: the keys before are the replay's, dropped
    bool leave_now = false;
};
