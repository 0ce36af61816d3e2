#include "headless.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>

#include "machine.h"
#include "pc_screen.h"
#include "printable_text.h"
#include "timeline_picture.h"
#include "timeline_svg.h"
#include "trace.h"

namespace {

// The run's one headless face, for the process it lives in.
struct headless_face {
    FILE* trace_output = nullptr;
    FILE* timeline_output = nullptr;
    int trace_error = 0;  // why the trace's first write that failed did
    trace_writer lines;
    timeline interrupts_in_time;
    const run_options* run = nullptr;  // the run's own
    headless_options shown;
};
headless_face face;

void trace_line(const std::string& line)
{
    bool written = fputs(line.c_str(), face.trace_output) >= 0 && fputc('\n', face.trace_output) != EOF;
    if (!written && !face.trace_error) face.trace_error = errno;
}

// Whether `file`, written as the run went, holds all of it: the writes that failed (a full disk,
// /dev/full) are said with the file's name.
// `error`: why an earlier write failed, if one did.
bool completed(FILE* file, const std::string& name, int error = 0)
{
    errno = 0;
    bool written = fflush(file) == 0 && !ferror(file) && !error;
    if (!error) error = errno;
    if (file != stdout && file != stderr) {
        written = fclose(file) == 0 && written;
        if (!error) error = errno;
    }
    if (!written)
        fprintf(stderr, "%s: cannot write %s: %s\n", printable_text(face.run->command_name).c_str(),
                printable_text(name).c_str(), strerror(error ? error : EIO));
    return written;
}

// The picture of the run's window, written where the run ends.
bool write_timeline()
{
    face.interrupts_in_time.poll();
    sim::clocks to = face.shown.timeline_to ? face.shown.timeline_to : face.interrupts_in_time.latest();
    timeline_picture picture =
        draw_timeline(face.interrupts_in_time, face.shown.timeline_from, to, TIMELINE_WIDTH, TIMELINE_HEIGHT);
    std::string svg = timeline_svg(picture);
    int error = 0;
    if (fwrite(svg.data(), 1, svg.size(), face.timeline_output) != svg.size()) error = errno ? errno : EIO;
    return completed(face.timeline_output, "the timeline " + face.shown.timeline_file, error);
}

FILE* open_for_writing(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file)
        fprintf(stderr, "%s: cannot write %s: %s\n", printable_text(face.run->command_name).c_str(),
                printable_text(path).c_str(), strerror(errno));
    return file;
}

}  // namespace

bool start_headless(program_run& run, const headless_options& headless, std::function<bool()>& end_hook)
{
    const run_options& options = run.options();
    face.run = &options;
    face.shown = headless;
    if (!options.trace_file.empty()) {
        if (!(face.trace_output = open_for_writing(options.trace_file))) return false;
    } else if (options.trace) {
        face.trace_output = stderr;
    }
    if (!headless.timeline_file.empty() && !(face.timeline_output = open_for_writing(headless.timeline_file)))
        return false;

    sim::machine_config config;
    config.time_limit = headless.time_limit;
    config.record_events = false;
    run.make_machine(config);
    if (face.trace_output) {
        face.lines.start(run.interrupts(), trace_line, run.code_names());
        run.subscribe({[](const sim::machine_event& event) { face.lines.event(event); }, nullptr});
    }
    // Polled as a terminal session is, so that a recorded session replays the same way.
    if (face.timeline_output) {
        face.interrupts_in_time.start(run.interrupts(), options.watch, run.variables());
        run.subscribe({[](const sim::machine_event& event) { face.interrupts_in_time.event(event); },
                       [] { face.interrupts_in_time.poll(); }});
    }

    end_hook = [&run] {
        const sim::machine_state& s = sim::state();
        std::string how = run.how_it_ended();
        // Each output is finished and checked, the trace first: a run whose outputs are not all
        // there is not a success, whatever the program's exit code.
        bool complete = true;
        if (face.trace_output) {
            face.lines.end(how);
            complete = completed(face.trace_output,
                                 face.run->trace_file.empty() ? std::string("the trace to standard error")
                                                             : "the trace " + face.run->trace_file,
                                 face.trace_error);
        }
        if (face.timeline_output) complete = write_timeline() && complete;
        fputs(screen_as_text(sim::memory(), face.shown.attributes).c_str(), stdout);
        complete = completed(stdout, "the final screen to standard output") && complete;
        if (s.how != sim::outcome::ended)
            fprintf(stderr, "%s: %s: %s\n", face.run->command_name.c_str(), face.run->program_name.c_str(),
                    how.c_str());
        if (!complete) {
            fflush(stderr);
            _exit(OUTPUT_LOST_EXIT_CODE);  // said above
        }
        return true;
    };
    return true;
}
