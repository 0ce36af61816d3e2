#include "terminal_mode.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int TERMINAL_INPUT = STDIN_FILENO, TERMINAL_OUTPUT = STDOUT_FILENO;

const char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
const char LEAVE_SCREEN[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// A signal handler reaches nothing but what is at file scope: these flags, which the handlers set
// and terminal_mode::take_signals reads outside them, and the terminal that a signal ending the
// process gives back. The flags' signals are blocked but while the runner waits for input, so that
// a wait always wakes for them.
volatile sig_atomic_t size_changed, continued, stop_asked;
terminal_mode* terminal_to_give_back;

void leave_on_signal(int number)
{
    if (terminal_to_give_back) terminal_to_give_back->give_back();
    signal(number, SIG_DFL);
    raise(number);
}

void note_stop(int) { stop_asked = 1; }
void note_continue(int) { continued = 1; }
void note_size_change(int) { size_changed = 1; }

void handle_stops()
{
    struct sigaction action = {};
    action.sa_flags = SA_RESTART;
    action.sa_handler = note_stop;
    sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

bool terminal_mode::open()
{
    return isatty(TERMINAL_INPUT) && isatty(TERMINAL_OUTPUT) &&
           tcgetattr(TERMINAL_INPUT, &saved_settings) == 0;
}

void terminal_mode::write(const char* data, size_t length) const
{
    while (length > 0) {
        ssize_t written = ::write(TERMINAL_OUTPUT, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        length -= size_t(written);
    }
}

void terminal_mode::give_back()
{
    if (!is_taken) return;
    is_taken = false;
    write(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    tcsetattr(TERMINAL_INPUT, TCSADRAIN, &saved_settings);
}

void terminal_mode::take()
{
    termios raw = saved_settings;
    // Every key reaches the PC, Ctrl+C and Ctrl+Z included: no signals, no line editing, no echo.
    raw.c_lflag &= tcflag_t(~(ECHO | ICANON | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // What was typed before the PC was there to take it (while the runner was built) is not
    // for the PC: an Enter typed then would start or end the program unseen.
    tcsetattr(TERMINAL_INPUT, ever_taken ? TCSANOW : TCSAFLUSH, &raw);
    write(ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
    is_taken = ever_taken = true;
}

bool terminal_mode::in_use() const { return is_taken || continued; }

void terminal_mode::install_signal_handlers()
{
    terminal_to_give_back = this;
    for (int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGABRT}) signal(number, leave_on_signal);
    handle_stops();
    struct sigaction action = {};
    action.sa_flags = SA_RESTART;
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
// the handler; on SIGCONT the terminal is taken again and drawn whole.
void terminal_mode::stop_and_continue()
{
    give_back();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    handle_stops();
    continued = 1;
}

terminal_signals terminal_mode::take_signals()
{
    terminal_signals taken;
    if (stop_asked) {
        stop_asked = 0;
        stop_and_continue();
    }
    if (continued) {
        continued = 0;
        take();
        size_changed = 1;
        taken.continued = true;
    }
    if (size_changed) {
        size_changed = 0;
        taken.resized = true;
    }
    return taken;
}

bool terminal_mode::wait_for_input(double seconds) const
{
    pollfd input = {TERMINAL_INPUT, POLLIN, 0};
    time_t whole_seconds = time_t(seconds);
    timespec timeout = {whole_seconds, long((seconds - double(whole_seconds)) * 1e9)};
    int ready = ppoll(&input, 1, seconds < 0 ? nullptr : &timeout, &waiting_mask);
    return ready != 0;  // a key (1), or a signal (-1 with EINTR)
}

terminal_size terminal_mode::size() const
{
    winsize size = {};
    if (ioctl(TERMINAL_OUTPUT, TIOCGWINSZ, &size) != 0 || size.ws_row == 0)
        size.ws_row = 25, size.ws_col = 80;
    return {size.ws_row, size.ws_col};
}

std::string terminal_mode::read_available() const
{
    char buffer[256];
    std::string arrived;
    for (;;) {
        ssize_t count = read(TERMINAL_INPUT, buffer, sizeof buffer);
        if (count <= 0) break;
        arrived.append(buffer, size_t(count));
    }
    return arrived;
}
