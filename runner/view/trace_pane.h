// The trace pane: the whole trace of a run in bounded memory, shown a rectangle at a time.
//
// The view follows the newest line until it is scrolled back; then it stays where it was while
// new lines arrive, until End. Kinds of line can be hidden; runs of routine lines (a timer
// handler's ticks between two that matter) fold into one line that says how many there were,
// until folding is turned off. When the history outgrows its memory, its oldest routine lines are
// folded for good, and only when that is not enough are the oldest lines dropped, all but those
// that change the machine (trace_entry::keeps), which stay for the whole run: a note where each
// stretch went says how many lines it held.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "pane_text.h"
#include "trace_entry.h"

enum class trace_scroll : uint8_t { page_up, page_down, home, end };

// The filters' names, in the order of trace_kind.
extern const char* const TRACE_KIND_NAMES[FILTERED_TRACE_KINDS];

class trace_pane {
  public:
    // At most `capacity` lines are kept (each folded run counts as one).
    explicit trace_pane(size_t capacity = DEFAULT_CAPACITY);

    void add(const trace_entry& line);
    // Every line added so far, folded, dropped and hidden ones included.
    uint64_t line_count() const { return added; }

    // The rows to show in a pane of `rows` by `columns`, the oldest first; a line longer than
    // `columns` goes on in the rows below it. Scrolling pages by the size of the last call.
    std::vector<pane_line> lines(int rows, int columns);

    void scroll(trace_scroll where);
    // Moves the view to the next line shown (the one before, `backwards`) whose text holds `text`,
    // from the view's first line on and round past the end; false when no line holds it.
    bool find(const std::string& text, bool backwards = false);
    // The text a search looks for, marked in text_role::match wherever a row shows it ("": none).
    void highlight(const std::string& text) { highlighted = text; }
    const std::string& highlighting() const { return highlighted; }
    // Moves the view to the first line shown of `time` or later (the newest when none is), as a
    // face that is pointed at an instant asks.
    void show_time(sim::clocks time);
    // Moves the view to the line of an event at `time`: the last line shown at or before it (the
    // line of the interrupt that a mark inside it, such as a message, belongs to), its folded run
    // unfolded so that the line itself shows; the first line when none is that early.
    void show_line_of(sim::clocks time);
    void toggle_filter(trace_kind kind);
    bool shown(trace_kind kind) const;
    // A line: its kind shown, and a handler's port line's interrupt too.
    bool shown(const trace_entry& entry) const;
    void toggle_folding();
    bool folding() const { return fold; }
    bool following() const { return top < 0; }

    // For the status line: where the view is, the hidden kinds, folding ("trace: end, folded,
    // hiding timer ports").
    std::string state_text() const;

    // The whole history as it is kept, a line each, oldest first, hidden kinds and folded runs
    // included (a run folded for good as its one line): what a save of the trace writes.
    std::string history_text() const;

    static constexpr size_t DEFAULT_CAPACITY = 50000;  // about 20 MB
    static constexpr uint64_t SHORTEST_FOLD = 3;       // a run of fewer lines is shown as it is

  private:
    struct fold_count {
        std::string key;
        uint64_t count;
    };
    struct entry {
        trace_entry line;
        uint64_t represents = 1;       // more than one: a run folded for good
        std::vector<fold_count> keys;  // of a run folded for good
        uint64_t dropped_here = 0;     // a note in place of the lines that went: how many
    };
    // A run of routine lines as shown: at its first shown line.
    struct run {
        uint64_t lines;  // trace lines, those folded for good included
        size_t last;     // its last shown line
        bool for_good;   // holds lines folded for good
        std::vector<fold_count> keys;
    };

    // The lines shown (by the filters) are indexed as they arrive, with the runs they make, so
    // that drawing a frame costs the same however long the history or a run is. Rows and the
    // view's places below are positions among the lines shown.
    bool visible(size_t index) const;
    bool routine(size_t index) const;
    bool same_run(size_t a, size_t b) const;
    void index_line(size_t index);
    void index_all();
    size_t position_of(size_t index) const;   // the first line shown at or after entry `index`
    size_t row_start(size_t position) const;  // the first line of the row that holds `position`
    size_t row_end(size_t start) const;       // one past the row's last line
    bool folded(size_t start) const;
    int height(size_t start) const;  // in the pane's rows, wrapped
    pane_line row_text(size_t start) const;
    std::vector<pane_line> row_lines(size_t start, int columns) const;
    void make_room();
    void drop_oldest(size_t count, bool spare_kept);

    size_t capacity;
    std::deque<entry> entries;
    std::vector<size_t> shown_entries;  // the entry of each line shown
    std::vector<size_t> run_first;      // for each line shown, the first line of its run
    std::vector<run> runs;              // for each line shown; meaningful at a run's first
    uint64_t added = 0;
    uint64_t dropped = 0;
    bool hidden[FILTERED_TRACE_KINDS] = {false, false, false, false, false, false, true};  // see trace_kind
    bool fold = true;
    long top = -1;  // the entry the view starts at; -1: following the newest
    int page_rows = 10, page_columns = 80;
    size_t view_top = 0;  // the line shown first last time
    std::string highlighted;
};
