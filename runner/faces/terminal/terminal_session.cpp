// In the terminal: the program runs on the simulated PC in this process, paced to the wall clock
// at the speed chosen. The session owns one of each job: the terminal's mode and signals
// (terminal_mode), the face's turns and drawing (terminal_face), the real .COM's debugger and its
// command line (debugger_line), the view of the run (view_session) and the files the run writes.
//
// The terminal is put back on every way out: the program's end (every end of the machine goes
// through its end hook, which first shows the final screen until a key), a signal, the runner's
// quit key, and while the process is stopped.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "terminal_session.h"

#include "debugger_line.h"
#include "machine_state.h"
#include "printable_text.h"
#include "processor.h"
#include "status_line.h"
#include "terminal_face.h"
#include "terminal_mode.h"
#include "run.h"
#include "view_session.h"

namespace {

const std::string QUIT_KEY = std::string("with ") + STAND_IN_PREFIX_NAME + " q";

// The files a run writes as it goes: the trace file (--trace-file) and the recording of its keys
// (--record); null when not asked for. A write that fails (a full disk, /dev/full) is kept, to be
// said when the terminal is given back: a run whose files are not whole is not a success.
struct run_files {
    FILE* trace = nullptr;
    FILE* record = nullptr;
    std::string trace_path, record_path;
    int trace_error = 0, record_error = 0;  // why the first write that failed did

    void write_line(FILE* file, int& error, const std::string& line)
    {
        bool written = fputs(line.c_str(), file) >= 0 && fputc('\n', file) != EOF;
        if (!written && !error) error = errno ? errno : EIO;
    }
    void flush_trace()
    {
        if (trace && fflush(trace) != 0 && !trace_error) trace_error = errno ? errno : EIO;
    }
    void close_record()
    {
        if (!record) return;
        if (fclose(record) != 0 && !record_error) record_error = errno ? errno : EIO;
        record = nullptr;
    }
    // What could not be written, on standard error; whether all of it was.
    bool say_what_failed(const std::string& command) const
    {
        const struct {
            const std::string& path;
            int error;
        } files[] = {{trace_path, trace_error}, {record_path, record_error}};
        bool whole = true;
        for (const auto& file : files) {
            if (!file.error) continue;
            fprintf(stderr, "%s: cannot write %s: %s\n", printable_text(command).c_str(),
                    printable_text(file.path).c_str(), strerror(file.error));
            whole = false;
        }
        return whole;
    }
};

// The run's files are not all there: the same as a mistake in the options, a run to do again.
constexpr int FILES_LOST_EXIT_CODE = 2;

class terminal_session {
  public:
    terminal_session(const run_options& options, const terminal_options& terminal)
        : options(options), terminal(terminal), commands(session),
          face(this->options, this->terminal, mode, session, commands, [this] { quit(QUIT_KEY); })
    {
    }

    [[noreturn]] void start_the_run();

  private:
    bool at_end();
    // The run ended where it stands, `how` ("with Ctrl+] q", "by the debugger's quit").
    [[noreturn]] void quit(const std::string& how);
    [[noreturn]] void fail(const std::string& message);
    FILE* open_for_writing(const std::string& path);

    const run_options options;
    const terminal_options terminal;
    terminal_mode mode;
    program_run run;
    view_session session;
    run_files files;
    debugger_line commands;
    terminal_face face;
};

// The run's start, from the options to the machine running the program: the run opened (its key
// script, with a real .COM the file and its symbols), the files, with a real .COM its debugger, the
// view's session with the face's hooks, then the terminal taken and the program run. Never
// returns: the machine's end hook (at_end) ends the process.
void terminal_session::start_the_run()
{
    if (!mode.open()) fail("the terminal mode needs a terminal; for scripts use --headless");
    std::string mistake = run.open(options);
    if (!mistake.empty()) fail(mistake);
    if (!options.trace_file.empty()) {
        files.trace = open_for_writing(options.trace_file);
        files.trace_path = "the trace " + options.trace_file;
    }
    if (!terminal.record_file.empty()) {
        files.record = open_for_writing(terminal.record_file);
        files.record_path = "the record of the keys " + terminal.record_file;
        files.write_line(files.record, files.record_error,
                         "# " + options.program_name +
                             ": the keys of a terminal session at their virtual times; replay with\n#   " +
                             options.command_name + " --headless --keys-file=" + terminal.record_file + " " +
                             options.program_name);
    }

    view_session::face hooks;
    hooks.wall_clock = wall_clock_seconds;
    hooks.take_turn = [this](bool at_poll) { face.take_turn(at_poll); };
    hooks.changed = [this] { face.changed(); };
    hooks.trace_line = [this](const trace_entry& entry) {
        face.trace_line(entry);
        if (files.trace) files.write_line(files.trace, files.trace_error, plain_text(entry.text));
    };
    if (files.record)
        hooks.record = [this](const std::string& line) { files.write_line(files.record, files.record_error, line); };
    view_session::instruction_stepping stepping;
    if (run.binary()) {
        // The real .COM's instructions can be stepped on the processor core, and debugged: the
        // debugger follows the run itself, ahead of the view, so that it hears an IRQ's entry
        // before a step can stop there.
        stepping.watch_instructions = sim::set_instruction_watch;
        stepping.instruction = [this] { return commands.commands().position_text(); };
        debugger::face debugging;
        debugging.say = [this](const std::string& line) {
            commands.say(line);
            face.changed();
        };
        debugging.stopped = [this] { face.debugger_stop(); };
        debugging.quit = [this] { quit("by the debugger's quit"); };
        commands.attach(run, std::move(debugging));
    }
    session.start(run, hooks, stepping);

    mode.install_signal_handlers();
    mode.take();
    face.plan_screen();
    run.go([this] { return at_end(); });
}

bool terminal_session::at_end()
{
    const sim::machine_state& s = sim::state();
    std::string how = session.end();
    files.flush_trace();
    files.close_record();
    // The final screen and the trace stay, with how it ended, until a key.
    if (mode.in_use())
        face.show_the_end(ending_status_text(options.program_name, s.how == sim::outcome::ended, s.exit_code,
                                             session.virtual_seconds(), how),
                            !run.script().empty());
    mode.give_back();
    // What the program wrote through DOS (a run-time error report) stays visible after the
    // screen is gone, as it would at the DOS prompt.
    if (s.output_length) {
        mode.write(s.output, s.output_length);
        if (s.output[s.output_length - 1] != '\n') mode.write("\n", 1);
    }
    fprintf(stderr, "%s: %s: %s\n", options.command_name.c_str(), options.program_name.c_str(), how.c_str());
    if (!files.say_what_failed(options.command_name)) {
        fflush(stderr);
        _exit(FILES_LOST_EXIT_CODE);
    }
    return true;
}

void terminal_session::quit(const std::string& how)
{
    mode.give_back();
    files.flush_trace();
    files.close_record();
    fprintf(stderr, "%s: %s stopped %s at %.6f s\n", options.command_name.c_str(), options.program_name.c_str(),
            how.c_str(), session.virtual_seconds());
    bool whole = files.say_what_failed(options.command_name);
    fflush(stderr);
    _exit(whole ? MACHINE_STOPPED_EXIT_CODE : FILES_LOST_EXIT_CODE);
}

void terminal_session::fail(const std::string& message)
{
    fprintf(stderr, "%s: %s\n", printable_text(options.command_name).c_str(), printable_text(message).c_str());
    exit(2);
}

FILE* terminal_session::open_for_writing(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file) fail("cannot write " + path + ": " + strerror(errno));
    setvbuf(file, nullptr, _IOLBF, 0);
    return file;
}

}  // namespace

void run_in_terminal(const run_options& options, const terminal_options& terminal)
{
    // Lives as long as the process: the machine's hooks and the signal handlers reach into it.
    static terminal_session session(options, terminal);
    session.start_the_run();
}
