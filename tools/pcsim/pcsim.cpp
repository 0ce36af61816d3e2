// pcsim: hosts a demonstration program on the simulated PC, in the terminal on the wall clock or
// headless on the virtual clock, with a trace of what the hardware sees if asked.
#include "machine.h"
#include "options.h"
#include "processor.h"
#include "scenario.h"

int main(int argc, char** argv)
{
    pcsim_options options = parse_options(argc, argv);
    if (!options.headless) run_in_terminal(options.run, options.terminal);
    std::function<bool()> end_hook;
    if (!start_headless(options.run, options.headless_run, end_hook)) return 2;
    if (options.run.com_path.empty()) sim::run_program(options.run.main_procedure, end_hook);
    // --binary: the real .COM on the processor core (options checked that the file is there).
    sim::run_com_program(sim::program::com_file(options.run.com_path).com_image, {}, end_hook);
}
