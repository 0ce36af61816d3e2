/*
 * Prepares a run without a terminal and leaves running the program to the caller. The script is
 * parsed, the trace opened and the machine allocated and reset, in that order, and a failure in
 * one of the first three returns false with a message. The hook handed back reads the machine's
 * final state later, so the trace stream and the copied options outlive the call.
 */
#include "headless.h"

#include <stdio.h>

#include <stdlib.h>

#include "key_script.h"
#include "machine.h"
#include "pc_screen.h"
#include "trace.h"

namespace {

// Null means no trace; the set-up and the end hook both test it.
FILE* trace_output;

void trace_line(const std::string& line)
{
    fputs(line.c_str(), trace_output);
    fputc('\n', trace_output);
}

}  // namespace

bool start_headless(const run_options& options, const headless_options& headless, std::function<bool()>& end_hook)
{
    sim::key_script keys;
    std::string error;
    // Parsed before the trace file is opened, since mode "w" would empty an existing trace even
    // when the script has a mistake.
    if (!parse_key_script(options.key_script, keys, error)) {
        fprintf(stderr, "%s: in the key script: %s\n", options.command_name.c_str(), error.c_str());
        return false;
    }
    if (!options.trace_file.empty()) {
        trace_output = fopen(options.trace_file.c_str(), "w");
        if (!trace_output) {
            perror((options.command_name + ": " + options.trace_file).c_str());
            return false;
        }
    } else if (options.trace) {
        trace_output = stderr;
    }
    auto* machine = static_cast<sim::machine_state*>(calloc(1, sim::machine_state_size()));
    if (!machine) {
        fprintf(stderr, "%s: no memory for the simulated PC\n", options.command_name.c_str());
        return false;
    }

    sim::machine_config config;
    config.keyboard = keys.bytes;
    config.time_limit = headless.time_limit;
    config.record_events = false;
    // Polled as a terminal session is, so that a recorded session replays the same way.
    config.on_poll = [] {};
    config.poll_interval = HOST_POLL_INTERVAL;
    if (trace_output) config.on_event = trace_event;
    sim::reset(machine, config);
    if (trace_output) trace_start(trace_line);

    // The hook runs after this function has returned, when the referenced arguments may be gone,
    // so it reads these static copies.
    static run_options run;
    static headless_options shown;
    run = options;
    shown = headless;
    end_hook = [] {
        const sim::machine_state& s = sim::state();
        std::string how = outcome_text(s.how, s.exit_code, s.message, s.now);
        if (trace_output) {
            trace_end(how);
            fflush(trace_output);
        }
        fputs(screen_as_text(sim::memory(), shown.attributes).c_str(), stdout);
        // Flushed before the message to standard error, so that the screen comes first when both
        // streams go to one place.
        fflush(stdout);
        if (s.how != sim::outcome::ended)
            fprintf(stderr, "%s: %s: %s\n", run.command_name.c_str(), run.program_name.c_str(), how.c_str());
        return true;
    };
    return true;
}
