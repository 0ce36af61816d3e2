#include "headless.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "machine.h"
#include "pc_screen.h"
#include "timeline_picture.h"
#include "timeline_svg.h"
#include "trace.h"

namespace {

// The run's one headless face, for the process it lives in.
struct headless_face {
    FILE* trace_output = nullptr;
    FILE* timeline_output = nullptr;
    trace_writer lines;
    timeline interrupts_in_time;
    run_options run;
    headless_options shown;
};
headless_face face;

void trace_line(const std::string& line)
{
    fputs(line.c_str(), face.trace_output);
    fputc('\n', face.trace_output);
}

// The picture of the run's window, written where the run ends.
bool write_timeline()
{
    face.interrupts_in_time.poll();
    sim::clocks to = face.shown.timeline_to ? face.shown.timeline_to : face.interrupts_in_time.latest();
    timeline_picture picture =
        draw_timeline(face.interrupts_in_time, face.shown.timeline_from, to, TIMELINE_WIDTH, TIMELINE_HEIGHT);
    std::string svg = timeline_svg(picture);
    bool written = fwrite(svg.data(), 1, svg.size(), face.timeline_output) == svg.size();
    if (fclose(face.timeline_output) == 0 && written) return true;
    perror((face.run.command_name + ": " + face.shown.timeline_file).c_str());
    return false;
}

FILE* open_for_writing(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file) perror((face.run.command_name + ": " + path).c_str());
    return file;
}

}  // namespace

bool start_headless(program_run& run, const headless_options& headless, std::function<bool()>& end_hook)
{
    const run_options& options = run.options();
    face.run = options;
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
        if (face.trace_output) {
            face.lines.end(how);
            fflush(face.trace_output);
        }
        bool drawn = !face.timeline_output || write_timeline();
        fputs(screen_as_text(sim::memory(), face.shown.attributes).c_str(), stdout);
        fflush(stdout);
        if (s.how != sim::outcome::ended)
            fprintf(stderr, "%s: %s: %s\n", face.run.command_name.c_str(), face.run.program_name.c_str(),
                    how.c_str());
        if (!drawn) {
            fflush(stderr);
            _exit(2);  // said above
        }
        return true;
    };
    return true;
}
