#!/usr/bin/env python3
"""pcsim in a terminal, driven through tmux: the intro screen, a key to start, the demonstration on
the screen, a key to end, the final screen until a key, the exit code, and the terminal's settings as
they were before; suspend and resume, a terminal too small, the clock paused, stepped and slowed,
and a recorded session replayed headless.

Usage: terminal_test.py PCSIM TEST_NAME"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import STATUS_TIME, Terminal, check, plain, settings_text  # noqa: E402  (the tmux driver)

PCSIM = os.path.abspath(sys.argv[1])
ROWS, COLUMNS = 32, 100
MESSAGE = "************** Quorvane Rulz ****************"
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def background_after(parameters, background):
    """The background colour after one SGR sequence: its parameters in order, as a terminal reads them."""
    numbers = [int(p) if p else 0 for p in parameters.split(";")]
    i = 0
    while i < len(numbers):
        n = numbers[i]
        if n in (38, 48):
            width = 3 if numbers[i + 1] == 5 else 5
            if n == 48:
                background = tuple(numbers[i + 1:i + width])
            i += width
            continue
        if n == 0 or n == 49:
            background = None
        elif 40 <= n <= 47 or 100 <= n <= 107:
            background = (n,)
        i += 1
    return background


def filled_rows(screen):
    """The background colour of each row that is blank and wholly in one colour other than the default."""
    colours, background = [], None
    for line in screen.split("\n"):
        seen, text, at = set(), "", 0
        for match in SGR.finditer(line):
            chunk = line[at:match.start()]
            if chunk:
                seen.add(background)
                text += chunk
            background = background_after(match.group(1), background)
            at = match.end()
        if line[at:]:
            seen.add(background)
            text += line[at:]
        if text and not text.strip() and len(seen) == 1 and None not in seen:
            colours.append(seen.pop())
    return colours


def test_timerdemo():
    with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
        terminal.start("timerdemo")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s and "Hit any key" in s)
        check("Ctrl+] then:" in terminal.screen().split("\n")[ROWS - 1], "no status line on the last row")
        terminal.keys("Enter")
        screen = terminal.wait_for("three message lines", lambda s: plain(s).count("Quorvane Rulz") >= 3, seconds=10)
        check("Using the PIT clock chip" not in screen, "the intro screen is still there")
        check(plain(screen).split("\n")[0].rstrip() == "************** Quorvane Rulz ****************",
              "the first message line is not at the top-left corner")
        terminal.keys("x")
        # The end: the final screen stays, with how the program ended, until a key.
        screen = terminal.wait_for("the end of the run", lambda s: "ended, exit code 0" in s)
        time.sleep(1)
        check(not os.path.exists(terminal.file("code")), "the runner did not wait for a key at the end")
        check(plain(terminal.screen()).count("Quorvane Rulz") >= 3, "the final screen is gone")
        terminal.keys("Enter")
        check(terminal.exit_code() == 0, "exit code not 0")
        check(terminal.settings_restored(), "the terminal settings differ from those before")
        check("the program ended with exit code 0" in terminal.screen(), "no word of the end after it")


def test_keydemo():
    with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
        terminal.start("keydemo")
        terminal.wait_for("the intro screen", lambda s: "Programming a Keyboard handler" in s)
        terminal.keys("Enter")
        # The whole terminal but the status line filled, in a colour other than the first fill's
        # black: one colour, or two while a frame catches a fill under way (the new colour above,
        # the one before below).
        black = ((5, 16), (5, 0), (40,), (2, 0, 0, 0))
        screen = terminal.wait_for("the screen filled in a colour",
                                   lambda s: len(filled_rows(s)) == ROWS - 1 and len(set(filled_rows(s))) <= 2
                                   and any(colour not in black for colour in filled_rows(s)))
        check("Programming a Keyboard handler" not in screen, "the intro screen is still there")
        # Pause does not pause the fills, and the stand-in keys reach the PC.
        terminal.keys("C-]", "p")
        colours = set()
        for _ in range(30):
            time.sleep(0.1)
            colours.update(set(filled_rows(terminal.screen(escapes=True))))
        check(len(colours) > 1, f"the fills stopped after Pause: {colours}")
        terminal.keys("x")
        terminal.wait_for("the end of the run", lambda s: "ended, exit code 0" in s)
        terminal.keys("x")
        check(terminal.exit_code() == 0, "exit code not 0")
        check(terminal.settings_restored(), "the terminal settings differ from those before")


def test_terminal_is_restored_on_a_signal_and_on_quit():
    with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
        terminal.start("keydemo")
        terminal.wait_for("the intro screen", lambda s: "Programming a Keyboard handler" in s)
        terminal.keys("Enter")
        terminal.wait_for("the fills", lambda s: len(filled_rows(s)) >= ROWS - 1)
        os.kill(terminal.pid(), 15)
        check(terminal.exit_code() == 128 + 15, "not ended by SIGTERM")
        check(terminal.settings_restored(), "the terminal settings differ after SIGTERM")
        os.remove(terminal.file("code"))

        terminal.start("timerdemo")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s)
        terminal.quit()
        check(terminal.settings_restored(), "the terminal settings differ after Ctrl+] q")
        check("stopped with Ctrl+] q" in terminal.screen(), "no word of the stop")


def process_state(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def test_suspend_and_resume():
    with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
        terminal.start_job("timerdemo")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s)
        terminal.keys("Enter")
        terminal.wait_for("a message line", lambda s: MESSAGE in s)
        before = terminal.wait_for_file("before")
        raw = settings_text(terminal.tty_settings())
        check(raw != before, "the runner does not have the terminal in raw mode")
        pid = terminal.pid()

        # SIGTSTP: the terminal put back, then stopped, not spinning.
        stopped_at = terminal.virtual_time()
        os.kill(pid, signal.SIGTSTP)
        check(terminal.wait_for_file("stopped1") == before, "SIGTSTP: the terminal was not put back before the stop")
        check(process_state(pid) == "T", f"SIGTSTP: not stopped but {process_state(pid)}")
        screen = terminal.wait_for("the shell's screen", lambda s: "A LINE OF THE SHELL" in s)
        check("Quorvane Rulz" not in screen, "SIGTSTP: the PC's screen is still shown")
        time.sleep(2)
        open(terminal.file("go1"), "w").close()
        screen = terminal.wait_for("the PC's screen again", lambda s: "Quorvane Rulz" in s and "A LINE OF" not in s)
        check(settings_text(terminal.tty_settings()) == raw, "SIGCONT: raw mode did not come back")
        check(terminal.virtual_time() - stopped_at < 1.5,
              f"SIGCONT: the clock caught up: {stopped_at} s before the stop, {terminal.virtual_time()} s after")

        # SIGSTOP cannot be caught: the shell puts its settings back and writes over the screen;
        # after SIGCONT the runner takes raw mode again and draws the whole screen.
        os.kill(pid, signal.SIGSTOP)
        terminal.wait_for_file("stopped2")
        terminal.wait_for("the shell's line", lambda s: "A LINE OF THE SHELL" in plain(s))
        open(terminal.file("go2"), "w").close()
        terminal.wait_for("the whole screen drawn again", lambda s: "A LINE OF" not in s and "Ctrl+] then" in s)
        time.sleep(0.3)
        check(settings_text(terminal.tty_settings()) == raw, "SIGSTOP and SIGCONT: raw mode did not come back")
        check(process_state(pid) in "SR", f"not running after SIGCONT: {process_state(pid)}")

        terminal.keys("x")
        terminal.wait_for("the end of the run", lambda s: "ended, exit code 0" in s)
        terminal.keys("x")
        check(terminal.exit_code() == 0, "exit code not 0")
        check(terminal.wait_for_file("after") == before, "the terminal settings differ at the end")


def test_typed_ahead_keys_are_not_delivered():
    with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
        # Two Enters typed while the runner is still being started: they would start and end timerdemo.
        terminal.start("timerdemo", first="sleep 1.5;")
        time.sleep(0.3)
        terminal.keys("Enter", "Enter")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s)
        time.sleep(1.5)
        check("Hit any key to get started" in terminal.screen(), "typed-ahead keys reached the PC")
        check(not os.path.exists(terminal.file("code")), "typed-ahead keys ended the program")
        terminal.keys("Enter")
        terminal.wait_for("a message line", lambda s: "Quorvane Rulz" in s)
        terminal.quit()


def test_a_terminal_too_small_is_told_the_size_needed():
    with Terminal(PCSIM, rows=20, columns=70) as terminal:
        terminal.start("timerdemo")
        terminal.wait_for("the size needed", lambda s: "The terminal is 70x20" in s and "needs 80x26" in s
                          and "80x24 with some of its rows out of view" in " ".join(plain(s).split()))
        check("Using the PIT" not in terminal.screen(), "the screen is drawn cut")
        time.sleep(1)
        terminal.resize(32, 100)
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s and "Ctrl+] then" in s)
        check(terminal.virtual_time() < 0.5, f"the PC ran while it could not be seen: {terminal.virtual_time()} s")
        terminal.keys("C-]", "q")
        terminal.exit_code()
        os.remove(terminal.file("code"))

        # With the trace: room for ten lines of it below the screen, or beside it.
        terminal.start("timerdemo", "--trace")
        terminal.wait_for("the size needed", lambda s: "needs 80x37" in plain(s) and "121x26" in plain(s)
                          and "121x24 with some of the screen's rows out of view" in " ".join(plain(s).split()))
        terminal.resize(40, 100)
        screen = terminal.wait_for("the screen and the trace", lambda s: "Using the PIT clock chip" in s and "trace:" in s)
        terminal.quit()
        os.remove(terminal.file("code"))

        # Room for the screen but not for the trace: a way on without it.
        terminal.resize(26, 80)
        terminal.start("timerdemo", "--trace")
        terminal.wait_for("the way on", lambda s: "Ctrl+] v goes on without the trace" in " ".join(plain(s).split()))
        terminal.keys("C-]", "v")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s)
        terminal.quit()
        check(terminal.settings_restored(), "the terminal settings differ from those before")


def test_a_terminal_of_24_or_25_rows_shows_the_rows_of_the_screen_that_matter():
    for rows in (24, 25):
        with Terminal(PCSIM, rows, 80) as terminal:
            shown = rows - 1  # the status line below
            terminal.start("timerdemo", "--speed=max")
            intro = plain(terminal.wait_for("the intro screen", lambda s: "Hit any key to get started" in s))
            check("Using the PIT clock chip" in intro and f"PC rows 1-{shown} of 25" in terminal.status(),
                  f"{rows} rows: the intro is not in view, or the cut not said:\n{intro}")
            terminal.keys("Enter")
            # The screen full and scrolling: the newest message lines at the bottom of the view,
            # above the cursor's row.
            first = 25 - shown + 1
            screen = plain(terminal.wait_for("the screen scrolled", lambda s: f"PC rows {first}-25 of 25" in s))
            view = screen.split("\n")[:shown]
            check(view[-1].strip() == "" and all(row.rstrip() == MESSAGE for row in view[-6:-1]),
                  f"{rows} rows: the newest message lines are not in view:\n{screen}")
            terminal.keys("x")
            terminal.wait_for("the end", lambda s: "ended, exit code 0" in s)
            terminal.keys("Enter")
            check(terminal.exit_code() == 0, f"{rows} rows: the run did not end as the program did")


def test_a_resize_takes_the_best_layout_that_fits_and_the_trace_the_whole_width():
    with Terminal(PCSIM, rows=45, columns=140) as terminal:
        terminal.start("timerdemo", "--trace")
        # The first frame may come before the trace has a line: wait for its lines, which take the
        # whole width (wider than the PC's 80 columns) below the screen.
        wide = lambda s: any(len(row.rstrip()) > 80 for row in plain(s).split("\n")[25:-1] if "." in row[:14])
        both = lambda s: "BIOS ticks" in s and "trace:" in plain(s)
        screen = terminal.wait_for("the panel beside, the trace below", both)
        check("trace: newest, folded   Ctrl+] 1-7 filter  f fold" in plain(screen), "the heading is cut:\n" + plain(screen))
        screen = terminal.wait_for("the trace below wider than 80 columns", lambda s: both(s) and wide(s))
        terminal.resize(26, 121)
        narrow = terminal.wait_for("the trace beside, no panel", lambda s: "BIOS ticks" not in s and "trace:" in plain(s))
        check("filt" not in plain(narrow), "a heading cut in a narrow pane:\n" + plain(narrow))
        terminal.resize(45, 140)
        terminal.wait_for("the panel and the trace again", both)
        # A layout chosen by hand is kept wherever it still fits: the trace's heading stays where it is.
        def heading_column(screen):
            return next((row.find("trace:") for row in plain(screen).split("\n") if "trace:" in row), -1)
        best = heading_column(terminal.screen())
        terminal.keys("C-]", "v")
        chosen = heading_column(terminal.wait_for("the next layout", lambda s: heading_column(s) not in (best, -1)))
        terminal.resize(44, 140)
        time.sleep(1)
        check(heading_column(terminal.screen()) == chosen, "the layout chosen by hand was not kept:\n" + terminal.screen())
        terminal.quit()


def test_keys_that_do_nothing_say_why():
    with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
        terminal.start("timerdemo")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s)
        cases = [  # the keys after Ctrl+], what the status line says
            (["i"], "the instruction step is for the real .COM: run with --binary"),
            (["e"], "the run to a handler's entry is for the real .COM"),
            (["x"], "Ctrl+] x stands for nothing"),
            ([":"], "the debugger is for the real .COM: run with --binary"),
        ]
        for keys, said in cases:
            terminal.keys("C-]", *keys)
            terminal.wait_for(repr(said), lambda s: said in terminal.status())
        # Paused, the status line still shows the speed the clock goes on at.
        terminal.keys("C-]", "Space")
        terminal.wait_for("the pause at 1", lambda s: " at 1 " in terminal.status() and "PAUSED" in terminal.status())
        terminal.keys("C-]", "+")
        terminal.wait_for("the pause at max", lambda s: " at max " in terminal.status())
        terminal.keys("C-]", "+")
        terminal.wait_for("the fastest already", lambda s: "as fast as it goes already" in terminal.status())
        terminal.quit()


def test_the_trace_is_searched_and_saved_from_the_runner():
    with Terminal(PCSIM, rows=40, columns=100) as terminal:
        # Run in a folder deep enough that its whole path would not fit the status line.
        deep = os.path.join(terminal.folder, *["a-folder-deep-down-in-the-build-tree"] * 6)
        os.makedirs(deep)
        terminal.start("timerdemo", "--trace", '--keys="0.3:Enter"', first=f"cd {deep};")
        terminal.wait_for("ticks of the program", lambda s: "EOI by program" in plain(s), seconds=20)
        terminal.keys("C-]", "Space")
        terminal.wait_for("the pause", lambda s: "PAUSED" in terminal.status())
        terminal.keys("C-]", "/")
        terminal.wait_for("the search line", lambda s: terminal.status().startswith(" /_"))
        terminal.keys("-l", "PIT command")
        terminal.keys("Enter")
        found = terminal.wait_for("the match", lambda s: "n N next" in terminal.status())
        check(any("port 43h <- 34h  PIT command" in row for row in trace_rows(found)) and
              re.search(r"trace: at \d+\.\d{6} s", plain(found)), "the view is not at the match:\n" + plain(found))
        check("\x1b[" in found.split("PIT command")[0][-40:], "the match is not marked:\n" + found)
        terminal.keys("n")  # no second command yet: round to the same one
        terminal.keys("Escape")
        terminal.wait_for("the search closed", lambda s: "PAUSED" in terminal.status())
        terminal.keys("C-]", "w")
        saved = terminal.wait_for("where the trace went", lambda s: "the trace is in " in terminal.status())
        said = terminal.status().split("the trace is in ", 1)[1].strip()
        check(said == "timerdemo-trace.txt in the current folder", f"the file is named {said!r}")
        path = os.path.join(deep, "timerdemo-trace.txt")
        try:
            with open(path) as file:
                text = file.read()
            check("PIT command: channel 0" in text and "vector 08h (timer, IRQ0) <- program" in text,
                  f"the saved trace lacks the start:\n{text[:2000]}")
            check(text.count("\n") > 20, "the saved trace is short")
        finally:
            os.remove(path)
        terminal.quit()


def test_a_long_run_keeps_the_start_in_the_trace():
    with Terminal(PCSIM, rows=40, columns=100) as terminal:
        terminal.start("timerdemo", "--trace", "--speed=max", '--keys="0.2:Enter"')
        terminal.wait_for("ticks of the program", lambda s: "EOI by program" in plain(s), seconds=20)
        # Long enough at max that the history outgrows its memory many times over.
        deadline = time.time() + 60
        while time.time() < deadline and (terminal.virtual_time() or 0) < 20000:
            time.sleep(0.5)
        terminal.keys("C-]", "Space")
        terminal.wait_for("the pause", lambda s: "PAUSED" in terminal.status())
        terminal.keys("Home")
        start = terminal.wait_for("the start", lambda s: "trace: at" in plain(s))
        rows = "\n".join(trace_rows(start))
        check("dropped to keep the memory bounded" in plain(start) or "folded for good" in plain(start),
              "the history never outgrew its memory:\n" + plain(start))
        check("port 43h <- 34h  PIT command" in rows, "the PIT's programming is gone from the trace:\n" + plain(start))
        terminal.keys("PageDown")
        later = terminal.wait_for("the next page", lambda s: plain(s) != plain(start))
        check("vector 08h (timer, IRQ0) <- program" in rows + "\n".join(trace_rows(later)),
              "the program's vector 08h is gone from the trace:\n" + plain(later))
        terminal.quit()


def trace_rows(screen):
    return plain(screen).split("\n")[25:-2]


def shown_time(screen):
    """The virtual time on the status line of a captured screen, if it shows one."""
    match = STATUS_TIME.search(plain(screen).rstrip("\n").split("\n")[-1])
    return float(match.group(1)) if match else None


def last_tick(screen):
    ticks = [int(m.group(1)) for m in re.finditer(r"IRQ0 tick (\d+)", "\n".join(trace_rows(screen)))]
    check(ticks, "no tick lines in the trace pane:\n" + plain(screen))
    return ticks[-1]


def test_pause_step_scroll_filter_and_resume():
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("timerdemo", "--trace")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s and "BIOS ticks" in s)
        terminal.keys("Enter")
        terminal.wait_for("a message line", lambda s: MESSAGE in s)
        terminal.keys("C-]", "Space")
        terminal.wait_for("the pause", lambda s: "PAUSED" in s)
        # Paused: nothing moves, not the clock, the BIOS tick count, the panel or the trace.
        first = terminal.screen()
        time.sleep(2)
        check(terminal.screen() == first, "the screen moved while paused")
        paused_at = terminal.virtual_time()
        bios_ticks = re.search(r"BIOS ticks (\d+)", first)
        check(bios_ticks, "no BIOS tick count in the panel:\n" + first)

        # A step: one more tick, one more line, a tick's time later.
        terminal.keys("C-]", "f")  # unfolded: a line a tick
        unfolded = terminal.wait_for("the trace unfolded", lambda s: "unfolded" in s)
        if "under way, in service" in plain(unfolded):
            # Paused inside a tick's handler (the clock stops at any platform call, the handler's
            # too): the next line shown is that tick's own, as it returns; the steps go on from it.
            terminal.keys("C-]", "n")
            unfolded = terminal.wait_for("the tick under way returned", lambda s: "under way" not in plain(s))
            paused_at = terminal.virtual_time()
        tick = last_tick(unfolded)
        for _ in range(3):
            time_before = terminal.virtual_time()
            terminal.keys("C-]", "n")
            # The status line shows the keys after Ctrl+] for a moment: the step is the clock moved.
            after = terminal.wait_for("the step", lambda s: shown_time(s) not in (None, time_before))
            time.sleep(0.3)
            after = terminal.screen()
            check("PAUSED" in after, "not paused after the step")
            check(last_tick(after) == tick + 1, f"a step from tick {tick} went to {last_tick(after)}")
            tick += 1
        stepped_to = terminal.virtual_time()
        check(0.02 < stepped_to - paused_at < 0.04, f"three steps took {stepped_to - paused_at} s of virtual time")

        # Scrolled back: the PIT programmed at the start.
        terminal.keys("Home")
        for _ in range(8):
            time.sleep(0.2)
            if any("PIT command: channel 0" in row for row in trace_rows(terminal.screen())):
                break
            terminal.keys("PageDown")
        check(any("PIT command: channel 0" in row for row in trace_rows(terminal.screen())),
              "scrolling back never showed the PIT programming:\n" + terminal.screen())
        # Hidden: the timer's lines.
        terminal.keys("End", "C-]", "1")
        screen = terminal.wait_for("the timer's lines hidden", lambda s: "hiding timer" in s)
        check(not any("IRQ0 tick" in row for row in trace_rows(screen)), "the timer's lines are still shown:\n" + screen)

        # Resumed: on from where it stood.
        terminal.keys("C-]", "Space")
        terminal.wait_for("the clock running", lambda s: "PAUSED" not in s)
        time.sleep(0.5)
        now = terminal.virtual_time()
        check(stepped_to < now < stepped_to + 1.5, f"resumed at {now} s after a pause at {stepped_to} s")
        terminal.quit()


def test_a_step_lands_where_the_panel_agrees_and_skips_hidden_lines():
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("timerdemo", "--trace")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s and "BIOS ticks" in s)
        terminal.keys("C-]", "Space")
        terminal.wait_for("the pause", lambda s: "PAUSED" in s)
        terminal.keys("Enter")
        # Only the ports and the vectors shown: each step goes to the next of their lines, past the
        # hidden ticks, keys, screen writes and DOS calls, and the panel shows the write done.
        for kind in ("1", "2", "5", "6"):
            terminal.keys("C-]", kind)
        terminal.wait_for("four kinds hidden", lambda s: "timer" in s and "calls" in s and "hiding" in s)
        steps = (("port 43h <- 34h", "mode 2 count awaits low"),
                 ("port 40h <- 9Bh", "mode 2 count awaits high"),
                 ("port 40h <- 2Eh", "mode 2 count 11931"),
                 ("vector 08h (timer, IRQ0) <- program", "08h timer      program"))
        for line, panel in steps:
            terminal.keys("C-]", "n")
            # The newest line, which may wrap onto a second row.
            terminal.wait_for(f"the step to {line!r}",
                              lambda s: line in "\n".join([row for row in trace_rows(s) if row.strip()][-2:]))
            time.sleep(0.3)
            screen = plain(terminal.screen())
            check("PAUSED" in screen, f"not paused after the step to {line!r}")
            check(panel in screen, f"the panel does not show {panel!r} at {line!r}:\n{screen}")
        terminal.quit()


def test_a_step_to_a_dos_call_shows_the_table_before_the_call_and_the_next_step_runs_nothing_more():
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("timerdemo", "--trace")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s and "BIOS ticks" in s)
        terminal.keys("C-]", "Space")
        terminal.wait_for("the pause", lambda s: "PAUSED" in s)
        terminal.keys("Enter")
        for kind in ("1", "2", "3", "5"):  # the vectors and the DOS calls shown
            terminal.keys("C-]", kind)
        terminal.wait_for("four kinds hidden", lambda s: "timer" in s and "screen" in s and "hiding" in s)
        newest = lambda s: "\n".join([row for row in trace_rows(s) if row.strip()][-2:])
        # To the call that sets vector 08h: the table as it was; then the vector's own line, with
        # the table changed and the main flow not run on past its next platform call (the colour
        # loop's first key test: colour_index 0 or 1, not a millisecond of passes).
        for _ in range(8):
            terminal.keys("C-]", "n")
            screen = terminal.wait_for("a step", lambda s: "PAUSED" in terminal.status())
            time.sleep(0.2)
            if "DOS function 25h (set interrupt vector 08h)" in newest(terminal.screen()):
                break
        screen = plain(terminal.screen())
        check("DOS function 25h (set interrupt vector 08h)" in newest(screen), "no step to the call:\n" + screen)
        check(re.search(r"08h timer\s+BIOS", screen), "the panel shows the vector set before its line:\n" + screen)
        terminal.keys("C-]", "n")
        line = "vector 08h (timer, IRQ0) <- program"
        terminal.wait_for("the vector's line", lambda s: line in newest(s))
        time.sleep(0.2)
        screen = plain(terminal.screen())
        check(re.search(r"08h timer\s+program", screen), "the panel does not show the vector set:\n" + screen)
        check(re.search(r"colour_index\s+[01]\b", screen), "the step ran the main loop on:\n" + screen)
        terminal.quit()


def test_a_step_to_a_tick_stops_inside_its_handler_with_the_irq_in_service():
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("timerdemo", "--trace", '--keys="0.2:Enter"')
        terminal.wait_for("ticks of the program", lambda s: "EOI by program" in plain(s), seconds=20)
        terminal.keys("C-]", "Space")
        terminal.wait_for("the pause", lambda s: "PAUSED" in terminal.status())
        terminal.keys("C-]", "f")
        terminal.wait_for("the trace unfolded", lambda s: "unfolded" in plain(s))
        for _ in range(3):
            before = plain(terminal.screen())
            terminal.keys("C-]", "n")
            screen = plain(terminal.wait_for("the step", lambda s: plain(s) != before))
            time.sleep(0.3)
            screen = plain(terminal.screen())
            rows = [row for row in trace_rows(screen) if row.strip()]
            check(rows and "under way, in service" in rows[-1] and "IRQ0 tick" in rows[-1],
                  "the step did not stop inside the tick's handler:\n" + screen)
            check(re.search(r"IRQ0 timer\s+0\s+0\s+1", screen), "the panel does not show IRQ0 in service:\n" + screen)
        terminal.quit()


def test_the_debugger_stops_at_a_breakpoint_with_the_code_and_the_registers():
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("timerdemo", "--binary", "--trace", '--keys="0.2:Enter"')
        terminal.wait_for("ticks of the program", lambda s: "EOI by program" in plain(s), seconds=20)
        terminal.keys("C-]", ":")
        terminal.wait_for("the command line", lambda s: "(pcsim) _" in terminal.status())
        terminal.keys("-l", "break timer_tick_handler")
        terminal.keys("Enter")
        screen = plain(terminal.wait_for("the breakpoint's stop", lambda s: "stopped by the debugger" in plain(s)
                                         or "Breakpoint 1," in plain(s)))
        terminal.wait_for("the stop's command line", lambda s: "(pcsim) _" in terminal.status())
        screen = plain(terminal.screen())
        code = [row for row in screen.split("\n") if row.lstrip().startswith("=>")]
        check(code and code[0].startswith("=>b 1000:") and "pushal" in code[0],
              "the code view does not stand at the handler's entry:\n" + screen)
        check("timer_tick_handler:" in screen, "the code view does not name the handler:\n" + screen)
        registers = [row for row in screen.split("\n") if re.search(r"EAX.?[0-9A-F]{8}", row)]
        check(registers and re.search(r"^1000:[0-9A-F]{4} DS=1000 ES=", screen, re.M), "no registers in the pane:\n" + screen)
        # Each tick stops there again; the count of hits goes up.
        terminal.keys("-l", "continue")
        terminal.keys("Enter")
        terminal.wait_for("the second stop", lambda s: "(pcsim) _" in terminal.status())
        terminal.keys("-l", "info breakpoints")
        terminal.keys("Enter")
        terminal.wait_for("two hits", lambda s: re.search(r"1\s+breakpoint\s+2\s+1000:[0-9A-F]{4} <timer_tick_handler>",
                                                          plain(s)))
        # The BIOS's tick count in memory is the panel's, the clock held at the stop.
        terminal.keys("-l", "x/4b 0040:006C")
        terminal.keys("Enter")
        screen = plain(terminal.wait_for("the tick count's bytes", lambda s: re.search(r"^0040:006C  ", plain(s), re.M)))
        memory = re.search(r"^0040:006C  ((?:[0-9A-F]{2} ?){4})", screen, re.M)
        panel = re.search(r"BIOS ticks (\d+)", screen)
        check(memory and panel, "no tick count in memory or on the panel:\n" + screen)
        check(int("".join(reversed(memory.group(1).split())), 16) == int(panel.group(1)),
              f"x says {memory.group(1)}, the panel {panel.group(1)}:\n" + screen)
        terminal.keys("-l", "quit")
        terminal.keys("Enter")
        check(terminal.exit_code() == 250, "the debugger's quit did not stop the runner")
        check(terminal.settings_restored(), "the terminal was not given back")


def test_the_handlers_port_lines_show_pause_byte_by_byte():
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("keydemo", "--trace", '--keys="0.3:Enter +0.5:Pause"')
        terminal.wait_for("Pause swallowed", lambda s: plain(s).count("swallowed") >= 6, seconds=20)
        terminal.keys("C-]", "Space")
        terminal.wait_for("the pause", lambda s: "PAUSED" in terminal.status())
        check("port 60h ->" not in plain(terminal.screen()), "the handlers' port lines shown before they are asked for")
        terminal.keys("C-]", "7")
        shown = terminal.wait_for("the handlers' port lines", lambda s: "showing handler ports" in plain(s))
        terminal.keys("C-]", "/")
        terminal.keys("-l", "port 60h -> E1h")
        terminal.keys("Enter")
        found = plain(terminal.wait_for("the E1 read", lambda s: "n N next" in terminal.status()))
        rows = "\n".join(trace_rows(found))
        for byte in ("E1h", "1Dh", "45h"):
            check(f"port 60h -> {byte}  keyboard data (program)" in rows, f"no read of {byte}:\n" + found)
        check(rows.count("8259A: non-specific end of interrupt (program)") >= 3, "the EOIs are not lines:\n" + found)
        terminal.keys("Escape")
        terminal.quit()


def test_the_clock_and_the_panel_move_while_the_intro_waits_for_a_key():
    with Terminal(PCSIM, rows=45, columns=130) as terminal:
        terminal.start("timerdemo", "--speed=1/100")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s and "BIOS ticks" in s)
        # At 1/100 a BIOS tick is 5.5 s of wall time: the clock must move between two of them,
        # and the panel show the machine between its interrupts.
        seen = []
        for _ in range(8):
            time.sleep(0.25)
            seen.append(terminal.virtual_time())
            screen = plain(terminal.screen())
            check(not re.search(r"IRQ0 timer\s+0\s+0\s+1", screen), "the panel drawn inside the tick:\n" + screen)
            check("drift -1" not in screen, "the BIOS count a tick behind the clock:\n" + screen)
        check(len(set(seen)) >= 4, f"the clock stood still while the intro waited: {seen}")
        terminal.quit()


def test_a_tenth_of_real_time():
    with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
        terminal.start("timerdemo", "--speed=1/10")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s and "at 1/10" in s)
        first, first_wall = terminal.virtual_time(), time.time()
        time.sleep(3)
        last, last_wall = terminal.virtual_time(), time.time()
        ratio = (last - first) / (last_wall - first_wall)
        check(0.05 < ratio < 0.2, f"{last - first:.3f} virtual seconds in {last_wall - first_wall:.1f} s of real time")
        terminal.keys("C-]", "q")
        terminal.exit_code()


def test_a_recorded_session_replays():
    cases = [  # program, what to wait for after Enter, the keys of the session
        ("timerdemo", MESSAGE, [("C-]", "p"), ("a",), ("C-]", "b")]),
        ("keydemo", None, [("C-]", "p"), ("C-]", "b"), ("a",)]),
    ]
    for program, shown, session in cases:
        with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
            record = terminal.file("keys.txt")
            terminal.start(program, f"--record={record}")
            terminal.wait_for("the intro screen", lambda s: "Hit any key to get started" in s)
            terminal.keys("Enter")
            if shown:
                terminal.wait_for(shown, lambda s: shown in s)
            else:
                terminal.wait_for("the fills", lambda s: len(filled_rows(s)) >= ROWS - 1)
            for keys in session:
                time.sleep(0.4)
                terminal.keys(*keys)
            screen = terminal.wait_for("the end of the run", lambda s: "ended, exit code" in s)
            final = [row[:80].rstrip() for row in plain(screen).split("\n")[:25]]
            terminal.keys("Enter")
            code = terminal.exit_code()
            with open(record) as keys_file:
                recorded = keys_file.read()
            check("0xE1" in recorded and "0x46" in recorded, f"{program}: Pause and Ctrl+Break not recorded:\n{recorded}")
            replay = subprocess.run([PCSIM, "--headless", f"--keys-file={record}", program], capture_output=True,
                                    text=True, timeout=60)
            check(replay.returncode == code, f"{program}: exit code {code} in the terminal, {replay.returncode} replayed")
            replayed = [row.rstrip() for row in replay.stdout.split("\n")[:25]]
            check(replayed == final, f"{program}: the screens differ:\n" + "\n".join(final) + "\n---\n" + "\n".join(replayed))

            # Replayed in the terminal, to watch: the same end again.
            os.remove(terminal.file("code"))
            terminal.start(program, f"--keys-file={record}")
            screen = terminal.wait_for("the end of the replay", lambda s: f"ended, exit code {code}," in s)
            watched = [row[:80].rstrip() for row in plain(screen).split("\n")[:25]]
            check(watched == final, f"{program}: replayed in the terminal, the screen differs:\n" + "\n".join(watched))
            time.sleep(0.6)  # past the moment after a replay's end whose keys are taken as the replay's
            terminal.keys("Enter")
            check(terminal.exit_code() == code, f"{program}: replayed in the terminal, another exit code")


def test_a_replay_at_the_fastest_speed_keeps_its_final_screen_through_the_keys_typed_while_it_ran():
    with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
        script = terminal.file("keys.txt")
        with open(script, "w") as keys_file:
            keys_file.write("0.5:Enter\n+3:A\n+1:Enter\n")  # A ends keydemo: the last key is never sent
        terminal.start("keydemo", f"--keys-file={script}", "--speed=max")
        for _ in range(6):  # a few milliseconds of replay, and keys typed all through it and after
            terminal.keys("x")
            time.sleep(0.05)
        screen = terminal.wait_for("the end of the replay", lambda s: "ended, exit code 0," in s)
        time.sleep(1)
        check(not os.path.exists(terminal.file("code")), "a key typed during the replay left its final screen")
        check("ended, exit code 0," in terminal.status(), "the final screen is gone:\n" + terminal.screen())
        terminal.keys("Enter")
        check(terminal.exit_code() == 0, "a key after the replay's end did not leave it")


def test_files_that_cannot_be_written_are_said_and_fail_the_run():
    cases = [  # options, how the run ends, the message
        (["--trace-file=/dev/full"], ("C-]", "q"), "cannot write the trace /dev/full: No space left on device"),
        (["--record=/dev/full"], ("Enter", "x"), "cannot write the record of the keys /dev/full: No space left"),
    ]
    for options, keys, message in cases:
        with Terminal(PCSIM, ROWS, COLUMNS) as terminal:
            terminal.start("timerdemo", *options)
            terminal.wait_for("the intro screen", lambda s: "Hit any key" in s)
            terminal.keys(keys[0])
            time.sleep(0.5)
            terminal.keys(keys[1])
            if keys[0] == "Enter":
                terminal.wait_for("the end of the run", lambda s: "ended, exit code 0" in s)
                terminal.keys("Enter")
            check(terminal.exit_code() == 2, f"{options}: exit code {terminal.exit_code()}")
            check(message in terminal.screen().replace("\n", ""), f"{options}: not said:\n{terminal.screen()}")


def test_the_handlers_source_beside_a_wide_trace_marks_what_the_newest_line_did():
    with Terminal(PCSIM, rows=45, columns=190) as terminal:
        terminal.start("timerdemo", "--trace", "--keys=0.2:Enter")
        source_column = 190 - 72
        marked = lambda s: [row[source_column:].strip() for row in plain(s).split("\n")[26:44]
                            if row[source_column:].startswith(">")]
        # The tick handler's lines that a tick's line tells: its EOI, its chain, its message.
        said = ("port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);", "call_previous_handler(previous_timer_handler);",
                "console_write_line(tick_message);")
        # The source pane's own marked lines, under its heading (a trace row may hold a ">" there).
        heading = lambda s: "source: timerdemo/tick_handler.cpp" in plain(s)
        screen = terminal.wait_for("a line of the tick handler marked", lambda s: heading(s) and marked(s), seconds=20)
        check(all(line.endswith(said) for line in marked(screen)), f"marked: {marked(screen)}")
        terminal.resize(45, 140)
        narrow = terminal.wait_for("the trace alone in a narrower terminal", lambda s: "source:" not in plain(s))
        check("trace:" in plain(narrow), "the trace went too:\n" + plain(narrow))
        terminal.quit()


if __name__ == "__main__":
    globals()["test_" + sys.argv[2]]()
    print("passed")
