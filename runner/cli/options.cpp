/*
 * Turns argv into a filled pcsim_options, or into one message about the first mistake found. A
 * table of options goes to read_command_line, which sets flags and some texts straight into the
 * result and leaves the other texts in local strings; these are then checked, converted and stored
 * in a fixed order. A mistake at any depth is thrown as an options_mistake, so the checks need no
 * error returns. read_options catches it for callers that want the message, and parse_options
 * prints it and ends the process. The help's footer is built from the same tables of programs,
 * speeds and keys.
 */
#include "options.h"

#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <set>

#include "command_line.h"
#include "key_script.h"
#include "printable_text.h"
#include "programs.h"
#include "terminal_input.h"

namespace {

// The help's footer prints this number too, so the text and the real exit code change together.
constexpr int USAGE_ERROR_EXIT_CODE = 2;

// "timerdemo or keydemo", with `last` between the last two.
std::string program_names(const char* last = " or ")
{
    // The first name gets no separator and the final one gets `last`: three programs give "a, b or
    // c", two give "a or b", and one stands alone.
    std::string names;
    for (int i = 0; i < hosted_program_count; ++i)
        names += std::string(i == 0                          ? ""
                             : i + 1 == hosted_program_count ? last
                                                             : ", ") +
                 hosted_programs[i].name;
    return names;
}

// The processor cores that --core names, those of this build.
struct core_name {
    const char* name;
    sim::processor_core_kind kind;
};
// A row here is only a spelling: whether the core can be chosen is asked of
// sim::processor_core_available, both for the error message and when --core is checked.
constexpr core_name core_names[] = {
    {"library", sim::processor_core_kind::library},
    {"interpreter", sim::processor_core_kind::interpreter},
};

std::string available_core_names()
{
    std::string names;
    for (const core_name& core : core_names)
        if (sim::processor_core_available(core.kind)) names += std::string(names.empty() ? "" : " or ") + core.name;
    return names;
}

std::string default_core_name()
{
    // Compares with the core the simulator itself would choose, so the help follows that choice; a
    // kind without a row in core_names gives an empty name.
    for (const core_name& core : core_names)
        if (core.kind == sim::chosen_processor_core()) return core.name;
    return "";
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
    // Runs only when the help is printed, since read_command_line gets the function itself and not
    // its text.
    std::string text = "\nPrograms:\n";
    // One buffer serves every formatted line; snprintf cuts at 255 characters, so long fixed text
    // is appended to the string directly instead.
    char line[256];
    for (int i = 0; i < hosted_program_count; ++i) {
        snprintf(line, sizeof line, "  %-10s %s\n", hosted_programs[i].name, hosted_programs[i].description);
        text += line;
    }
    text += std::string("\nIn the terminal every key typed goes to the PC as scan codes, Ctrl+C and Ctrl+Z\n"
                        "included. Press ") +
            STAND_IN_PREFIX_NAME + " and then:\n";
    for (int i = 0; i < stand_in_key_count; ++i) {
        // A blank would be invisible in the key column, so it is spelled out as a word.
        std::string typed = stand_in_keys[i].typed[0] == ' ' ? "Space" : stand_in_keys[i].typed;
        snprintf(line, sizeof line, "  %-6s %s\n", typed.c_str(), stand_in_keys[i].description);
        text += line;
    }
    // The range includes both ends, hence the minus 1. The kinds named in the text after it are
    // written by hand, seven of them, and must be kept in step with FILTER_KEY_COUNT and the keys'
    // order.
    snprintf(line, sizeof line, "  %c-%c    hide or show a kind of trace line: ", FIRST_FILTER_KEY,
             FIRST_FILTER_KEY + FILTER_KEY_COUNT - 1);
    text += line;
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

// A mistake in the options, thrown from where it is found to read_options, which returns it.
struct options_mistake {
    std::string message;
};

// Never returns, so callers go on as if the check had passed. When read_command_line calls it
// through the command_line's function, the throw crosses only C++ frames, and the popt context has
// been freed just before.
[[noreturn]] void usage_error(const run_options&, const std::string& message) { throw options_mistake{message}; }

// A key script or a list of commands is a few lines of text; what goes on for longer (a device,
// a pipe that never ends) is not one.
constexpr size_t LONGEST_SCRIPT = 1 << 20;

// Too long is kept apart from unreadable because script_file words the two differently.
enum class file_read { read, unreadable, too_long };

file_read read_script(const std::string& path, std::string& content)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return file_read::unreadable;
    // Room for one byte past the limit tells a full file from a longer one: 1048576 bytes are
    // accepted, while a file that yields 1048577 is too long. Reading stops there, so an endless
    // pipe does not fill memory.
    content.resize(LONGEST_SCRIPT + 1);
    content.resize(fread(content.data(), 1, content.size(), file));
    // Must be asked before fclose, after which the stream is gone. It also catches a directory,
    // which fopen can open for reading on Linux but fread cannot read.
    bool failed = ferror(file);
    fclose(file);
    if (failed) return file_read::unreadable;
    return content.size() > LONGEST_SCRIPT ? file_read::too_long : file_read::read;
}

// The text of the file `path` that an option names, a `kind` of script; what cannot be read, or
// is too long to be one, ends the run with a usage error.
std::string script_file(const run_options& options, const std::string& path, const std::string& kind)
{
    std::string content;
    file_read read = read_script(path, content);
    // Neither call returns, so the content handed back below is always a whole file within the
    // limit.
    if (read == file_read::unreadable) usage_error(options, "cannot read the " + kind + " " + path);
    if (read == file_read::too_long)
        usage_error(options, "the " + kind + " " + path + " goes on past " + std::to_string(LONGEST_SCRIPT / 1024) +
                                 " KiB: not a " + kind);
    return content;
}

// A whole number from `lowest` to `highest`, in decimal.
bool read_whole_number(const std::string& text, int lowest, int highest, int& number)
{
    char* end = nullptr;
    // strtol stops at the first character it cannot use, so "60x" leaves *end at 'x' and is
    // refused. Empty text would pass that test as 0 and needs its own. A value too big for long
    // comes back as the largest or smallest long, which the range check refuses. `number` is
    // written only on success.
    long value = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || value < lowest || value > highest) return false;
    number = int(value);
    return true;
}

// "A:B" in seconds, B after A; "A:" to the run's end (`to` 0).
bool parse_window(const std::string& text, sim::clocks& from, sim::clocks& to)
{
    // "1:3.5" gives 1 s and 3.5 s, and "2:" gives 2 s and 0. "2:2" and "3:1" fail, as the end must
    // lie strictly after the start. `from` may already be written when the result is false.
    size_t colon = text.find(':');
    if (colon == std::string::npos || !parse_duration(text.substr(0, colon), from)) return false;
    std::string end = text.substr(colon + 1);
    if (end.empty()) {
        to = 0;
        return true;
    }
    return parse_duration(end, to) && to > from;
}

// The reading itself; each mistake is thrown as an options_mistake.
void read_options_or_throw(int argc, char** argv, pcsim_options& parsed)
{
    run_options& options = parsed.run;
    terminal_options& terminal = parsed.terminal;
    // basename may change the text it is given and return a pointer into it, so it works on a
    // copy. The name is stored before anything here can throw a mistake, because parse_options
    // puts it at the head of the message.
    std::string typed = argc > 0 ? argv[0] : "pcsim";
    options.command_name = basename(typed.data());
    terminal.colours = detect_colour_depth();

    // `speed` starts as the default's name, so the lookup below needs no case for an option not
    // given; for colours, fps and the time limit, empty text means the default stays.
    std::string program, keys, keys_file, time_limit, speed = clock_speeds[options.speed].name, colours, fps;
    std::string commands, commands_file, core;
    bool no_panel = false, no_status = false;
    bool binary = false;
    std::string timeline_window;

    // Indexes into the group titles passed to command_line below, where 0 is the group without a
    // title; the order there must match.
    const int in_terminal = 1, headless = 2;
    // Order matters for a row with empty help: "colors" takes its value and target from the row
    // just before it, and is reported in `given` as "--colours". A row put between the two would
    // redirect it.
    const std::vector<option_row> rows = {
        {"binary", nullptr,
         "the real .COM file the DOS build made (build/dos), run instruction by instruction "
         "on the simulated PC's processor core",
         0, &binary},
        {"core", "library|interpreter",
         "with --binary, the processor core that runs it: the library's (Debian's unicorn) or our own "
         "interpreter's, step for step alike (default " + default_core_name() + ")",
         0, nullptr, &core},
        {"trace", nullptr,
         "the trace in a pane beside or below the screen (with --headless: on standard error)", in_terminal,
         &options.trace},
        {"no-panel", nullptr, "no hardware panel (shown where there is room)", in_terminal, &no_panel},
        {"no-status", nullptr, "no status line (the last row)", in_terminal, &no_status},
        {"colours", "true|256|16", "colour depth (default: from COLORTERM and TERM)", in_terminal, nullptr,
         &colours},
        {"colors", nullptr, "", in_terminal},
        {"fps", "N", "draw at most N frames a second (default 60)", in_terminal, nullptr, &fps},
        {"speed", "SPEED", "the virtual clock to real time: " + speed_names(), in_terminal, nullptr, &speed},
        {"paused", nullptr, "start with the virtual clock paused", in_terminal, &options.paused},
        {"record", "FILE",
         "every key of the session at its virtual time into FILE, a key script for --keys-file "
         "to replay",
         in_terminal, nullptr, &terminal.record_file},

        {"headless", nullptr,
         "the virtual clock, keys from a script, the final screen on standard output, the "
         "program's exit code",
         headless, &parsed.headless},
        {"keys", "SCRIPT",
         "keys as TIME:KEY items: \"0.5:Enter +2:Pause +1:A\". TIME in seconds (or 250ms) from "
         "the start, or +TIME after the item before. KEY a letter, digit, Enter, Esc, Space, Tab, "
         "Backspace, F1-F12, Up, Down, Left, Right, Shift, RightShift, Ctrl, RightCtrl, Alt, "
         "RightAlt, CapsLock, NumLock, ScrollLock, Pause, Ctrl+Break, with Shift+, Ctrl+, Alt+ "
         "before any of them, or a raw byte for port 60h as 0xNN. Without --headless, the keys "
         "are replayed in the terminal.",
         headless, nullptr, &keys},
        {"keys-file", "FILE", "the same from a file (# starts a comment)", headless, nullptr, &keys_file},
        {"time-limit", "SECONDS", "of virtual time (default 600)", headless, nullptr, &time_limit},
        {"attributes", nullptr, "the final screen's attributes too, as runs per row", headless,
         &parsed.headless_run.attributes},
        {"trace-file", "FILE", "the trace into FILE (in the terminal too)", headless, nullptr,
         &options.trace_file},
        {"timeline", "FILE",
         "a picture of the interrupts in time into FILE, an SVG file: ticks, BIOS count, "
         "keyboard bytes, fills",
         headless, nullptr, &parsed.headless_run.timeline_file},
        {"timeline-window", "A:B",
         "the picture's stretch of virtual time, in seconds (A: from A to the end; "
         "default: the whole run)",
         headless, nullptr, &timeline_window},
        {"commands", "COMMANDS",
         "the debugger's commands, with --binary: \"break timer_tick_handler; continue; finish\". "
         "The program stops before its first instruction for them; when they run out it runs on to "
         "its end. Their output goes to standard output. \"help\" lists them.",
         headless, nullptr, &commands},
        {"commands-file", "FILE", "the same from a file, one a line (# starts a comment)", headless, nullptr,
         &commands_file},
    };
    const command_line line{
        "Runs PROGRAM on the simulated PC: in this terminal on the wall clock, or headless.",
        "PROGRAM",
        {nullptr, "In the terminal (the default):", "Headless (for scripts and bug reports):"},
        help_footer,
        [&](const std::string& message) { usage_error(options, message); }};
    // --help ends the process inside this call, so it works without a program and before any of
    // the checks below.
    std::set<std::string> given = read_command_line(argc, argv, line, rows, program);
    if (!colours.empty()) {
        const std::map<std::string, colour_depth> depths = {{"true", colour_depth::true_colour},
                                                            {"256", colour_depth::xterm_256},
                                                            {"16", colour_depth::ansi_16}};
        if (!depths.count(colours)) usage_error(options, "--colours is true, 256 or 16, not " + colours);
        terminal.colours = depths.at(colours);
    }
    if (!fps.empty() && !read_whole_number(fps, 1, 1000, terminal.frames_per_second))
        usage_error(options, "--fps needs a number of frames from 1 to 1000, not " + fps);
    if (find_clock_speed(speed) < 0)
        usage_error(options, "--speed is one of " + speed_names() + ", not " + speed);

    if (program.empty()) usage_error(options, "which program? " + program_names());
    // Copies what the run needs from the matching row. The path is pasted together at compile time
    // up to the slash, so DOS_BUILD_DIRECTORY has to be a string literal.
    for (int i = 0; i < hosted_program_count; ++i) {
        if (program != hosted_programs[i].name) continue;
        options.main_procedure = hosted_programs[i].main_procedure;
        options.watch = hosted_programs[i].watch;
        if (binary) options.com_path = std::string(DOS_BUILD_DIRECTORY "/") + hosted_programs[i].com_file;
    }
    // An unset main_procedure is the sign that no row matched, so each row in hosted_programs
    // needs one.
    if (!options.main_procedure)
        usage_error(options, "no program called " + program + "; the programs are " + program_names(" and "));
    options.program_name = program;
    if (binary && access(options.com_path.c_str(), R_OK) != 0)
        usage_error(options, "no " + options.com_path + ": the DOS build makes it (cmake --build build)");
    // Asks `given`, not whether the text is empty, so an empty name is refused as well.
    // options.core stays unset unless the name is known and this build has that core; both
    // failures get the same message.
    if (given.count("--core")) {
        if (!binary) usage_error(options, "--core is for --binary");
        for (const core_name& each : core_names)
            if (core == each.name && sim::processor_core_available(each.kind)) options.core = each.kind;
        if (!options.core) usage_error(options, "--core is " + available_core_names() + ", not " + core);
    }
    terminal.panel = !no_panel;
    terminal.status_line = !no_status;
    // Cannot be negative here: the same name was looked up and checked above.
    options.speed = find_clock_speed(speed);
    // No time at all would stop the machine before the program's first instruction.
    constexpr sim::clocks LONGEST_TIME_LIMIT = sim::seconds(1000000);
    // The order of the tests matters: parse_duration must store the limit before it is compared.
    // Exactly 1000000 seconds still passes.
    if (!time_limit.empty() &&
        (!parse_duration(time_limit, parsed.headless_run.time_limit) || parsed.headless_run.time_limit == 0 ||
         parsed.headless_run.time_limit > LONGEST_TIME_LIMIT))
        usage_error(options, "--time-limit needs seconds of virtual time, more than 0 and up to 1000000 "
                             "(e.g. 30 or 2.5), not " + time_limit);
    // The newline ends the last item, so the text of --keys and that of --keys-file, which follows
    // it, cannot run together. Both may be given.
    options.key_script = keys + "\n";
    if (!keys_file.empty()) options.key_script += script_file(options, keys_file, "key script") + "\n";
    // Done before the file's text is appended, so only semicolons typed in --commands become line
    // ends: "continue; finish" turns into two lines, and the file's stay as they are.
    for (char& c : commands)
        if (c == ';') c = '\n';
    parsed.headless_run.debugger_commands = commands + "\n";
    if (!commands_file.empty())
        parsed.headless_run.debugger_commands += script_file(options, commands_file, "list of commands") + "\n";
    // Judged by the names given, not by values: --speed with its default value is still refused
    // with --headless. Options not listed here, such as --keys and --trace-file, pass in both
    // modes.
    if (parsed.headless) {
        for (const char* option : {"--record", "--speed", "--paused"})
            if (given.count(option)) usage_error(options, std::string(option) + " is for the terminal");
    } else {
        for (const char* option : {"--timeline", "--timeline-window", "--commands", "--commands-file"})
            if (given.count(option)) usage_error(options, std::string(option) + " is for --headless");
    }
    if (!timeline_window.empty() &&
        !parse_window(timeline_window, parsed.headless_run.timeline_from, parsed.headless_run.timeline_to))
        usage_error(options, "--timeline-window needs seconds A:B with A before B, e.g. 1:3.5 or 2:");
}

}  // namespace

bool read_options(int argc, char** argv, pcsim_options& parsed, std::string& mistake)
{
    // Only options_mistake is turned into a false return; other exceptions go on to the caller.
    // After a mistake, `parsed` keeps whatever was stored before it.
    try {
        read_options_or_throw(argc, argv, parsed);
        return true;
    } catch (const options_mistake& found) {
        mistake = found.message;
        return false;
    }
}

pcsim_options parse_options(int argc, char** argv)
{
    pcsim_options parsed;
    std::string mistake;
    if (read_options(argc, argv, parsed, mistake)) return parsed;
    // The message quotes what was typed or read: its control bytes are written out.
    std::string command = printable_text(parsed.run.command_name);
    // Goes to standard error, leaving standard output to the run's own results.
    fprintf(stderr, "%s: %s\nTry %s --help.\n", command.c_str(), printable_text(mistake).c_str(), command.c_str());
    exit(USAGE_ERROR_EXIT_CODE);
}
