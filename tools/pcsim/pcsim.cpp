// pcsim: hosts a demonstration program on the simulated PC, in the terminal on the wall clock or
// headless on the virtual clock, with a trace of what the hardware sees if asked.
#include "options.h"

int main(int argc, char** argv)
{
    pcsim_options options = parse_options(argc, argv);
    if (options.headless) return run_headless(options.run, options.headless_run);
    run_in_terminal(options.run, options.terminal);
}
