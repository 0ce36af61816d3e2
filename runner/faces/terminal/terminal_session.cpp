// In the terminal: the program runs on the simulated PC in this process, paced to the wall clock
// at the speed chosen. Between two of its platform calls the machine's poll hook waits until real
// time has caught up with the virtual clock, turns what was typed into keyboard bytes or the
// runner's own actions, and redraws what changed. While the clock is held (paused, the process
// stopped, a terminal too small) the hook waits for input without the machine moving on.
//
// The terminal is put back on every way out: the program's end (every end of the machine goes
// through its end hook, which first shows the final screen until a key), a signal, the runner's
// quit key, and while the process is stopped.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <optional>

#include "terminal_session.h"

#include "debugger.h"
#include "debugger_console.h"
#include "hardware_panel.h"
#include "machine_state.h"
#include "processor.h"
#include "screen_layout.h"
#include "status_line.h"
#include "terminal_input.h"
#include "terminal_screen.h"
#include "trace.h"
#include "view_session.h"

namespace {

constexpr int INPUT = STDIN_FILENO, OUTPUT = STDOUT_FILENO;
constexpr double ESCAPE_WAIT_SECONDS = 0.03;      // after a lone ESC, for the rest of a sequence
constexpr double INPUT_INTERVAL_SECONDS = 0.005;  // how often a clock running flat out looks for keys

const char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
const char LEAVE_SCREEN[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The PC keys that scroll the trace pane while the clock is paused.
struct scroll_key {
    uint8_t scan;
    trace_scroll where;
};
constexpr scroll_key scroll_keys[] = {{0x49, trace_scroll::page_up},
                                      {0x51, trace_scroll::page_down},
                                      {0x47, trace_scroll::home},
                                      {0x4F, trace_scroll::end}};

run_options options;
terminal_options terminal;
termios saved_settings;
bool terminal_taken, terminal_ever_taken;
// Set by the signal handlers. These signals are blocked but while the runner waits for input,
// so that a wait always wakes for them.
volatile sig_atomic_t size_changed, continued, stop_asked;
sigset_t waiting_mask;

view_session session;
int panel_rows(int columns) { return session.panel().rows(columns); }
FILE* trace_file;
FILE* record_file;
input_decoder decoder;
double escape_since = -1;
double last_frame = -1, last_input;
bool redraw;  // something changed that the next frame must show, held or not

std::vector<int> layouts;  // those that fit the terminal, as indexes into layout_choices
int layout_index = -1;
bool layout_chosen;  // with the layout key: kept through a resize wherever it still fits
bool trace_wanted;   // --trace, until the learner goes on without it in a terminal too small for it
screen_layout layout;
std::string too_small;  // why the PC is held, when the terminal is too small for it

bool ended;
// The search of the trace, while it is open: its text, and whether Enter found it (then n and N
// go to the next and the previous match).
std::string pattern;
bool pattern_found;
// Why a key did nothing, on the status line for a while or, with the clock held, until a key.
std::string note;
double note_since;
constexpr double NOTE_SECONDS = 3;
std::string ending;  // the status line at the end
bool leave_now;

// The debugger of a real .COM (--binary): its command line (open: what is typed goes to it),
// and its stops, where the clock is paused and the learner's commands are taken until one runs
// the processor on.
std::optional<debugger> learner_debugger;
debugger_console console;
bool command_open;
bool at_debugger_stop;
bool runs_on;  // a command at the stop ran the processor on

double wall_clock()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void write_all(const char* data, size_t length)
{
    while (length > 0) {
        ssize_t written = write(OUTPUT, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        length -= size_t(written);
    }
}

// Only calls that are safe in a signal handler.
void give_terminal_back()
{
    if (!terminal_taken) return;
    terminal_taken = false;
    write_all(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    tcsetattr(INPUT, TCSADRAIN, &saved_settings);
}

void take_terminal()
{
    termios raw = saved_settings;
    // Every key reaches the PC, Ctrl+C and Ctrl+Z included: no signals, no line editing, no echo.
    raw.c_lflag &= tcflag_t(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // What was typed before the PC was there to take it (while the runner was built) is not
    // for the PC: an Enter typed then would start or end the program unseen.
    tcsetattr(INPUT, terminal_ever_taken ? TCSANOW : TCSAFLUSH, &raw);
    write_all(ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
    terminal_taken = terminal_ever_taken = true;
}

void plan_screen()
{
    winsize size = {};
    if (ioctl(OUTPUT, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) size.ws_row = 25, size.ws_col = 80;
    // After a resize the best layout that fits, unless the learner chose one.
    bool known = layout_index >= 0 && layout_index < int(layouts.size());
    int chosen = layout_chosen && known ? layouts[size_t(layout_index)] : -1;
    layouts = fitting_layouts(size.ws_row, size.ws_col, terminal.status_line, trace_wanted, terminal.panel,
                              HARDWARE_PANEL_WIDTH, panel_rows);
    layout_index = 0;
    for (size_t i = 0; i < layouts.size(); ++i)
        if (layouts[i] == chosen) layout_index = int(i);
    too_small.clear();
    if (layouts.empty()) {
        bool fits_without_trace = trace_wanted && !fitting_layouts(size.ws_row, size.ws_col, terminal.status_line,
                                                                   false, terminal.panel, HARDWARE_PANEL_WIDTH,
                                                                   panel_rows)
                                                       .empty();
        too_small = too_small_text(size.ws_row, size.ws_col, terminal.status_line, trace_wanted) +
                    " The PC waits until the terminal is resized; " +
                    (fits_without_trace ? std::string(STAND_IN_PREFIX_NAME) + " v goes on without the trace, " : "") +
                    STAND_IN_PREFIX_NAME + " q quits.";
        layout = {};
        layout.rows = size.ws_row;
        layout.columns = size.ws_col;
    } else {
        plan_layout(size.ws_row, size.ws_col, terminal.status_line,
                    layout_choices[layouts[size_t(layout_index)]], HARDWARE_PANEL_WIDTH, panel_rows,
                    layout);
    }
    screen_reset(layout, terminal.colours);
    redraw = true;
}

bool held() { return session.clock().paused() || !too_small.empty() || ended; }

// The debugger's pane in place of the trace's: at its stops, with its command line open, and
// while an instruction step holds the processor.
bool debugger_shown()
{
    return learner_debugger && (at_debugger_stop || command_open ||
                                (!session.stepped_instruction().empty() && session.clock().paused()));
}

// The debugger's pane needs the trace pane's place: a layout without it gives way to one with it,
// where one fits, as an instruction step or a stop begins.
void make_room_for_the_debugger()
{
    if (!debugger_shown() || layout.trace.shown() || trace_wanted) return;
    if (fitting_layouts(layout.rows, layout.columns, terminal.status_line, true, terminal.panel, HARDWARE_PANEL_WIDTH,
                        panel_rows)
            .empty())
        return;
    trace_wanted = true;
    layout_chosen = false;
    plan_screen();
}

std::string status_text()
{
    if (command_open)
        return " (pcsim) " + console.typed + "_  Enter runs it  Esc closes  help lists them" +
               (note.empty() ? "" : "  " + note);
    if (decoder.in_search)
        return " /" + pattern + (pattern_found ? "  n N next, previous  Enter next  Esc closes"
                                               : "_  Enter finds  Esc closes") +
               (note.empty() ? "" : "  " + note);
    if (ended) return ending;
    if (!note.empty() && (held() || wall_clock() - note_since < NOTE_SECONDS)) return " " + note;
    // The instruction step (--binary): the instruction the processor stands before, while paused.
    // The instruction step (--binary): the instruction the processor stands before, and the keys
    // that go on from it; the registers and the code around it are in the debugger's pane.
    if (!session.stepped_instruction().empty() && session.clock().paused()) {
        std::string keys = std::string("  ") + STAND_IN_PREFIX_NAME + " i next  e entry  Space runs  : commands";
        size_t room = layout.columns > int(keys.size()) + 1 ? size_t(layout.columns) - keys.size() - 1 : 0;
        return " " + session.stepped_instruction().substr(0, room) + keys;
    }
    if (at_debugger_stop)
        return std::string(" stopped by the debugger   ") + STAND_IN_PREFIX_NAME +
               " : commands  Space runs on";
    return status_line_text({session.virtual_seconds(), session.clock().speed(), session.clock().paused(),
                             decoder.after_prefix, learner_debugger.has_value()});
}

std::vector<pane_line> trace_rows()
{
    if (!layout.trace.shown()) return {};
    if (debugger_shown()) return console.rows(*learner_debugger, layout.trace.rows, layout.trace.columns);
    std::vector<pane_line> rows;
    char keys[48];
    snprintf(keys, sizeof keys, "   %s %c-%c filter  f fold", STAND_IN_PREFIX_NAME, FIRST_FILTER_KEY,
             FIRST_FILTER_KEY + FILTER_KEY_COUNT - 1);
    // The pane's keys where they fit beside where the view is, never cut.
    std::string state = " " + session.trace().state_text();
    if (state.size() + strlen(keys) <= size_t(layout.trace.columns))
        rows.push_back({{text_role::heading, state}, {text_role::dim, keys}});
    else
        rows.push_back({{text_role::heading, state}});
    for (pane_line& line : session.trace_rows(layout.trace.rows - 1, layout.trace.columns))
        rows.push_back(line);
    return rows;
}

void draw()
{
    frame_content content;
    content.memory = sim::memory();
    if (!too_small.empty()) {
        content.message = too_small;
    } else {
        content.trace = trace_rows();
        if (layout.panel.shown()) content.panel = session.panel().lines(layout.panel.columns);
        content.status = status_text();
    }
    std::string frame = screen_frame(content);
    write_all(frame.data(), frame.size());
    redraw = false;
}

void leave_on_signal(int number)
{
    give_terminal_back();
    signal(number, SIG_DFL);
    raise(number);
}

void note_stop(int) { stop_asked = 1; }
void note_continue(int) { continued = 1; }
void note_size_change(int) { size_changed = 1; }

void install_signal_handlers()
{
    for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGABRT}) signal(number, leave_on_signal);
    struct sigaction action = {};
    action.sa_flags = SA_RESTART;
    action.sa_handler = note_stop;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = note_continue;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = note_size_change;
    sigaction(SIGWINCH, &action, nullptr);
    sigset_t handled;
    sigemptyset(&handled);
    for (int number : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&handled, number);
    sigprocmask(SIG_BLOCK, &handled, &waiting_mask);
}

// SIGTSTP: the terminal as it was, then stopped by the signal's own default action, outside
// the handler; on SIGCONT the terminal taken again and drawn whole, the clock going on from
// where it stood.
void stop_and_continue()
{
    give_terminal_back();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    struct sigaction action = {};
    action.sa_flags = SA_RESTART;
    action.sa_handler = note_stop;
    sigaction(SIGTSTP, &action, nullptr);
    continued = 1;
}

void end_trace_file()
{
    if (trace_file) fflush(trace_file);
}

[[noreturn]] void quit()
{
    give_terminal_back();
    end_trace_file();
    if (record_file) fclose(record_file);
    fprintf(stderr, "%s: %s stopped with %s q at %.6f s\n", options.command_name.c_str(),
            options.program_name.c_str(), STAND_IN_PREFIX_NAME, session.virtual_seconds());
    _exit(MACHINE_STOPPED_EXIT_CODE);
}

bool scroll_trace(const decoded_key& key)
{
    if (!key.key.extended || key.modifiers) return false;
    for (const scroll_key& scroll : scroll_keys) {
        if (key.key.scan != scroll.scan) continue;
        session.trace().scroll(scroll.where);
        return true;
    }
    return false;
}

// A key typed into the open search of the trace.
void search_key(char typed)
{
    note.clear();
    trace_pane& pane = session.trace();
    if (typed == 0x1B) {  // Esc: the search closes, the view stays where it is
        decoder.in_search = false;
        pattern.clear();
        pane.highlight("");
        return;
    }
    bool moves = typed == '\r' || (pattern_found && (typed == 'n' || typed == 'N'));
    if (!moves) {
        if (typed == '\b') {
            if (!pattern.empty()) pattern.pop_back();
        } else {
            pattern += typed;
        }
        pattern_found = false;
        pane.highlight(pattern);
        return;
    }
    pattern_found = pane.find(pattern, typed == 'N');
    if (!pattern_found) note = pattern.empty() ? "type what to look for" : "not in the trace shown";
}

// The whole history of the trace into a file of the current directory, named after the program,
// never over one that is there.
void save_trace()
{
    std::string path;
    int fd = -1;
    for (int number = 1; number < 1000 && fd < 0; ++number) {
        path = options.program_name + "-trace" + (number > 1 ? "-" + std::to_string(number) : "") + ".txt";
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    note_since = wall_clock();
    if (fd < 0) {
        note = "cannot write the trace: " + path + ": " + strerror(errno);
        return;
    }
    std::string text = session.trace().history_text();
    bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    written = close(fd) == 0 && written;
    char* where = realpath(path.c_str(), nullptr);
    note = written ? "the trace is in " + std::string(where ? where : path.c_str())
                   : "cannot write the trace: " + path + ": " + strerror(errno);
    free(where);
}

// A key typed into the debugger's command line.
void command_key(char typed)
{
    note.clear();
    if (typed == 0x1B) {  // Esc: closed; at a stop the processor still stands there
        command_open = decoder.in_search = false;
        return;
    }
    if (typed == '\b') {
        if (!console.typed.empty()) console.typed.pop_back();
        return;
    }
    if (typed != '\r') {
        console.typed += typed;
        return;
    }
    std::string line = console.typed;
    console.typed.clear();
    if (line.find_first_not_of(' ') == std::string::npos) return;
    console.add("(pcsim) " + line);
    if (!learner_debugger->execute(line)) return;
    // A command that runs the processor on: from a stop, or from a pause between two steps.
    runs_on = true;
    command_open = decoder.in_search = false;
    if (!at_debugger_stop && session.clock().paused())
        session.clock().resume(wall_clock(), session.virtual_seconds());
}

void host_turn(bool at_poll);

// The debugger's stop: the clock held and the command line open until a command runs the
// processor on (or the clock is resumed, which goes on as continue does).
void debugger_stop()
{
    session.clock().pause();
    at_debugger_stop = true;
    runs_on = false;
    command_open = decoder.in_search = true;
    redraw = true;
    while (!runs_on && !leave_now && session.clock().paused()) host_turn(false);
    at_debugger_stop = false;
    if (session.clock().paused()) session.clock().resume(wall_clock(), session.virtual_seconds());
    redraw = true;
}

void act(const decoded_key& key, bool at_poll)
{
    if (key.search_input) {
        if (command_open)
            command_key(key.search_input);
        else
            search_key(key.search_input);
        return;
    }
    if (ended) {
        // The final screen stays until a key: the panes' keys work on it, the rest leave.
        bool for_the_panes = key.action == view_action::next_layout ||
                             key.action == view_action::toggle_filter ||
                             key.action == view_action::toggle_folding || key.action == view_action::search ||
                             key.action == view_action::save_trace;
        if (key.action == view_action::none && !key.unknown_stand_in ? !scroll_trace(key) : !for_the_panes)
            leave_now = true;
        if (!for_the_panes) return;
    }
    note.clear();
    if (key.unknown_stand_in) {
        char typed[2] = {key.unknown_stand_in, 0};
        bool printable = typed[0] > 0x20 && typed[0] < 0x7F;
        note = std::string(STAND_IN_PREFIX_NAME) + (printable ? std::string(" ") + typed : " and that key") +
               (printable ? " stands" : " stand") + " for nothing; --help lists the keys";
        note_since = wall_clock();
        return;
    }
    switch (key.action) {
    case view_action::none:
        if (session.clock().paused() && scroll_trace(key)) return;
        session.type(key.scan_bytes, at_poll);
        return;
    case view_action::quit: quit();
    case view_action::search:
        decoder.in_search = true;
        pattern_found = false;
        return;
    case view_action::save_trace: save_trace(); return;
    case view_action::command_line:
        if (!learner_debugger) {
            note = "the debugger is for the real .COM: run with --binary";
            note_since = wall_clock();
            return;
        }
        command_open = decoder.in_search = true;
        return;
    case view_action::next_layout:
        if (layouts.empty()) {
            if (!trace_wanted) return;
            trace_wanted = false;  // a terminal too small for the trace: on without it
            plan_screen();
            return;
        }
        layout_index = (layout_index + 1) % int(layouts.size());
        layout_chosen = true;
        plan_screen();  // keeps the layout chosen, if it still fits
        return;
    default:
        note = session.act(key.action, key.argument);
        note_since = wall_clock();
        return;
    }
}

void read_keys(double wall, bool at_poll)
{
    last_input = wall;
    char buffer[256];
    std::string arrived;
    for (;;) {
        ssize_t count = read(INPUT, buffer, sizeof buffer);
        if (count <= 0) break;
        arrived.append(buffer, size_t(count));
    }
    bool waited = escape_since >= 0 && wall - escape_since >= ESCAPE_WAIT_SECONDS;
    if (arrived.empty() && !waited) return;
    bool prefix_before = decoder.after_prefix;
    decoded_input input = decode_terminal_input(decoder, arrived, waited);
    escape_since = decoder.pending.empty() ? -1 : (escape_since >= 0 ? escape_since : wall);
    for (const decoded_key& key : input.keys) act(key, at_poll);
    if (!input.keys.empty() || prefix_before != decoder.after_prefix) redraw = true;
}

// The signals' work, outside their handlers.
void take_signals()
{
    if (stop_asked) {
        stop_asked = 0;
        stop_and_continue();
    }
    if (continued) {
        continued = 0;
        take_terminal();
        size_changed = 1;
        session.clock().rebase(wall_clock(), session.virtual_seconds());
    }
    if (size_changed) {
        size_changed = 0;
        plan_screen();
    }
}

// Waits at most `seconds` (for ever when negative) for a key or a signal; returns whether one came.
bool wait_for_input(double seconds)
{
    pollfd input = {INPUT, POLLIN, 0};
    time_t whole_seconds = time_t(seconds);
    timespec timeout = {whole_seconds, long((seconds - double(whole_seconds)) * 1e9)};
    int ready = ppoll(&input, 1, seconds < 0 ? nullptr : &timeout, &waiting_mask);
    return ready != 0;  // a key (1), or a signal (-1 with EINTR)
}

// The host's turn: keys, signals, frames, and the wait for the wall clock, or for as long as the
// clock is held. `at_poll`: between two platform calls, where keys can go to the keyboard.
void host_turn(bool at_poll)
{
    double frame_interval = 1.0 / terminal.frames_per_second;
    bool woken = false;
    for (;;) {
        double wall = wall_clock();
        if (woken || held() || wall - last_input >= INPUT_INTERVAL_SECONDS || escape_since >= 0) {
            // A clock running flat out never waits: signals that came meanwhile are taken here.
            wait_for_input(0);
            take_signals();
            read_keys(wall, at_poll);
        }
        if (leave_now || session.instruction_step_due() || (at_debugger_stop && runs_on)) return;
        bool frame_due = wall - last_frame >= frame_interval;
        if (terminal_taken && (held() ? redraw : frame_due)) {
            make_room_for_the_debugger();
            draw();
            last_frame = wall;
        }
        if (!held()) {
            double wait = session.clock().wait_before(session.virtual_seconds(), wall);
            if (wait <= 0) return;
            double until_frame = last_frame + frame_interval - wall;
            if (until_frame > 0 && until_frame < wait) wait = until_frame;
            if (escape_since >= 0 && ESCAPE_WAIT_SECONDS < wait) wait = ESCAPE_WAIT_SECONDS;
            woken = wait_for_input(wait);
        } else {
            woken = wait_for_input(escape_since >= 0 ? ESCAPE_WAIT_SECONDS : -1);
        }
    }
}

bool at_end()
{
    const sim::machine_state& s = sim::state();
    std::string how = session.end();
    end_trace_file();
    if (record_file) fclose(record_file);
    record_file = nullptr;
    if (terminal_taken || continued) {
        // The final screen and the trace stay, with how it ended, until a key.
        ended = true;
        ending = ending_status_text(options.program_name, s.how == sim::outcome::ended, s.exit_code,
                                    session.virtual_seconds(), how);
        redraw = true;
        leave_now = false;
        while (!leave_now) host_turn(false);
    }
    give_terminal_back();
    // What the program wrote through DOS (a run-time error report) stays visible after the
    // screen is gone, as it would at the DOS prompt.
    if (s.output_length) {
        write_all(s.output, s.output_length);
        if (s.output[s.output_length - 1] != '\n') write_all("\n", 1);
    }
    fprintf(stderr, "%s: %s: %s\n", options.command_name.c_str(), options.program_name.c_str(), how.c_str());
    return true;
}

[[noreturn]] void fail(const std::string& message)
{
    fprintf(stderr, "%s: %s\n", options.command_name.c_str(), message.c_str());
    exit(2);
}

FILE* open_for_writing(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file) fail("cannot write " + path + ": " + strerror(errno));
    setvbuf(file, nullptr, _IOLBF, 0);
    return file;
}

}  // namespace

void run_in_terminal(const run_options& given, const terminal_options& given_terminal)
{
    options = given;
    terminal = given_terminal;
    trace_wanted = options.trace;
    if (!isatty(INPUT) || !isatty(OUTPUT) || tcgetattr(INPUT, &saved_settings) != 0)
        fail("the terminal mode needs a terminal; for scripts use --headless");
    static program_run run;
    std::string mistake = run.open(options);
    if (!mistake.empty()) fail(mistake);
    if (!options.trace_file.empty()) trace_file = open_for_writing(options.trace_file);
    if (!terminal.record_file.empty()) {
        record_file = open_for_writing(terminal.record_file);
        fprintf(record_file,
                "# %s: the keys of a terminal session at their virtual times; replay with\n"
                "#   %s --headless --keys-file=%s %s\n",
                options.program_name.c_str(), options.command_name.c_str(), terminal.record_file.c_str(),
                options.program_name.c_str());
    }

    view_session::face face;
    face.wall_clock = wall_clock;
    face.take_turn = host_turn;
    face.changed = [] { redraw = true; };
    if (trace_file)
        face.trace_line = [](const trace_entry& entry) {
            fputs(plain_text(entry.text).c_str(), trace_file);
            fputc('\n', trace_file);
        };
    if (record_file)
        face.record = [](const std::string& line) { fprintf(record_file, "%s\n", line.c_str()); };
    view_session::instruction_stepping stepping;
    if (run.binary()) {
        // The real .COM's instructions can be stepped on the processor core, and debugged: the
        // debugger follows the run itself, ahead of the view.
        stepping.watch_instructions = sim::set_instruction_watch;
        stepping.instruction = [] { return learner_debugger->position_text(); };
        debugger::face debugging;
        debugging.say = [](const std::string& line) {
            console.add(line);
            redraw = true;
        };
        debugging.stopped = debugger_stop;
        debugging.quit = quit;
        learner_debugger.emplace(run, std::move(debugging));
    }
    session.start(run, face, stepping);

    install_signal_handlers();
    take_terminal();
    plan_screen();
    run.go(at_end);
}
