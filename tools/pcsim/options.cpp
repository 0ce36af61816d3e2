/*
 * Turns the command line into the pcsim_options that main hands to the terminal or the headless
 * run. CLI11 first fills in the options; the checks it cannot make then follow in one fixed pass:
 * the program, the file for --binary, times, scripts, and last the options that belong to the
 * other mode. A mistake ends the process through usage_error, so a result that is returned has
 * passed each of these checks. Programs and speeds come from their tables, for the help as well as
 * for the lookup. Script files are read here, so the result carries their text and not their
 * paths.
 */
#include "options.h"

#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <map>

#include "key_script.h"
#include "programs.h"
#include "terminal_input.h"

namespace {

constexpr int USAGE_ERROR_EXIT_CODE = 2;

// "timerdemo or keydemo", with `last` between the last two.
std::string program_names(const char* last = " or ")
{
    // The test for the first name comes before the one for the last, so a table of one program
    // gives just its name. Three names a, b and c give "a, b or c".
    std::string names;
    for (int i = 0; i < hosted_program_count; ++i)
        names += std::string(i == 0                          ? ""
                             : i + 1 == hosted_program_count ? last
                                                             : ", ") +
                 hosted_programs[i].name;
    return names;
}

std::string speed_names()
{
    std::string names;
    for (int i = 0; i < clock_speed_count; ++i) names += std::string(i ? ", " : "") + clock_speeds[i].name;
    return names;
}

// What --help says after the options: the keys, the trace, the exit codes.
std::string help_footer()
{
    std::string text = "\nPrograms:\n";
    // snprintf cuts a longer line off at 255 characters, so a table's description has to fit in
    // what the name column leaves.
    char line[256];
    for (int i = 0; i < hosted_program_count; ++i) {
        snprintf(line, sizeof line, "  %-10s %s\n", hosted_programs[i].name, hosted_programs[i].description);
        text += line;
    }
    text += std::string("\nIn the terminal every key typed goes to the PC as scan codes, Ctrl+C and Ctrl+Z\n"
                        "included. Press ") +
            STAND_IN_PREFIX_NAME + " and then:\n";
    for (int i = 0; i < stand_in_key_count; ++i) {
        // A blank would not be seen in the key column, so the space key is spelled out.
        std::string typed = stand_in_keys[i].typed[0] == ' ' ? "Space" : stand_in_keys[i].typed;
        snprintf(line, sizeof line, "  %-6s %s\n", typed.c_str(), stand_in_keys[i].description);
        text += line;
    }
    // The last key is worked out from the first and the count: seven filters starting at '1' would
    // show as 1-7.
    snprintf(line, sizeof line, "  %c-%c    hide or show a kind of trace line: ", FIRST_FILTER_KEY,
             FIRST_FILTER_KEY + FILTER_KEY_COUNT - 1);
    text += line;
    // These names are written out by hand in the order of the filter keys, so a change to the
    // filters has to be made here too.
    text += "timer, keyboard, ports, vectors,\n         screen, calls, handler ports (hidden at first)\n";
    text += std::string("  ") + STAND_IN_PREFIX_NAME + " again sends " + STAND_IN_PREFIX_NAME + " itself.\n";
    text += "While the clock is paused, PgUp, PgDn, Home and End scroll the trace pane.\n"
            "When the program has ended, its last screen and the trace stay until a key.\n"
            "\nThe trace, a line as each thing happens: every timer tick (IRQ0) with its chain\n"
            "to the BIOS and the BIOS tick count or its EOI; every keyboard byte (IRQ1) with\n"
            "what the program's handler did with it and who acknowledged it; port writes;\n"
            "vector changes.\n";
    snprintf(line, sizeof line,
             "\nExit code: the program's; %d when the simulated PC stopped without the program\n"
             "ending (a hang, the time limit, a fault, or %s q); %d for a mistake in the\n"
             "options.",
             MACHINE_STOPPED_EXIT_CODE, STAND_IN_PREFIX_NAME, USAGE_ERROR_EXIT_CODE);
    return text + line;
}

// Never returns, so the checks in parse_options need no else: what follows a failed check does not
// run. The message goes to standard error, apart from the screen that a headless run prints on
// standard output.
[[noreturn]] void usage_error(const run_options& options, const std::string& message)
{
    fprintf(stderr, "%s: %s\nTry %s --help.\n", options.command_name.c_str(), message.c_str(),
            options.command_name.c_str());
    exit(USAGE_ERROR_EXIT_CODE);
}

// A key script or a list of commands is a few lines of text; what goes on for longer (a device,
// a pipe that never ends) is not one.
constexpr size_t LONGEST_SCRIPT = 1 << 20;

// too_long is kept apart from unreadable because the user gets a different message for each.
enum class file_read { read, unreadable, too_long };

file_read read_script(const std::string& path, std::string& content)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return file_read::unreadable;
    // Room for one byte more than the limit: a file of exactly 1048576 bytes is accepted, and one
    // more byte read proves it too long without going to the end of an endless source.
    content.resize(LONGEST_SCRIPT + 1);
    file.read(content.data(), std::streamsize(content.size()));
    // Drops the part of the buffer that the read did not fill; an empty file leaves an empty
    // string, which counts as read.
    content.resize(size_t(file.gcount()));
    // A file shorter than the buffer, the usual case, sets the stream's eof and fail bits, so only
    // bad() tells of a real error.
    if (file.bad()) return file_read::unreadable;
    return content.size() > LONGEST_SCRIPT ? file_read::too_long : file_read::read;
}

// "A:B" in seconds, B after A; "A:" to the run's end (`to` 0).
bool parse_window(const std::string& text, sim::clocks& from, sim::clocks& to)
{
    // "1:3.5" gives from 1 s and to 3.5 s; text without a colon is refused. `from` may already be
    // set when the result is false, so the caller must not use it then.
    size_t colon = text.find(':');
    if (colon == std::string::npos || !parse_duration(text.substr(0, colon), from)) return false;
    std::string end = text.substr(colon + 1);
    if (end.empty()) {
        to = 0;
        return true;
    }
    // An end equal to the start, as in "3:3", is refused as well as one before it.
    return parse_duration(end, to) && to > from;
}

}  // namespace

pcsim_options parse_options(int argc, char** argv)
{
    pcsim_options parsed;
    // References into the result: the options bound to them below are written straight into what
    // is returned.
    run_options& options = parsed.run;
    terminal_options& terminal = parsed.terminal;
    // basename may change the text it is given and return a pointer into it, so it works on a
    // copy, and the name is stored while that copy is alive.
    std::string typed = argc > 0 ? argv[0] : "pcsim";
    options.command_name = basename(typed.data());
    // Set before parsing, so that --colours can replace what was detected.
    terminal.colours = detect_colour_depth();

    CLI::App app("Runs PROGRAM on the simulated PC: in this terminal on the wall clock,\nor headless.",
                 options.command_name);
    // The function itself is passed, not its text, so the footer is put together only when help is
    // asked for.
    app.footer(help_footer);
    app.get_formatter()->column_width(26);
    // `speed` starts as the default speed's name, so the lookup after parsing gives the default
    // back when --speed is not typed.
    std::string program, keys, keys_file, time_limit, speed = clock_speeds[options.speed].name;
    // Not marked as required: a missing program is caught after parsing, where the message can
    // list the names.
    app.add_option("PROGRAM", program, program_names())->type_name("");
    bool no_panel = false, no_status = false;

    // The groups only arrange the help. Which options a mode refuses is decided by the two lists
    // at the end of this function.
    const char* in_terminal = "In the terminal (the default)";
    bool binary = false;
    app.add_flag("--binary", binary,
                 "the real .COM file the DOS build made (build/dos), run instruction\nby instruction on the "
                 "simulated PC's processor core");
    app.add_flag("--trace", options.trace,
                 "the trace in a pane beside or below the screen\n(with --headless: on standard error)")
        ->group(in_terminal);
    app.add_flag("--no-panel", no_panel, "no hardware panel (shown where there is room)")->group(in_terminal);
    app.add_flag("--no-status", no_status, "no status line (the last row)")->group(in_terminal);
    std::map<std::string, colour_depth> depths = {
        {"true", colour_depth::true_colour}, {"256", colour_depth::xterm_256}, {"16", colour_depth::ansi_16}};
    // The transformer turns the typed name into its enum value, 256 into xterm_256, and makes an
    // unknown name a parse error.
    app.add_option("--colours,--colors", terminal.colours, "colour depth (default: from COLORTERM and TERM)")
        ->transform(CLI::CheckedTransformer(depths))
        ->option_text("true|256|16")
        ->group(in_terminal);
    // 0 has to be kept out because the terminal session divides one second by this number to get
    // its frame interval: 60 gives about 16.7 ms.
    app.add_option("--fps", terminal.frames_per_second, "draw at most N frames a second (default 60)")
        ->check(CLI::Range(1, 1000))
        ->option_text("N")
        ->group(in_terminal);
    // The lambda is called on the spot to make the list of names, so an unknown speed is already
    // refused while parsing.
    app.add_option("--speed", speed, "the virtual clock to real time: " + speed_names())
        ->check(CLI::IsMember([] {
            std::vector<std::string> names;
            for (int i = 0; i < clock_speed_count; ++i) names.push_back(clock_speeds[i].name);
            return names;
        }()))
        ->option_text("SPEED")
        ->group(in_terminal);
    app.add_flag("--paused", options.paused, "start with the virtual clock paused")->group(in_terminal);
    app.add_option("--record", terminal.record_file,
                   "every key of the session at its virtual time into\n"
                   "FILE, a key script for --keys-file to replay")
        ->option_text("FILE")
        ->group(in_terminal);

    const char* headless = "Headless (for scripts and bug reports)";
    app.add_flag("--headless", parsed.headless,
                 "the virtual clock, keys from a script, the final\n"
                 "screen on standard output, the program's exit code")
        ->group(headless);
    app.add_option("--keys", keys,
                   "keys as TIME:KEY items: \"0.5:Enter +2:Pause +1:A\".\n"
                   "TIME in seconds (or 250ms) from the start, or +TIME\n"
                   "after the item before. KEY a letter, digit, Enter,\n"
                   "Esc, Space, Tab, Backspace, F1-F12, Up, Down, Left,\n"
                   "Right, Shift, RightShift, Ctrl, RightCtrl, Alt,\n"
                   "RightAlt, CapsLock, NumLock, ScrollLock, Pause,\n"
                   "Ctrl+Break, with Shift+, Ctrl+, Alt+ before any of\n"
                   "them, or a raw byte for port 60h as 0xNN. Without\n"
                   "--headless, the keys are replayed in the terminal.")
        ->option_text("SCRIPT")
        ->group(headless);
    app.add_option("--keys-file", keys_file, "the same from a file (# starts a comment)")
        ->option_text("FILE")
        ->group(headless);
    app.add_option("--time-limit", time_limit, "of virtual time (default 600)")
        ->option_text("SECONDS")
        ->group(headless);
    app.add_flag("--attributes", parsed.headless_run.attributes,
                 "the final screen's attributes too, as runs per row")
        ->group(headless);
    app.add_option("--trace-file", options.trace_file, "the trace into FILE (in the terminal too)")
        ->option_text("FILE")
        ->group(headless);

    std::string commands, commands_file;
    app.add_option("--commands", commands,
                   "the debugger's commands, with --binary: \"break\n"
                   "timer_tick_handler; continue; finish\". The program\n"
                   "stops before its first instruction for them; when\n"
                   "they run out it runs on to its end. Their output\n"
                   "goes to standard output. \"help\" lists them.")
        ->option_text("COMMANDS")
        ->group(headless);
    app.add_option("--commands-file", commands_file, "the same from a file, one a line (# starts a comment)")
        ->option_text("FILE")
        ->group(headless);

    std::string timeline_window;
    app.add_option("--timeline", parsed.headless_run.timeline_file,
                   "a picture of the interrupts in time into FILE, an\n"
                   "SVG file: ticks, BIOS count, keyboard bytes, fills")
        ->option_text("FILE")
        ->group(headless);
    app.add_option("--timeline-window", timeline_window,
                   "the picture's stretch of virtual time, in seconds\n"
                   "(A: from A to the end; default: the whole run)")
        ->option_text("A:B")
        ->group(headless);

    try {
        // CallForHelp is itself a kind of ParseError, so it has to be caught first; otherwise
        // --help would end as a usage error with exit code 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        fputs(app.help().c_str(), stdout);
        exit(0);
    } catch (const CLI::ParseError& error) {
        usage_error(options, error.what());
    }

    if (program.empty()) usage_error(options, "which program? " + program_names());
    for (int i = 0; i < hosted_program_count; ++i) {
        if (program != hosted_programs[i].name) continue;
        // A main_procedure still null after the loop means that no name matched, so each table
        // entry needs one.
        options.main_procedure = hosted_programs[i].main_procedure;
        options.watch = hosted_programs[i].watch;
        // com_path stays empty without --binary, and main takes an empty path as the sign to run
        // main_procedure instead.
        if (binary) options.com_path = std::string(DOS_BUILD_DIRECTORY "/") + hosted_programs[i].com_file;
    }
    if (!options.main_procedure)
        usage_error(options, "no program called " + program + "; the programs are " + program_names(" and "));
    options.program_name = program;
    if (binary && access(options.com_path.c_str(), R_OK) != 0)
        usage_error(options, "no " + options.com_path + ": the DOS build makes it (cmake --build build)");
    terminal.panel = !no_panel;
    terminal.status_line = !no_status;
    options.speed = find_clock_speed(speed);
    if (!time_limit.empty() && !parse_duration(time_limit, parsed.headless_run.time_limit))
        usage_error(options, "--time-limit needs seconds, e.g. 30 or 2.5");
    // The --keys text comes first and the file's after it. The newline keeps the two apart:
    // "0.5:Enter" and a file with "+1:A" become two lines, and a comment at the end of --keys
    // cannot swallow the file's first line.
    options.key_script = keys + "\n";
    if (!keys_file.empty()) {
        std::string content;
        file_read read = read_script(keys_file, content);
        if (read == file_read::unreadable) usage_error(options, "cannot read the key script " + keys_file);
        if (read == file_read::too_long)
            usage_error(options, "the key script " + keys_file + " goes on past " +
                                     std::to_string(LONGEST_SCRIPT / 1024) + " KiB: not a key script");
        options.key_script += content + "\n";
    }
    // "continue; finish" becomes two lines, the form a commands file has. This runs before the
    // file is appended, so semicolons in the file stay as they are.
    for (char& c : commands)
        if (c == ';') c = '\n';
    parsed.headless_run.debugger_commands = commands + "\n";
    if (!commands_file.empty()) {
        std::string content;
        file_read read = read_script(commands_file, content);
        if (read == file_read::unreadable) usage_error(options, "cannot read the commands " + commands_file);
        if (read == file_read::too_long)
            usage_error(options, "the commands " + commands_file + " go on past " +
                                     std::to_string(LONGEST_SCRIPT / 1024) + " KiB: not a list of commands");
        parsed.headless_run.debugger_commands += content + "\n";
    }
    if (parsed.headless) {
        // count() tells whether the option was typed, so --speed is refused even with the
        // default's name. Each name here must be one added above: CLI11 throws for an unknown one,
        // and this is outside the try block.
        for (const char* option : {"--record", "--speed", "--paused"})
            if (app.count(option)) usage_error(options, std::string(option) + " is for the terminal");
    } else {
        // --keys and --keys-file are not in this list because the terminal replays them too.
        for (const char* option : {"--timeline", "--timeline-window", "--commands", "--commands-file"})
            if (app.count(option)) usage_error(options, std::string(option) + " is for --headless");
    }
    // Without the option the window keeps its defaults. In the terminal the check above has
    // already refused it, whatever its text.
    if (!timeline_window.empty() &&
        !parse_window(timeline_window, parsed.headless_run.timeline_from, parsed.headless_run.timeline_to))
        usage_error(options, "--timeline-window needs seconds A:B with A before B, e.g. 1:3.5 or 2:");
    return parsed;
}
