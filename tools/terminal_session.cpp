// In the terminal: the program runs on the simulated PC in this process, paced to the wall clock.
// Between two of its platform calls the machine's poll hook sleeps until real time has caught up
// with the virtual clock, turns what was typed into keyboard bytes and redraws the screen.
// The terminal is put back on every way out: the program's end (every end of the machine goes
// through its end hook), a signal, or the runner's own quit key.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <deque>

#include "keyboard_controller.h"
#include "machine_state.h"
#include "runner.h"
#include "terminal_input.h"
#include "trace.h"

namespace {

constexpr int INPUT = STDIN_FILENO, OUTPUT = STDOUT_FILENO;
constexpr double ESCAPE_WAIT_SECONDS = 0.03;     // after a lone ESC, for the rest of a sequence
constexpr double FALLING_BEHIND_SECONDS = 0.25;  // then the machine goes on from real time, not rushing
constexpr size_t TRACE_PANE_HISTORY = 500;

const char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
const char LEAVE_SCREEN[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

runner_options options;
termios saved_settings;
bool terminal_taken;
volatile sig_atomic_t size_changed;
volatile sig_atomic_t resumed;

double origin;  // the wall clock's reading at virtual time 0
double last_frame;
double escape_since = -1;
input_decoder decoder;
std::deque<std::string> trace_lines;
FILE* trace_file;

double wall_clock()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double virtual_seconds() { return double(sim::now()) / double(sim::PIT_INPUT_HZ); }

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
    tcsetattr(INPUT, TCSANOW, &saved_settings);
}

void take_terminal()
{
    termios raw = saved_settings;
    // Every key reaches the PC, Ctrl+C and Ctrl+Z included: no signals, no line editing, no echo.
    raw.c_lflag &= tcflag_t(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(INPUT, TCSANOW, &raw);
    write_all(ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
    terminal_taken = true;
}

screen_layout current_layout()
{
    winsize size = {};
    if (ioctl(OUTPUT, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) size.ws_row = 25, size.ws_col = 80;
    return {size.ws_row, size.ws_col, options.status_line, options.trace};
}

std::string status_text()
{
    std::string text = decoder.after_prefix ? " Ctrl+] pressed, now: " : " Ctrl+] then:";
    for (int i = 0; i < stand_in_key_count; ++i)
        text += std::string(i ? "  " : " ") + stand_in_keys[i].typed + " " + stand_in_keys[i].short_name;
    return text;
}

void draw()
{
    std::string frame = screen_frame(sim::memory(), status_text(), trace_lines);
    write_all(frame.data(), frame.size());
}

void leave_on_signal(int number)
{
    give_terminal_back();
    signal(number, SIG_DFL);
    raise(number);
}

void stop_on_signal(int)
{
    give_terminal_back();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Here again after SIGCONT.
    signal(SIGTSTP, stop_on_signal);
    resumed = 1;
}

void note_size_change(int) { size_changed = 1; }

void install_signal_handlers()
{
    for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGABRT}) signal(number, leave_on_signal);
    signal(SIGTSTP, stop_on_signal);
    signal(SIGWINCH, note_size_change);
}

void end_trace_file()
{
    if (trace_file) fflush(trace_file);
}

void quit()
{
    give_terminal_back();
    end_trace_file();
    fprintf(stderr, "pcsim: %s stopped with %s q at %.6f s\n", options.program_name.c_str(),
            STAND_IN_PREFIX_NAME, virtual_seconds());
    _exit(MACHINE_STOPPED_EXIT_CODE);
}

void read_keys(double wall)
{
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
    decoded_input keys = decode_terminal_input(decoder, arrived, waited);
    escape_since = decoder.pending.empty() ? -1 : (escape_since >= 0 ? escape_since : wall);
    if (keys.quit) quit();
    for (uint8_t byte : keys.scan_bytes) sim::keyboard_send(byte);
    if (prefix_before != decoder.after_prefix) last_frame = 0;  // show the prefix in the status line
}

void on_poll()
{
    for (;;) {
        if (resumed) {
            resumed = 0;
            take_terminal();
            size_changed = 1;
        }
        if (size_changed) {
            size_changed = 0;
            screen_reset(current_layout(), options.colours);
            last_frame = 0;
        }
        double wall = wall_clock();
        read_keys(wall);
        double ahead = virtual_seconds() - (wall - origin);
        if (ahead < -FALLING_BEHIND_SECONDS) origin = wall - virtual_seconds();
        double frame_interval = 1.0 / options.frames_per_second;
        if (wall - last_frame >= frame_interval) {
            draw();
            last_frame = wall;
        }
        if (ahead <= 0) return;
        double wait = ahead;
        double until_frame = last_frame + frame_interval - wall;
        if (until_frame > 0 && until_frame < wait) wait = until_frame;
        if (escape_since >= 0 && ESCAPE_WAIT_SECONDS < wait) wait = ESCAPE_WAIT_SECONDS;
        pollfd input = {INPUT, POLLIN, 0};
        timespec timeout = {time_t(wait), long((wait - double(time_t(wait))) * 1e9)};
        ppoll(&input, 1, &timeout, nullptr);
    }
}

void add_trace_line(const std::string& line)
{
    if (trace_file) {
        fputs(line.c_str(), trace_file);
        fputc('\n', trace_file);
    }
    if (options.trace) {
        trace_lines.push_back(line);
        if (trace_lines.size() > TRACE_PANE_HISTORY) trace_lines.pop_front();
    }
}

bool at_end()
{
    const sim::machine_state& s = sim::state();
    std::string how = outcome_text(s.how, s.exit_code, s.message, s.now);
    trace_end(how);
    give_terminal_back();
    end_trace_file();
    // What the program wrote through DOS (a run-time error report) stays visible after the
    // screen is gone, as it would at the DOS prompt.
    if (s.output_length) {
        write_all(s.output, s.output_length);
        if (s.output[s.output_length - 1] != '\n') write_all("\n", 1);
    }
    fprintf(stderr, "pcsim: %s: %s\n", options.program_name.c_str(), how.c_str());
    return true;
}

}  // namespace

void run_in_terminal(const runner_options& given)
{
    options = given;
    if (!isatty(INPUT) || !isatty(OUTPUT) || tcgetattr(INPUT, &saved_settings) != 0) {
        fprintf(stderr, "pcsim: the terminal mode needs a terminal; for scripts use --headless\n");
        exit(2);
    }
    if (!options.trace_file.empty()) {
        trace_file = fopen(options.trace_file.c_str(), "w");
        if (!trace_file) {
            perror(("pcsim: " + options.trace_file).c_str());
            exit(2);
        }
        setvbuf(trace_file, nullptr, _IOLBF, 0);
    }

    auto* machine = static_cast<sim::machine_state*>(calloc(1, sim::machine_state_size()));
    if (!machine) {
        fprintf(stderr, "pcsim: no memory for the simulated PC\n");
        exit(2);
    }
    sim::machine_config config;
    config.keyboard_open = true;
    config.record_events = false;
    config.time_limit = UINT64_MAX;
    config.on_poll = on_poll;
    if (options.trace || trace_file) config.on_event = trace_event;
    sim::reset(machine, config);
    if (options.trace || trace_file) trace_start(add_trace_line);

    install_signal_handlers();
    take_terminal();
    screen_reset(current_layout(), options.colours);
    origin = wall_clock();
    sim::run_program(options.main_procedure, at_end);
}
