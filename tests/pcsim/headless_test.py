#!/usr/bin/env python3
"""Headless runs of pcsim: the same script gives the same screen and exit code, a hang or the time
limit ends with a clear message and a non-zero exit code, and the trace shows the hardware at work.

Usage: headless_test.py PCSIM TEST_NAME"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import check  # noqa: E402

PCSIM = sys.argv[1]
MACHINE_STOPPED = 250
CONTROL_BYTE = re.compile(r"[\x00-\x09\x0b-\x1f\x7f]")  # all but the line end
ESCAPES_FILE = f"/tmp/pcsim-headless-escapes-{os.getpid()}.txt"
TICK_LINE = re.compile(r"IRQ0 tick (\d+) +program: (.*)$")
KEYBOARD_LINE = re.compile(r"IRQ1 byte ([0-9A-F]{2}) \(.*?\) +(program|BIOS): (.*)$")


def pcsim(*arguments, timeout=60):
    return subprocess.run([PCSIM, "--headless", *arguments], capture_output=True, text=True, timeout=timeout)


def test_runs_are_reproducible():
    cases = [
        # program, key script, exit code, a text the final screen holds
        ("timerdemo", "0.5:Enter +3.5:A", 0, "Quorvane Rulz"),
        ("timerdemo", "0.5:Ctrl+Break", 255, "^C"),
        ("keydemo", "0.5:Enter +1:Pause +0.5:Ctrl+Break +0.5:A", 0, ""),
        ("keydemo", "0.5:Enter +1:Ctrl+ScrollLock", 255, "^C"),
        ("keydemo", "0.5:F1", 0, ""),
    ]
    for program, script, exit_code, text in cases:
        first = pcsim("--keys", script, "--attributes", program)
        second = pcsim("--keys", script, "--attributes", program)
        what = f"{program} with {script!r}"
        check(first.returncode == exit_code, f"{what}: exit code {first.returncode}, not {exit_code}: {first.stderr}")
        check(first.stdout == second.stdout, f"{what}: the two screens differ:\n{first.stdout}\n{second.stdout}")
        check(first.returncode == second.returncode, f"{what}: the exit codes differ")
        check(text in first.stdout, f"{what}: no {text!r} on the screen:\n{first.stdout}")
        lines = first.stdout.split("\n")
        check(len(lines) == 25 + 1 + 25 + 2 + 1 and lines[25] == "" and lines[26].startswith(" 0: ")
              and "AA*N is N columns in attribute AAh" in lines[51],
              f"{what}: not 25 rows of text, a blank line, 25 rows of attributes and their legend:\n{first.stdout}")
    # The attributes: timerdemo's message lines each in the colour the main loop had set last.
    lines = pcsim("--keys", "0.5:Enter +3.5:A", "--attributes", "timerdemo").stdout.split("\n")
    check(lines[0:4] == ["************** Quorvane Rulz ****************"] * 3 + [""],
          "not three message lines from the top:\n" + "\n".join(lines))
    for row in range(3):
        first_run = re.match(rf"{row:2d}: [0-9A-F]{{2}}\*(\d+)", lines[26 + row])
        check(first_run and int(first_run.group(1)) >= 45, f"message line {row} is not in one attribute: {lines[26 + row]}")


def test_a_hang_ends_with_a_message_and_exit_code():
    for program in ("timerdemo", "keydemo"):
        result = pcsim(program, timeout=30)  # no keys: the intro screen waits for ever
        check(result.returncode == MACHINE_STOPPED, f"{program}: exit code {result.returncode}")
        check("hangs" in result.stderr and "waits for a key" in result.stderr,
              f"{program}: the message does not say what hangs: {result.stderr!r}")
        check("Hit any key to get started...." in result.stdout, f"{program}: the screen is not the intro screen")
    result = pcsim("--keys", "0.5:Enter", "--time-limit", "3", "keydemo", timeout=30)
    check(result.returncode == MACHINE_STOPPED, f"time limit: exit code {result.returncode}")
    check(result.stderr.count("time limit") == 1, f"time limit, said once: {result.stderr!r}")
    # The limit may stop a fill halfway: the screen is reported either way.
    check(re.search(r"video mode 13h: the frame buffer (is filled with|holds) colour \d+", result.stdout), result.stdout)


def test_mistakes_in_the_options():
    cases = [  # arguments, a text the message holds
        (["--keys", "1:NoSuchKey", "keydemo"], "NoSuchKey"),
        (["--keys", "soon:A", "keydemo"], "soon"),
        (["--keys", "0.5:Enter 0.2:A", "keydemo"], "0.2:A"),  # absolute times going backwards
        (["nosuchprogram"], "the programs are timerdemo and keydemo"),
        ([], "timerdemo or keydemo"),
        (["--keys-file", "/nonexistent", "keydemo"], "/nonexistent"),
        (["--keys-file", "/dev/zero", "keydemo"], "goes on past 1024 KiB"),  # it never ends
        (["--commands-file", "/nonexistent", "keydemo"], "cannot read the list of commands /nonexistent"),
        (["--commands-file", "/dev/zero", "keydemo"], "not a list of commands"),
        (["--fps=10x", "keydemo"], "--fps"),
        (["--speed=2", "keydemo"], "--speed"),
        (["--record=/tmp/x", "keydemo"], "for the terminal"),  # headless: nothing to record
        (["--time-limit=soon", "keydemo"], "--time-limit"),
        (["--time-limit=0", "keydemo"], "more than 0"),  # it would stop before the first instruction
        (["--time-limit=288230376151711744", "keydemo"], "up to 1000000"),  # 2^58 s: no overflow to 0
        (["--keys", "288230376151711744:A", "keydemo"], "not a time in seconds"),
        (["--keys-file", ESCAPES_FILE, "keydemo"], r'"\x1B[2J\x1B]0;t\x07A" is not a key name'),
        (["\x1b[31mnoprogram", "keydemo"], r"\x1B[31mnoprogram"),
        (["--colors=3", "keydemo"], "--colours is true, 256 or 16"),  # the other spelling, the same check
        (["--nosuch", "keydemo"], "--nosuch: unknown option"),
        (["keydemo", "--fps"], "--fps: missing argument"),
        (["--headless=yes", "keydemo"], "does not take an argument"),
        (["timerdemo", "keydemo"], "not timerdemo and keydemo"),
        (["--binary", "--core=unicorn", "keydemo"], "--core is library or interpreter, not unicorn"),
        (["--core=interpreter", "keydemo"], "--core is for --binary"),
    ]
    with open(ESCAPES_FILE, "w") as escapes:
        escapes.write("1:\x1b[2J\x1b]0;t\x07A\n")  # a clear screen and a window title
    for arguments, text in cases:
        result = pcsim(*arguments)
        check(result.returncode == 2, f"{arguments}: exit code {result.returncode}")
        check(result.stderr.startswith("pcsim: "), f"{arguments}: {result.stderr!r}")
        check(text in result.stderr, f"{arguments}: no {text!r} in {result.stderr!r}")
        check(not CONTROL_BYTE.search(result.stderr), f"{arguments}: a raw control byte in {result.stderr!r}")
    os.remove(ESCAPES_FILE)
    # The messages name the command the user typed: run-demo passes its own name.
    result = subprocess.run(["run-demo", "--fps=0", "keydemo"], executable=PCSIM, capture_output=True, text=True)
    check(result.returncode == 2 and result.stderr.startswith("run-demo: --fps") and "Try run-demo --help" in result.stderr,
          f"named after pcsim: {result.stderr!r}")


def test_both_processor_cores_give_the_same_binary_runs_to_the_byte():
    """--core: the library's core and the interpreter's run the real .COM to the same screen (its
    attributes too), trace and exit code."""
    cases = [
        ("timerdemo", "0.5:Enter +2.5:A", 0),
        ("timerdemo", "0.5:Enter +1:Pause +0.5:Space +0.5:Ctrl+Break", 255),
        ("keydemo", "0.5:Enter +0.3:Pause +0.3:Ctrl+Pause +0.3:A", 0),
        ("keydemo", "0.5:Enter +0.5:Ctrl+ScrollLock", 255),
        ("keydemo", "", MACHINE_STOPPED),  # the intro waits for a key that never comes
    ]
    for program, script, exit_code in cases:
        runs = {core: pcsim("--binary", "--core", core, "--trace", "--attributes", "--keys", script, program)
                for core in ("library", "interpreter")}
        library, interpreter = runs["library"], runs["interpreter"]
        what = f"{program} with {script!r}"
        check(library.returncode == exit_code, f"{what}: exit code {library.returncode}: {library.stderr[-2000:]}")
        check(interpreter.returncode == library.returncode,
              f"{what}: exit code {interpreter.returncode} on the interpreter: {interpreter.stderr[-2000:]}")
        check(interpreter.stdout == library.stdout,
              f"{what}: the final screens differ\n--- library\n{library.stdout}--- interpreter\n{interpreter.stdout}")
        check(library.stderr.count("\n") > 5, f"{what}: hardly a trace: {library.stderr!r}")
        if interpreter.stderr != library.stderr:
            pairs = zip(library.stderr.split("\n"), interpreter.stderr.split("\n"))
            first = next(((a, b) for a, b in pairs if a != b), ("(the same lines)", "(and more)"))
            check(False, f"{what}: the traces differ first at\n  library:     {first[0]}\n  interpreter: {first[1]}")


def test_core_and_pcsim_core_choose_the_core_that_runs_the_binary():
    """The cores say an instruction they cannot run each in their own words: 0F 0B, written over the
    first instruction at the first stop, shows which one ran. --core wins over PCSIM_CORE."""
    unrun = ["--binary", "--commands", "set var word [1000:0100] = 0B0Fh; continue", "timerdemo"]
    interpreters_words = "1000:0100: an instruction the interpreter does not run: 0F 0B"
    cases = [  # the options, PCSIM_CORE, whether the interpreter's core ran it
        (["--core", "interpreter"], None, True),
        (["--core", "library"], None, False),
        ([], "interpreter", True),
        ([], "library", False),
        (["--core", "library"], "interpreter", False),
        (["--core", "interpreter"], "per-instruction", True),
    ]
    for options, environment, interpreter in cases:
        env = dict(os.environ)
        env.pop("PCSIM_CORE", None)
        if environment:
            env["PCSIM_CORE"] = environment
        result = subprocess.run([PCSIM, "--headless", *options, *unrun], capture_output=True, text=True,
                                timeout=60, env=env)
        what = f"{options} with PCSIM_CORE={environment}"
        check(result.returncode == MACHINE_STOPPED and "the processor stopped at 1000:0100" in result.stderr,
              f"{what}: exit code {result.returncode}: {result.stderr!r}")
        check((interpreters_words in result.stderr) == interpreter,
              f"{what}: not the {'interpreter' if interpreter else 'library'}'s core: {result.stderr!r}")


def test_outputs_that_cannot_be_written_are_said_and_fail_the_run():
    cases = [  # arguments, where standard output goes, the message
        (["--trace-file=/dev/full"], os.devnull, "cannot write the trace /dev/full: No space left on device"),
        (["--timeline=/dev/full"], os.devnull, "cannot write the timeline /dev/full: No space left on device"),
        ([], "/dev/full", "cannot write the final screen to standard output: No space left on device"),
    ]
    for arguments, output, message in cases:
        with open(output, "w") as out:
            result = subprocess.run([PCSIM, "--headless", "--keys", "0.5:Enter +1:A", *arguments, "timerdemo"],
                                    stdout=out, stderr=subprocess.PIPE, text=True, timeout=60)
        check(result.returncode == 2, f"{arguments} > {output}: exit code {result.returncode}: {result.stderr!r}")
        check(message in result.stderr, f"{arguments} > {output}: no {message!r} in {result.stderr!r}")
    # The commands of the debugger echoed with their control bytes written out.
    with open(ESCAPES_FILE, "w") as commands:
        commands.write("break \x1b[2Jnowhere\n")
    result = pcsim("--keys", "0.5:Enter +1:A", f"--commands-file={ESCAPES_FILE}", "timerdemo")
    os.remove(ESCAPES_FILE)
    check(r'"\x1B[2Jnowhere" is neither a symbol' in result.stdout and not CONTROL_BYTE.search(result.stdout),
          f"the command is not echoed escaped: {result.stdout[:300]!r}")


def trace_of(program, script):
    result = pcsim("--keys", script, "--trace", program)
    check(result.returncode == 0, f"{program}: exit code {result.returncode}: {result.stderr[-500:]}")
    return result.stderr.splitlines()


def test_timer_trace_shows_the_chain_on_tick_6_and_gaps_of_5_or_6():
    lines = trace_of("timerdemo", "0.5:Enter +10.5:A")
    ticks = [(int(m.group(1)), m.group(2)) for m in map(TICK_LINE.search, lines) if m]
    check(len(ticks) >= 1000, f"only {len(ticks)} ticks of the program's handler")
    chains = [tick for tick, what in ticks if "chained to BIOS F000:FEA5" in what]
    check(chains[0] == 6, f"the first chain is on tick {chains[0]}")
    gaps = {b - a for a, b in zip(chains, chains[1:])}
    check(gaps == {5, 6}, f"gaps between chains: {sorted(gaps)}")
    check(len([tick for tick in chains if tick <= 1000]) == 182, "not 182 chains in 1000 ticks")
    for tick, what in ticks:
        chained = "chained to BIOS" in what
        check(what.startswith("EOI by BIOS" if chained else "EOI by program"), f"tick {tick}: {what}")
        check(("BIOS tick count" in what) == chained, f"tick {tick}: {what}")
        check(("message written in" in what) == (tick % 101 == 0), f"tick {tick}: the message on the wrong tick: {what}")
    check("chained to BIOS F000:FEA5 after 6 ticks, BIOS tick count" in ticks[5][1], ticks[5][1])
    text = "\n".join(lines)
    for expected in ("port 43h <- 34h  PIT command: channel 0, low byte then high byte, mode 2 (rate generator)",
                     "port 40h <- 9Bh", "port 40h <- 2Eh  PIT channel 0 count, high byte: 11931 clocks a tick",
                     "vector 08h (timer, IRQ0) <- program", "port 40h <- 00h  PIT channel 0 count, high byte: 65536"):
        check(expected in text, f"no {expected!r} in the trace")


def test_keyboard_trace_shows_the_filter_decisions_and_who_acknowledged():
    lines = trace_of("keydemo", "0.5:Enter +0.5:Pause +0.5:Ctrl+Break +0.5:A")
    decisions = [(m.group(1), m.group(3)) for m in map(KEYBOARD_LINE.search, lines) if m and m.group(2) == "program"]
    bytes_seen = [byte for byte, _ in decisions]
    start = bytes_seen.index("E1")
    expected = [  # the Pause sequence, Ctrl+Break with Ctrl around it, A pressed
        ("E1", "swallowed"), ("1D", "swallowed"), ("45", "swallowed"), ("E1", "swallowed"), ("9D", "swallowed"),
        ("C5", "swallowed"), ("1D", "passed on"), ("E0", "passed on"), ("46", "swallowed"), ("E0", "passed on"),
        ("C6", "passed on"), ("9D", "passed on"), ("1E", "passed on")]
    for (byte, decision), (want_byte, want) in zip(decisions[start:], expected):
        check(byte == want_byte, f"byte {byte}, expected {want_byte}")
        check(decision.startswith(want), f"byte {byte}: {decision}")
        check(("EOI by program" if want == "swallowed" else "EOI by BIOS") in decision, f"byte {byte}: {decision}")
    check(any("key 1E61h 'a' stored" in decision for _, decision in decisions), "the A never reached the buffer")


if __name__ == "__main__":
    globals()["test_" + sys.argv[2]]()
    print("passed")
