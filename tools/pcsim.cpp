// pcsim: hosts timerdemo or keydemo on the simulated PC, in the terminal on the wall clock or
// headless on the virtual clock, with a trace of what the hardware sees if asked.
#include "options.h"
#include "runner.h"

int main(int argc, char** argv)
{
    runner_options options = parse_options(argc, argv);
    if (options.headless) return run_headless(options);
    run_in_terminal(options);
}
