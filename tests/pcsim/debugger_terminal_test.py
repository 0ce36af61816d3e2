#!/usr/bin/env python3
"""The debugger of the real .COM in a terminal, driven through tmux: its stops hand the keys back to
the clock (a stop left with Esc, then the instruction step's key, steps on and the clock runs again
after it), its pane scrolls and wraps what it said, and its code shows the C++ lines beside it.

Usage: debugger_terminal_test.py PCSIM TEST_NAME"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import Terminal, check, plain  # noqa: E402  (the tmux driver)

PCSIM = os.path.abspath(sys.argv[1])
POSITION = re.compile(r"(?:^|\s)=>b? ?\s*(1000:[0-9A-F]{4})", re.M)


def command(terminal, line):
    terminal.keys("C-]", ":")
    terminal.wait_for("the command line", lambda s: "(pcsim) _" in terminal.status())
    terminal.keys("-l", line)
    terminal.keys("Enter")


def position(screen):
    """Where the debugger's pane says the processor stands."""
    found = POSITION.search(plain(screen))
    return found.group(1) if found else None


def steps_on_and_the_clock_runs_again(terminal):
    """At a stop with its line closed: Ctrl+] i runs one instruction and stops after it, Ctrl+] :
    still opens the line, and Ctrl+] Space gives the clock back."""
    screen = terminal.wait_for("the stop", lambda s: position(s) is not None)
    before = position(screen)
    terminal.keys("Escape")
    terminal.wait_for("the line closed", lambda s: "(pcsim) _" not in terminal.status())
    terminal.keys("C-]", "i")
    screen = terminal.wait_for("the step from the stop",
                               lambda s: position(s) not in (None, before) and "(pcsim) _" not in terminal.status())
    check(position(screen) in terminal.status(), f"the status line does not say where it stands: {terminal.status()!r}")
    terminal.keys("C-]", ":")
    terminal.wait_for("the command line after the step", lambda s: "(pcsim) _" in terminal.status())
    terminal.keys("Escape")
    terminal.keys("C-]", " ")
    terminal.wait_for("the clock running", lambda s: re.match(r"^ \d+\.\d+ s ", terminal.status()))
    first = terminal.virtual_time()
    terminal.wait_for("the clock moving on", lambda s: re.match(r"^ \d+\.\d+ s ", terminal.status())
                      and terminal.virtual_time() > first + 0.2)


def test_a_stop_left_with_esc_steps_on_with_the_instruction_key():
    # From a pause: stepi at the command line, Esc, Ctrl+] i.
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("timerdemo", "--binary", '--keys="0.2:Enter"')
        terminal.wait_for("the demonstration", lambda s: "Quorvane Rulz" in plain(s), seconds=20)
        terminal.keys("C-]", " ")
        terminal.wait_for("the pause", lambda s: "PAUSED" in terminal.status())
        command(terminal, "stepi")
        steps_on_and_the_clock_runs_again(terminal)
        terminal.quit()
    # From a breakpoint's stop.
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("timerdemo", "--binary", '--keys="0.2:Enter"')
        terminal.wait_for("the demonstration", lambda s: "Quorvane Rulz" in plain(s), seconds=20)
        command(terminal, "break timer_tick_handler")
        terminal.wait_for("the breakpoint's stop", lambda s: "Breakpoint 1," in plain(s))
        command_line_open = terminal.wait_for("the stop's line", lambda s: "(pcsim) _" in terminal.status())
        check(position(command_line_open), "no position in the pane at the breakpoint")
        terminal.keys("-l", "delete")
        terminal.keys("Enter")
        steps_on_and_the_clock_runs_again(terminal)
        terminal.quit()


def test_the_debugger_pane_scrolls_and_wraps_what_it_said():
    with Terminal(PCSIM, rows=26, columns=121) as terminal:
        terminal.start("timerdemo", "--binary", '--keys="0.2:Enter"')
        terminal.wait_for("the demonstration", lambda s: "Quorvane Rulz" in plain(s), seconds=20)
        command(terminal, "break timer_tick_handler")
        terminal.wait_for("the breakpoint's stop", lambda s: "(pcsim) _" in terminal.status() and position(s))
        terminal.keys("-l", "info ivt")
        terminal.keys("Enter")
        # A long answer shows from its command, with where the view is and the keys that move it.
        screen = terminal.wait_for("the vector table from its start",
                                   lambda s: "(pcsim) info ivt" in plain(s) and "PgUp PgDn Home End" in plain(s))
        check(re.search(r" 00h ", plain(screen)), "the table does not begin at vector 00h:\n" + plain(screen))
        # PgDn to the program's vector 08h: its line, with what it was, wraps rather than being cut.
        for _ in range(8):
            terminal.keys("PageDown")
            try:
                screen = terminal.wait_for("the next page", lambda s: re.search(r"\* 08h", plain(s)), seconds=1)
                break
            except AssertionError:
                continue
        text = " ".join(plain(screen).split())
        check(re.search(r"\* 08h IRQ0 timer 1000:[0-9A-F]{4} program timer_tick_handler was F000:FEA5 BIOS", text),
              "vector 08h's line is cut:\n" + plain(screen))
        terminal.keys("End")
        terminal.wait_for("the table's end", lambda s: " FFh " in plain(s) and re.search(r"rows \d+-(\d+) of \1:", plain(s)))
        terminal.keys("Home")
        terminal.wait_for("the oldest line", lambda s: "The program stands before its first instruction" in plain(s)
                          or "(pcsim) break timer_tick_handler" in plain(s))
        # Some of the table, by number and by range.
        terminal.keys("-l", "info ivt 08h-09h")
        terminal.keys("Enter")
        screen = terminal.wait_for("two vectors", lambda s: "(pcsim) info ivt 08h-09h" in plain(s)
                                   and "IRQ1 keyboard" in plain(s))
        check(" 0Ah " not in plain(screen).split("(pcsim) info ivt 08h-09h")[-1], "more than vectors 08h-09h")
        terminal.quit()


def test_the_code_view_shows_each_instructions_cxx_line_and_the_source_pane_marks_it():
    # Wide enough for the source pane beside the debugger's: the tick handler's body after its EOI.
    with Terminal(PCSIM, rows=45, columns=180) as terminal:
        terminal.start("timerdemo", "--binary", '--keys="0.2:Enter"')
        terminal.wait_for("the demonstration", lambda s: "Quorvane Rulz" in plain(s), seconds=20)
        command(terminal, "break timer_tick_handler")
        terminal.wait_for("the breakpoint's stop", lambda s: "(pcsim) _" in terminal.status() and position(s))
        for line in ["delete", "break port 20h", "continue"]:
            terminal.keys("-l", line)
            terminal.keys("Enter")
            if line != "continue":
                terminal.wait_for(line, lambda s, line=line: f"(pcsim) {line}" in plain(s))
        screen = plain(terminal.wait_for("the stop after the EOI", lambda s: "port 20h written" in plain(s)
                                         and "(pcsim) _" in terminal.status()))
        # The code view: above the instructions of each C++ line, that line, with its text.
        code = [row[:100].rstrip() for row in screen.split("\n")]
        lines = [row for row in code if re.match(r"^    tick_handler\.cpp:\d+  \S", row)]
        check(lines, "no C++ line in the code view:\n" + screen)
        current = next(i for i, row in enumerate(code) if re.match(r"^=>b? ?\s*1000:", row))
        above = [row for row in code[:current] if re.match(r"^    \S+\.cpp:\d+", row)]
        check(above, "no C++ line above the current instruction:\n" + screen)
        # The source pane: the handler's file, the line of CS:IP marked.
        check("source: timerdemo/tick_handler.cpp  the line of CS:IP" in screen, "the source pane:\n" + screen)
        marked = re.findall(r"> ?(\d+)  ", "\n".join(row[100:] for row in screen.split("\n")))
        shown = re.search(r"=> 1000:[0-9A-F]{4} .*\n   timerdemo/tick_handler\.cpp:(\d+)", screen)
        check(shown and marked == [shown.group(1)],
              f"the pane marks {marked}, the stop says {shown.group(1) if shown else None}:\n" + screen)
        terminal.quit()


def test_the_debuggers_quit_is_said_as_its_own():
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("timerdemo", "--binary")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in plain(s), seconds=20)
        command(terminal, "quit")
        check(terminal.exit_code() == 250, f"exit code {terminal.exit_code()}")
        said = plain(terminal.screen())
        check("timerdemo stopped by the debugger's quit at" in said and "Ctrl+] q" not in said, said)


if __name__ == "__main__":
    globals()["test_" + sys.argv[2]]()
