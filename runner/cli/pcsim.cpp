// pcsim: hosts a demonstration program on the simulated PC, in the terminal on the wall clock or
// headless on the virtual clock, with a trace of what the hardware sees if asked.
#include <stdio.h>

#include "com_build.h"
#include "debug_script.h"
#include "machine.h"
#include "options.h"
#include "processor.h"
#include "program_symbols.h"
#include "trace.h"

int main(int argc, char** argv)
{
    pcsim_options options = parse_options(argc, argv);
    if (!options.headless) run_in_terminal(options.run, options.terminal);
    std::function<bool()> end_hook;
    std::string& commands = options.headless_run.debugger_commands;
    if (options.run.com_path.empty()) {
        start_debug_script(commands, nullptr, options.headless_run);
        if (!start_headless(options.run, options.headless_run, read_host_variable, end_hook)) return 2;
        begin_debug_script(false, end_hook);
        sim::run_program(options.run.main_procedure, end_hook);
    }
    // --binary: the real .COM on the processor core, its variables where its symbols say.
    static sim::com_build binary;
    try {
        binary = sim::load_com_build(options.run.com_path);
    } catch (const std::exception& failure) {
        fprintf(stderr, "%s: %s\n", options.run.command_name.c_str(), failure.what());
        return 2;
    }
    variable_reader variables = [](const watched_variable& variable) {
        return variable_value(variable, sim::memory() + binary.linear_address(variable.name));
    };
    start_debug_script(commands, &binary, options.headless_run);
    if (!start_headless(options.run, options.headless_run, variables, end_hook)) return 2;
    // The trace names the program's code and counts its handlers' instructions.
    static program_symbols symbols(binary.image_symbols);
    trace_name_addresses([](uint16_t segment, uint16_t offset) { return symbols.name_at(segment, offset); });
    trace_count_instructions(sim::instructions_executed);
    begin_debug_script(true, end_hook);
    sim::run_com_program(binary.com.com_image, {}, end_hook);
}
