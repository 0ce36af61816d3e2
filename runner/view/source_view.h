// The programs' C++ beside the trace: the text of each program's sources, put into the build as it
// is compiled (embed_program_sources.cmake, from the list of programs), and for a trace line the
// lines of that text whose platform calls made the events the line tells: the EOI's port write,
// the call of the previous handler, the message written, the keyboard byte read. The host build
// knows its call sites (platform.h); the real .COM does not, so its lines mark nothing.
#pragma once

#include <stddef.h>

#include <deque>
#include <string>
#include <vector>

#include "pane_text.h"
#include "trace_entry.h"

struct program_source_file {
    const char* program;  // the demonstration program whose folder holds it: "timerdemo"
    const char* path;     // from the project's folder: "timerdemo/tick_handler.cpp"
    const char* text;
};

// Every source file of every demonstration program, in the order of the list.
extern const program_source_file PROGRAM_SOURCE_FILES[];
extern const size_t PROGRAM_SOURCE_FILE_COUNT;

// A file to show, its lines from 1, and the lines to mark.
struct source_listing {
    std::string path;                // "": no file of the program's to show
    std::vector<std::string> lines;  // lines[0] is line 1
    std::vector<unsigned> marked;    // line numbers, ascending
    bool marks(unsigned line) const;
};

// The listing as a pane's rows: its path as the heading, then a line a row with its number, the
// marked ones flagged and in the program's colour, the window of `rows` - 1 lines placed so that
// the first marked line (else the first) shows with the lines around it.
// `note` follows the path in the heading.
std::vector<pane_line> source_rows(const source_listing& listing, int rows, int columns,
                                   const std::string& note = "");

class source_view {
  public:
    // Over the embedded sources, or over others (a test's).
    source_view();
    source_view(const program_source_file* files, size_t count);

    // The program's file of its own interrupt handler: the one of its sources that defines one
    // (INTERRUPT_HANDLER), else its first; null for a program with no sources here.
    const program_source_file* handler_file(const std::string& program) const;
    // The file a call site names, where it is one of these: the compiler's name of it ends in
    // the file's path.
    const program_source_file* file_of(const sim::source_site& site) const;

    // What to show beside `entry` in a run of `program`: the file that the entry's first call
    // site in the program's sources is in, with the lines of its sites there marked; without one
    // (a line of the real .COM, or one of the BIOS's alone), the handler's file with no marks.
    source_listing listing(const trace_entry& entry, const std::string& program) const;
    // The handler's file with no marks, for before any line is chosen.
    source_listing handler_listing(const std::string& program) const;
    // The file at `path` (from the project's folder, as the real .COM's line table names it) with
    // `line` marked; no path where it is not one of these.
    source_listing listing_at(const std::string& path, unsigned line) const;
    // The text of that line, or "" where the file or the line is not here.
    std::string line_text(const std::string& path, unsigned line) const;

  private:
    source_listing listing_of(const program_source_file& file) const;
    const program_source_file* file_at(const std::string& path) const;

    const program_source_file* files;
    size_t count;
};

// The source beside a run's trace, as a face shows it: the handler's file, with the marks of the
// line the learner chose (a row of the trace, by its text), else of the interrupt the clock stands
// inside, else of the newest line that its program's code made. Fed each trace line as it comes.
class source_beside_trace {
  public:
    void start(const std::string& program);
    void add(const trace_entry& entry);
    // The line whose row reads `row` (its first row: the line's text up to the pane's width); ""
    // lets go of the choice. Returns whether such a line is still kept.
    bool choose(const std::string& row);
    const std::string& chosen() const { return chosen_row; }
    // `under_way`: the trace's rows of the interrupts under way (trace_writer::interrupts_under_way).
    source_listing listing(const std::vector<trace_entry>& under_way) const;

    static constexpr size_t KEPT_LINES = 20000;  // lines told with call sites, the newest

  private:
    struct kept_line {
        std::string text;
        std::vector<sim::source_site> sites;
    };
    bool program_made(const std::vector<sim::source_site>& sites) const;

    source_view sources;
    std::string program;
    std::deque<kept_line> kept;
    std::string chosen_row;
    std::vector<sim::source_site> chosen_sites;
};
