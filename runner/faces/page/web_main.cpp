// The page's module: one run of one program on the simulated PC, a fresh module instance for each
// run as a fresh process is elsewhere. Its arguments come from the page (or from node):
//   --program=NAME [--binary] [--speed=SPEED] [--paused] [--keys=SCRIPT]      the page's run
//   --headless --program=NAME [--binary] [--keys=SCRIPT] [--trace] [--attributes] [--time-limit=SECONDS]
//              [--commands=COMMANDS]
// the second as pcsim --headless has it: the final screen on standard output, the trace on
// standard error, the program's exit code.
#include <emscripten.h>
#include <stdio.h>

#include <string>

#include "debug_script.h"
#include "headless.h"
#include "machine.h"
#include "page_arguments.h"
#include "page_face.h"
#include "page_protocol.h"

namespace {

constexpr int USAGE_ERROR_EXIT_CODE = 2;

int usage_error(const std::string& message)
{
    fprintf(stderr, "pcsim: %s\n", message.c_str());
    return USAGE_ERROR_EXIT_CODE;
}

}  // namespace

// The page's vocabulary, for its script to read from a module that runs no program
// (noInitialRun): the numbers of the inputs it queues and the layout of what it reads back.
extern "C" EMSCRIPTEN_KEEPALIVE const char* page_vocabulary()
{
    static const std::string json = page::vocabulary_json();
    return json.c_str();
}

int main(int argc, char** argv)
{
    page_arguments arguments;
    std::string mistake;
    if (!parse_page_arguments(argc, argv, arguments, mistake)) return usage_error(mistake);
    run_options& options = arguments.run;
    headless_options& headless = arguments.headless_run;

    if (!arguments.headless) run_in_page(options);
    static program_run run;
    mistake = run.open(options);
    if (!mistake.empty()) {
        fprintf(stderr, "pcsim: %s\n", mistake.c_str());
        return USAGE_ERROR_EXIT_CODE;
    }
    std::function<bool()> end_hook;
    if (!start_headless(run, headless, end_hook)) return USAGE_ERROR_EXIT_CODE;
    start_debug_script(run, headless.debugger_commands, end_hook);
    run.go(end_hook);
}
