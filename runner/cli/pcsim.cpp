// pcsim: hosts a demonstration program on the simulated PC, in the terminal on the wall clock or
// headless on the virtual clock, with a trace of what the hardware sees if asked.
#include <stdio.h>

#include "debug_script.h"
#include "headless.h"
#include "options.h"
#include "printable_text.h"
#include "run.h"

int main(int argc, char** argv)
{
    pcsim_options options = parse_options(argc, argv);
    if (!options.headless) run_in_terminal(options.run, options.terminal);
    static program_run run;
    std::string mistake = run.open(options.run);
    if (!mistake.empty()) {
        fprintf(stderr, "%s: %s\n", printable_text(options.run.command_name).c_str(),
                printable_text(mistake).c_str());
        return 2;
    }
    std::function<bool()> end_hook;
    if (!start_headless(run, options.headless_run, end_hook)) return 2;
    start_debug_script(run, options.headless_run.debugger_commands, end_hook);
    run.go(end_hook);
}
