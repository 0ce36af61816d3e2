// The terminal taken for the runner and given back: raw mode and the alternate screen, the
// terminal's size, its input and output, and the signals that come meanwhile. A resize, a stop
// (SIGTSTP) and a continue are noted by their handlers and taken between two turns of the face;
// the signals that end the process (SIGTERM, SIGHUP, SIGINT, ...) give the terminal back first.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <termios.h>

#include <string>

struct terminal_size {
    int rows, columns;
};

// What the signals that came since the last look ask of the face.
struct terminal_signals {
    bool continued = false;  // stopped and continued: the terminal is taken again, drawn whole
    bool resized = false;    // the size may have changed: lay the screen out again
};

class terminal_mode {
  public:
    // Whether standard input and output are a terminal, whose settings are then kept to put back.
    bool open();

    // Raw mode (every key reaches the PC, Ctrl+C and Ctrl+Z included) and the alternate screen.
    // The first time, what was typed before is dropped.
    void take();
    // The terminal as it was. Only calls that are safe in a signal handler.
    void give_back();
    bool taken() const { return is_taken; }
    // Taken, or about to be taken again: stopped and continued, not yet taken back.
    bool in_use() const;

    // The signals' handlers, and those the wait wakes for blocked but while it waits.
    void install_signal_handlers();
    // Waits at most `seconds` (for ever when negative) for a key or a signal; returns whether one
    // came.
    bool wait_for_input(double seconds) const;
    // The signals' work outside their handlers: on a stop the terminal is given back and the
    // process stops until continued; then the terminal is taken again.
    terminal_signals take_signals();

    terminal_size size() const;  // 80x25 when the terminal does not say
    // What has arrived on the input, without waiting.
    std::string read_available() const;
    void write(const char* data, size_t length) const;
    void write(const std::string& text) const { write(text.data(), text.size()); }

  private:
    void stop_and_continue();

    termios saved_settings = {};
    bool is_taken = false, ever_taken = false;
    sigset_t waiting_mask = {};
};
