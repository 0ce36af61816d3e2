#include "headless.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "key_script.h"
#include "machine.h"
#include "pc_screen.h"
#include "timeline_picture.h"
#include "timeline_svg.h"
#include "trace.h"

namespace {

FILE* trace_output;
FILE* timeline_output;
timeline interrupts_in_time;
run_options run;
headless_options shown;

void trace_line(const std::string& line)
{
    fputs(line.c_str(), trace_output);
    fputc('\n', trace_output);
}

// The picture of the run's window, written where the run ends.
bool write_timeline()
{
    interrupts_in_time.poll();
    sim::clocks to = shown.timeline_to ? shown.timeline_to : interrupts_in_time.latest();
    timeline_picture picture =
        draw_timeline(interrupts_in_time, shown.timeline_from, to, TIMELINE_WIDTH, TIMELINE_HEIGHT);
    std::string svg = timeline_svg(picture);
    bool written = fwrite(svg.data(), 1, svg.size(), timeline_output) == svg.size();
    if (fclose(timeline_output) == 0 && written) return true;
    perror((run.command_name + ": " + shown.timeline_file).c_str());
    return false;
}

FILE* open_for_writing(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file) perror((run.command_name + ": " + path).c_str());
    return file;
}

}  // namespace

bool start_headless(const run_options& options, const headless_options& headless, variable_reader variables,
                    std::function<bool()>& end_hook)
{
    run = options;
    shown = headless;
    sim::key_script keys;
    std::string error;
    if (!parse_key_script(options.key_script, keys, error)) {
        fprintf(stderr, "%s: in the key script: %s\n", options.command_name.c_str(), error.c_str());
        return false;
    }
    if (!options.trace_file.empty()) {
        if (!(trace_output = open_for_writing(options.trace_file))) return false;
    } else if (options.trace) {
        trace_output = stderr;
    }
    if (!headless.timeline_file.empty() && !(timeline_output = open_for_writing(headless.timeline_file)))
        return false;
    sim::machine_state* machine = sim::machine_state_of_this_process();

    sim::machine_config config;
    config.keyboard = keys.bytes;
    config.time_limit = headless.time_limit;
    config.record_events = false;
    // Polled as a terminal session is, so that a recorded session replays the same way.
    config.on_poll = [] {
        if (timeline_output) interrupts_in_time.poll();
    };
    config.poll_interval = HOST_POLL_INTERVAL;
    if (trace_output || timeline_output || shown.on_event)
        config.on_event = [](const sim::machine_event& event) {
            if (trace_output) trace_event(event);
            if (timeline_output) interrupts_in_time.event(event);
            if (shown.on_event) shown.on_event(event);
        };
    sim::reset(machine, config);
    if (trace_output) trace_start(trace_line);
    if (timeline_output) interrupts_in_time.start(options.watch, std::move(variables));

    end_hook = [] {
        const sim::machine_state& s = sim::state();
        std::string how = outcome_text(s.how, s.exit_code, s.message, s.now);
        if (trace_output) {
            trace_end(how);
            fflush(trace_output);
        }
        bool drawn = !timeline_output || write_timeline();
        fputs(screen_as_text(sim::memory(), shown.attributes).c_str(), stdout);
        fflush(stdout);
        if (s.how != sim::outcome::ended)
            fprintf(stderr, "%s: %s: %s\n", run.command_name.c_str(), run.program_name.c_str(), how.c_str());
        if (!drawn) {
            fflush(stderr);
            _exit(2);  // said above
        }
        return true;
    };
    return true;
}
