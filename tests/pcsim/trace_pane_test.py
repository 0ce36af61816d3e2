#!/usr/bin/env python3
"""The trace pane in a terminal, driven through tmux: runs of routine ticks folded into one line
whose count is the number of ticks between its neighbours, and unfolded again with a key.

Usage: trace_pane_test.py PCSIM TEST_NAME"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import Terminal, check, plain  # noqa: E402  (the tmux driver)

PCSIM = os.path.abspath(sys.argv[1])

TICK = re.compile(r"^ +\d+\.\d{6}  IRQ0 tick (\d+) ")
FOLD = re.compile(r"^ +\d+\.\d{6}  \.\.\. (\d+) ticks: (\d+) EOI by program, (\d+) chained to BIOS$")


def pane_rows(screen):
    """The trace pane's rows: below its title line, above the status line."""
    rows = plain(screen).split("\n")
    title = next(i for i, row in enumerate(rows) if row.startswith(" trace: "))
    return [row.rstrip() for row in rows[title + 1:-2]]


def test_folded_ticks_are_counted_and_unfold():
    with Terminal(PCSIM, rows=50, columns=100) as terminal:
        terminal.start("timerdemo", "--trace")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s)
        terminal.keys("Enter")
        terminal.wait_for("the third message", lambda s: "tick 303 " in s)
        terminal.keys("C-]", "Space")
        screen = terminal.wait_for("the pause", lambda s: "PAUSED" in s)
        rows = pane_rows(screen)
        # A fold between two of the program's message ticks stands for every tick between them.
        bounded = []
        for i, row in enumerate(rows):
            fold = FOLD.match(row)
            if not fold:
                continue
            before = next((TICK.match(r) for r in reversed(rows[:i]) if TICK.match(r)), None)
            # Paused inside a tick's handler, the pane ends with that tick under way: the run of
            # routine ticks before it is still being folded, not bounded.
            after = next((TICK.match(r) for r in rows[i + 1:] if TICK.match(r) and "under way" not in r), None)
            if before and after:
                bounded.append((int(before.group(1)), int(after.group(1)), *map(int, fold.groups())))
        check(bounded, "no folded run between two tick lines in the pane:\n" + "\n".join(rows))
        for first, last, count, acknowledged, chained in bounded:
            check(count == last - first - 1, f"{count} ticks folded between ticks {first} and {last}")
            check(acknowledged + chained == count and chained in (18, 19),
                  f"{acknowledged} EOIs by the program and {chained} chains in {count} ticks")

        terminal.keys("C-]", "f")
        screen = terminal.wait_for("the trace unfolded", lambda s: "unfolded" in s)
        rows = pane_rows(screen)
        check(not any(row.lstrip().split("  ", 1)[-1].startswith("...") for row in rows),
              "a folded line after unfolding:\n" + "\n".join(rows))
        ticks = [int(m.group(1)) for m in map(TICK.match, rows) if m]
        check(len(ticks) > 10 and ticks == list(range(ticks[0], ticks[0] + len(ticks))),
              "not a line for each tick, in order, once unfolded:\n" + "\n".join(rows))
        terminal.keys("C-]", "q")
        check(terminal.exit_code() == 250, "Ctrl+] q did not stop the runner")


if __name__ == "__main__":
    globals()["test_" + sys.argv[2]]()
    print("passed")
