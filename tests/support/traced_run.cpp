/*
 * Runs a program with hooks that turn its machine events into trace lines in a temporary file,
 * then returns the run's result with that text. The file carries the lines because the program's
 * process has its own copy of these globals after the fork. The hooks capture nothing, so the
 * state they share lives at namespace scope.
 */
#include "traced_run.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "trace.h"

namespace {

FILE* trace_output;
bool trace_started;
interrupt_account account;
trace_writer lines;

}  // namespace

traced_run run_traced(const sim::program& which, sim::machine_config config)
{
    char path[] = "/tmp/traced-run-XXXXXX";
    int descriptor = mkstemp(path);
    if (descriptor < 0) throw std::runtime_error("no file for the trace");
    trace_output = fdopen(descriptor, "w");
    trace_started = false;
    config.record_events = false;
    // In the program's process, which the run forks after making the machine: the trace begins
    // at the first event, on that machine.
    config.on_event = [](const sim::machine_event& event) {
        if (!trace_started) {
            account.start();
            lines.start(account, [](const std::string& line) { fprintf(trace_output, "%s\n", line.c_str()); });
            trace_started = true;
        }
        account.event(event);
        lines.event(event);
    };
    traced_run run;
    run.result = sim::run(which, config, [] {
        lines.end("end");
        // Until flushed, the last lines may sit in this process's buffer, where the test's process
        // cannot read them.
        fflush(trace_output);
        return true;
    });
    fclose(trace_output);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    run.trace = text.str();
    unlink(path);
    return run;
}
