#include "headless.h"

#include <stdio.h>

#include "key_script.h"
#include "machine_state.h"
#include "pc_screen.h"
#include "scenario.h"
#include "trace.h"

namespace {

FILE* trace_output;
bool trace_started;

void trace_line(const std::string& line)
{
    fputs(line.c_str(), trace_output);
    fputc('\n', trace_output);
}

}  // namespace

int run_headless(const run_options& options, const headless_options& headless)
{
    sim::key_script keys;
    std::string error;
    if (!parse_key_script(options.key_script, keys, error)) {
        fprintf(stderr, "%s: in the key script: %s\n", options.command_name.c_str(), error.c_str());
        return 2;
    }
    if (!options.trace_file.empty()) {
        trace_output = fopen(options.trace_file.c_str(), "w");
        if (!trace_output) {
            perror((options.command_name + ": " + options.trace_file).c_str());
            return 2;
        }
    } else if (options.trace) {
        trace_output = stderr;
    }

    sim::machine_config config;
    config.keyboard = keys.bytes;
    config.time_limit = headless.time_limit;
    config.record_events = false;
    // Polled as a terminal session is, so that a recorded session replays the same way.
    config.on_poll = [] {};
    config.poll_interval = HOST_POLL_INTERVAL;
    std::function<bool()> end_hook;
    if (trace_output) {
        // These run in the program's process, which the run forks.
        config.on_event = [](const sim::machine_event& event) {
            if (!trace_started) {
                trace_start(trace_line);
                trace_started = true;
            }
            trace_event(event);
        };
        end_hook = [] {
            const sim::machine_state& s = sim::state();
            trace_end(outcome_text(s.how, s.exit_code, s.message, s.now));
            fflush(trace_output);
            return true;
        };
    }
    sim::program program = options.com_path.empty() ? sim::program::host(options.main_procedure)
                                                    : sim::program::com_file(options.com_path);
    sim::run_result result = sim::run(program, config, end_hook);
    fputs(screen_as_text(result.memory.data(), headless.attributes).c_str(), stdout);
    fflush(stdout);
    if (result.how == sim::outcome::ended) return result.exit_code;
    fprintf(stderr, "%s: %s: %s\n", options.command_name.c_str(), options.program_name.c_str(),
            outcome_text(result.how, result.exit_code, result.message, result.end_time).c_str());
    return MACHINE_STOPPED_EXIT_CODE;
}
