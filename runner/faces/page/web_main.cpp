// The page's module: one run of one program on the simulated PC, a fresh module instance for each
// run as a fresh process is elsewhere. Its arguments come from the page (or from node):
//   --program=NAME [--speed=SPEED] [--paused] [--keys=SCRIPT]      the page's run
//   --headless --program=NAME [--keys=SCRIPT] [--trace] [--attributes] [--time-limit=SECONDS]
// the second as pcsim --headless has it: the final screen on standard output, the trace on
// standard error, the program's exit code.
#include <emscripten.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "headless.h"
#include "key_script.h"
#include "machine.h"
#include "page_face.h"
#include "page_protocol.h"
#include "programs.h"

namespace {

constexpr int USAGE_ERROR_EXIT_CODE = 2;

// "--name=value" gives value; "--name" alone gives "".
bool option(const char* argument, const char* name, std::string& value)
{
    size_t length = strlen(name);
    if (strncmp(argument, name, length) != 0) return false;
    if (argument[length] == '=') {
        value = argument + length + 1;
        return true;
    }
    if (argument[length] != 0) return false;
    value.clear();
    return true;
}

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
    run_options options;
    headless_options headless;
    bool is_headless = false;
    std::string value, speed = clock_speeds[options.speed].name;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (option(argument, "--headless", value)) {
            is_headless = true;
        } else if (option(argument, "--program", value)) {
            options.program_name = value;
        } else if (option(argument, "--keys", value)) {
            options.key_script += value + "\n";
        } else if (option(argument, "--trace", value)) {
            options.trace = true;
        } else if (option(argument, "--attributes", value)) {
            headless.attributes = true;
        } else if (option(argument, "--paused", value)) {
            options.paused = true;
        } else if (option(argument, "--speed", value)) {
            speed = value;
        } else if (option(argument, "--time-limit", value)) {
            if (!parse_duration(value, headless.time_limit)) return usage_error("--time-limit needs seconds");
        } else {
            return usage_error(std::string("unknown argument ") + argument);
        }
    }
    options.speed = find_clock_speed(speed);
    if (options.speed < 0) return usage_error("no speed " + speed);
    for (int i = 0; i < hosted_program_count; ++i) {
        if (options.program_name != hosted_programs[i].name) continue;
        options.main_procedure = hosted_programs[i].main_procedure;
        options.watch = hosted_programs[i].watch;
    }
    if (!options.main_procedure) return usage_error("no program called " + options.program_name);

    if (!is_headless) run_in_page(options);
    static program_run run;
    std::string mistake = run.open(options);
    if (!mistake.empty()) {
        fprintf(stderr, "pcsim: %s\n", mistake.c_str());
        return USAGE_ERROR_EXIT_CODE;
    }
    std::function<bool()> end_hook;
    if (!start_headless(run, headless, end_hook)) return USAGE_ERROR_EXIT_CODE;
    run.go(end_hook);
}
