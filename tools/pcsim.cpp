// pcsim: hosts timerdemo or keydemo on the simulated PC, in the terminal on the wall clock or
// headless on the virtual clock, with a trace of what the hardware sees if asked.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include "key_script.h"
#include "programs.h"
#include "runner.h"
#include "terminal_input.h"

namespace {

void print_help(FILE* out)
{
    fprintf(out, "Usage: pcsim [options] PROGRAM\n"
                 "Runs PROGRAM on the simulated PC: in this terminal on the wall clock, or headless.\n"
                 "\nPrograms:\n");
    for (int i = 0; i < hosted_program_count; ++i)
        fprintf(out, "  %-10s %s\n", hosted_programs[i].name, hosted_programs[i].description);
    fprintf(
        out,
        "\nIn the terminal (the default):\n"
        "  --trace               the trace in the rows below the screen (a terminal taller than 26 rows)\n"
        "  --no-status           no status line (it is on the last row, below the 80x25 screen)\n"
        "  --colours=true|256|16 colour depth (default: from COLORTERM and TERM)\n"
        "  --fps=N               draw at most N frames a second (default 60)\n"
        "\n  Every key typed goes to the PC as scan codes, Ctrl+C and Ctrl+Z included.\n"
        "  Keys a terminal cannot send: press %s, then\n",
        STAND_IN_PREFIX_NAME);
    for (int i = 0; i < stand_in_key_count; ++i)
        fprintf(out, "    %c  %s\n", stand_in_keys[i].typed, stand_in_keys[i].description);
    fprintf(out,
            "    %s again sends %s itself.\n"
            "\nHeadless (for scripts and bug reports):\n"
            "  --headless            the virtual clock, keys from a script, the final screen on\n"
            "                        standard output, the program's exit code as pcsim's\n"
            "  --keys=SCRIPT         keys as TIME:KEY items, e.g. \"0.5:Enter +2:Pause +1:A\"; TIME in\n"
            "                        seconds (or 250ms), +TIME after the item before; KEY a letter,\n"
            "                        digit, Enter, Esc, Space, Tab, Backspace, F1-F12, Up, Down, Left,\n"
            "                        Right, Shift, RightShift, Ctrl, RightCtrl, Alt, RightAlt, CapsLock,\n"
            "                        NumLock, ScrollLock, Pause, Ctrl+Break, with Shift+, Ctrl+, Alt+\n"
            "                        before any of them, or a raw byte for port 60h as 0xNN\n"
            "  --keys-file=FILE      the same from a file (# starts a comment)\n"
            "  --time-limit=SECONDS  of virtual time (default 600)\n"
            "  --attributes          the attributes of the final screen too, as runs per row\n"
            "  --trace               the trace on standard error\n"
            "\nBoth:\n"
            "  --trace-file=FILE     the trace into FILE\n"
            "\nThe trace, a line as each thing happens: every timer tick (IRQ0) with its chain to the\n"
            "BIOS and the BIOS tick count or its EOI; every keyboard byte (IRQ1) with what the\n"
            "program's handler did with it and who acknowledged it; port writes; vector changes.\n"
            "\nExit code: the program's; %d when the simulated PC stopped without the program ending\n"
            "(a hang, the time limit, a fault, or %s q); 2 for a mistake in the options.\n",
            STAND_IN_PREFIX_NAME, STAND_IN_PREFIX_NAME, MACHINE_STOPPED_EXIT_CODE, STAND_IN_PREFIX_NAME);
}

[[noreturn]] void usage_error(const std::string& message)
{
    fprintf(stderr, "pcsim: %s\nTry pcsim --help.\n", message.c_str());
    exit(2);
}

bool read_file(const std::string& path, std::string& content)
{
    std::ifstream file(path);
    if (!file) return false;
    std::stringstream text;
    text << file.rdbuf();
    content = text.str();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    runner_options options;
    options.colours = detect_colour_depth();
    std::string program;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        std::string name = argument, value;
        bool has_value = false;
        auto equals = argument.find('=');
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            has_value = true;
        }
        auto take_value = [&]() -> std::string {
            if (has_value) return value;
            if (i + 1 >= argc) usage_error(name + " needs a value");
            return argv[++i];
        };
        if (name == "--help" || name == "-h") {
            print_help(stdout);
            return 0;
        } else if (name == "--headless") {
            options.headless = true;
        } else if (name == "--keys") {
            options.key_script += take_value() + "\n";
        } else if (name == "--keys-file") {
            std::string path = take_value(), content;
            if (!read_file(path, content)) usage_error("cannot read the key script " + path);
            options.key_script += content + "\n";
        } else if (name == "--time-limit") {
            if (!parse_duration(take_value(), options.time_limit)) usage_error("--time-limit needs seconds");
        } else if (name == "--attributes") {
            options.attributes = true;
        } else if (name == "--trace") {
            options.trace = true;
        } else if (name == "--trace-file") {
            options.trace_file = take_value();
        } else if (name == "--no-status") {
            options.status_line = false;
        } else if (name == "--colours" || name == "--colors") {
            std::string depth = take_value();
            if (depth == "true")
                options.colours = colour_depth::true_colour;
            else if (depth == "256")
                options.colours = colour_depth::xterm_256;
            else if (depth == "16")
                options.colours = colour_depth::ansi_16;
            else
                usage_error("--colours is true, 256 or 16");
        } else if (name == "--fps") {
            options.frames_per_second = atoi(take_value().c_str());
            if (options.frames_per_second < 1 || options.frames_per_second > 1000)
                usage_error("--fps is 1 to 1000");
        } else if (argument.rfind("-", 0) == 0) {
            usage_error("unknown option " + argument);
        } else if (program.empty()) {
            program = argument;
        } else {
            usage_error("one program only");
        }
    }
    if (program.empty()) usage_error("which program? timerdemo or keydemo");
    for (int i = 0; i < hosted_program_count; ++i)
        if (program == hosted_programs[i].name) options.main_procedure = hosted_programs[i].main_procedure;
    if (!options.main_procedure) usage_error("no program called " + program);
    options.program_name = program;
    if (!options.headless && !options.key_script.empty()) usage_error("--keys is for --headless runs");

    if (options.headless) return run_headless(options);
    run_in_terminal(options);
}
