#!/usr/bin/env python3
"""The trace of headless runs: every line in time order, an interrupt taken inside another
indented below it, and the timer handler's message writes seen as writes, in their attribute,
also once the screen scrolls.

Usage: trace_test.py PCSIM TEST_NAME"""
import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import check  # noqa: E402

PCSIM = sys.argv[1]
LINE = re.compile(r"^ *(\d+\.\d{6})  ( *)(.*)$")
MESSAGE = re.compile(r"IRQ0 tick (\d+) +program: .*message written in ([0-9A-F]{2})h: 45 characters at row (\d+) "
                     r"\"\*+ Quorvane Rulz \*+\"(, BIOS scrolls rows 0-24 up 1 line, blank in \2h)?$")


def run(program, script, *arguments):
    result = subprocess.run([PCSIM, "--headless", "--keys", script, "--trace", *arguments, program],
                            capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, f"{program}: exit code {result.returncode}: {result.stderr[-500:]}")
    return result


def parsed(lines):
    """(time, depth, text) of each line; every line has the time column."""
    entries = []
    for line in lines:
        match = LINE.match(line)
        check(match, f"a line without its time: {line!r}")
        entries.append((float(match.group(1)), len(match.group(2)) // 2, match.group(3)))
    return entries


def test_message_writes_are_seen_after_the_screen_scrolls():
    result = run("timerdemo", "0.5:Enter +28:A", "--attributes")
    messages = [MESSAGE.search(line) for line in result.stderr.splitlines() if "message written" in line]
    check(len(messages) == 27 and all(messages), f"{len(messages)} message lines, not 27 in 28 s")
    ticks = [int(m.group(1)) for m in messages]
    check(ticks == [101 * n for n in range(1, 28)], f"the message on ticks {ticks}")
    rows = [int(m.group(3)) for m in messages]
    check(rows == [min(n, 24) for n in range(27)], f"the rows written: {rows}")
    scrolled = [bool(m.group(4)) for m in messages]
    check(scrolled == [row == 24 for row in rows], f"the BIOS scrolled the screen after messages {scrolled}")
    # Each line written at the bottom row went up one row with each message after it: the last
    # message is on row 23 of the final screen, the one before it on row 22, and so on, each in
    # the attribute its trace line names.
    attributes = result.stdout.split("\n")[26:51]
    for back, message in enumerate(reversed(messages[-20:])):
        row = 23 - back
        first_run = re.match(rf"{row:2d}: ([0-9A-F]{{2}})\*(\d+)", attributes[row])
        check(first_run and first_run.group(1) == message.group(2) and int(first_run.group(2)) >= 45,
              f"tick {message.group(1)}: written in {message.group(2)}h, row {row} is {attributes[row]}")


def test_nested_interrupts_come_out_in_time_order():
    # Pause passes through timerdemo's handlers to the BIOS, which holds in its pause loop with
    # interrupts enabled for 1 s: the program's ticks and the key bytes come inside it. The A that
    # ends the pause is used up; the B ends the program.
    entries = parsed(run("timerdemo", "0.5:Enter +1:Pause +1:A +0.5:B").stderr.splitlines())
    times = [time for time, _, _ in entries]
    backwards = [(a, b) for a, b in zip(times, times[1:]) if b < a]
    check(not backwards, f"lines with an earlier time after a later one: {backwards[:3]}")
    start = next(i for i, (_, _, text) in enumerate(entries) if text.startswith("IRQ1 byte 45"))
    end = next(i for i, (_, _, text) in enumerate(entries) if "returns" in text)
    opening, closing = entries[start], entries[end]
    check(opening[1] == 0 and opening[2].endswith(
        "BIOS: EOI by BIOS, the BIOS waits for a key in its pause loop, interrupts enabled; inside it:"),
        f"the pause's first line: {opening}")
    check(re.fullmatch(r"IRQ1 byte 45 \(NumLock pressed\) +returns: the pause loop left after 0\.99\d+ s", closing[2])
          and closing[1] == 0, f"the pause's last line: {closing}")
    inside = entries[start + 1:end]
    check(all(depth == 1 for _, depth, _ in inside), "a line inside the pause loop that is not indented")
    ticks = [int(m.group(1)) for m in (re.match(r"IRQ0 tick (\d+) +program: ", text) for _, _, text in inside) if m]
    check(len(ticks) == 100 and ticks == list(range(ticks[0], ticks[0] + 100)),
          f"not the program's 100 ticks of 1 s in a row inside the pause: {ticks[:3]}...{ticks[-3:]}")
    check(any("message written in" in text for _, _, text in inside), "the message written during the pause")
    keys = [text for _, _, text in inside if text.startswith("IRQ1")]
    check([text.split()[2] for text in keys] == ["E1", "9D", "C5", "1E"],
          f"the bytes inside the pause: the rest of Pause, then A that ends it: {keys}")
    check(entries[end + 1][2].startswith("IRQ1 byte 9E (A released)"), f"after the pause: {entries[end + 1]}")


def test_a_byte_sent_during_the_message_tick_is_held_back_until_its_eoi():
    # The message tick starts at 1.510005 s and writes 45 cells before its EOI: a byte sent at
    # 1.51003 s finds IRQ0 in service, and the 8259A hands it over only after that EOI.
    entries = parsed(run("timerdemo", "0.5:Enter 1.51003:0x1E").stderr.splitlines())
    message = next(entry for entry in entries if "message written" in entry[2])
    held = [entry for entry in entries if "held back" in entry[2]]
    check(len(held) == 1 and held[0][2].startswith("IRQ1 byte 1E (A pressed)"),
          f"the one line held back is the A's: {held}")
    taken, _, text = held[0]
    found = re.search(r"requested at (\d+\.\d{6}), held back by IRQ0 in service until its EOI at (\d+\.\d{6})$", text)
    check(found, f"the A's line says when it was requested and what held it back: {text}")
    requested, released = float(found.group(1)), float(found.group(2))
    check(message[0] < requested <= released <= taken,
          f"tick at {message[0]}, requested {requested}, EOI {released}, taken {taken}: not in that order")
    check(abs(requested - 1.51003) < 2e-6, f"requested at {requested}, sent at 1.51003")


def test_the_tick_count_starts_again_where_vector_08h_is_set():
    entries = parsed(run("timerdemo", "0.5:Enter +1:A").stderr.splitlines())
    settings = [i for i, (_, _, text) in enumerate(entries) if text.startswith("vector 08h")]
    check(len(settings) == 2 and all(entries[i][2].endswith(", tick count starts again") for i in settings),
          f"the program's handler set and the BIOS's put back, each restarting the count: {settings}")
    first_tick = next(text for _, _, text in entries[settings[0]:] if text.startswith("IRQ0 tick"))
    check(first_tick.startswith("IRQ0 tick 1 "), f"the first tick after the setting: {first_tick}")
    others = [text for _, _, text in entries if text.startswith("vector ") and not text.startswith("vector 08h")]
    check(others and not any("tick count" in text for text in others), "another vector's line speaks of ticks")


TOUR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "docs", "tour.md")


def test_the_tours_quoted_lines_come_from_the_runs_it_names():
    # Up to its experiments, which change the code, every trace line the tour quotes is in the
    # trace of one of the headless runs it names.
    with open(TOUR) as tour:
        text = tour.read().split("\n## Experiments")[0]
    commands = [" ".join(command.split()) for command in re.findall(r"`(\./run-demo --headless[^`]*)`", text)]
    check(len(commands) >= 3, f"{len(commands)} runs named")
    traces = []
    for command in commands:
        words = shlex.split(command)
        result = subprocess.run([PCSIM] + words[1:], capture_output=True, text=True, timeout=60)
        traces.append(result.stderr.splitlines())
    quoted, fenced = [], False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif fenced and LINE.match(line):
            quoted.append(line)
    check(len(quoted) >= 20, f"{len(quoted)} lines quoted")
    for line in quoted:
        check(any(line in trace for trace in traces), f"the tour quotes a line no run it names gives:\n{line}")


if __name__ == "__main__":
    globals()["test_" + sys.argv[2]]()
    print("passed")
