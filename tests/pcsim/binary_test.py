#!/usr/bin/env python3
"""pcsim --binary: the real .COM file on the processor core ends as the host build does, with the
same screen text and exit code (the attributes of timerdemo's lines are the colour loop's at the
tick, which runs at each build's own pace), and its trace shows the program's own handler at work;
in the terminal, paused, the instruction step shows the program's instructions one by one, and the
run to a handler's entry stops before the first instruction of the program's own handler.

Usage: binary_test.py PCSIM DOS_BUILD_FOLDER"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import Terminal  # noqa: E402  (the tmux driver)

PCSIM = sys.argv[1]
DOS_BUILD = sys.argv[2]  # the .COM files and the .elf beside each

CASES = [
    # program, key script
    ("timerdemo", "0.5:Enter +3.5:A"),
    ("timerdemo", "0.5:Enter +1.5:Ctrl+Break"),
    ("keydemo", "0.5:Enter +0.3:Pause +0.3:Ctrl+ScrollLock"),
    ("keydemo", "0.5:F1"),
]


def pcsim(*arguments):
    return subprocess.run([PCSIM, "--headless", *arguments], capture_output=True, text=True, timeout=120)


def headless_runs_end_as_the_host_build(failures):
    for program, keys in CASES:
        host = pcsim("--keys", keys, program)
        binary = pcsim("--binary", "--trace", "--keys", keys, program)
        what = f"{program} with {keys!r}"
        if binary.returncode != host.returncode:
            failures.append(f"{what}: exit code {binary.returncode}, the host build's {host.returncode}\n"
                            f"{binary.stderr[-2000:]}")
        if binary.stdout != host.stdout:
            failures.append(f"{what}: the final screen differs\n--- host\n{host.stdout}--- .COM\n{binary.stdout}")
        if "<- program 1000:" not in binary.stderr:
            failures.append(f"{what}: the trace shows no vector set to the program's handler")


def timer_handler_offset():
    """Where timer_tick_handler is in TIMERDEM.COM, from the symbols of the ELF file beside it."""
    elf = os.path.join(DOS_BUILD, "TIMERDEM.elf")
    for line in subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout.splitlines():
        value, _, name = line.split()
        if name == "timer_tick_handler":
            return int(value, 16)
    raise AssertionError(f"no timer_tick_handler in {elf}")


def last_row_after(terminal, keys, wanted):
    if keys:
        terminal.keys(*keys)
    for _ in range(100):
        time.sleep(0.05)
        row = terminal.screen().rstrip("\n").split("\n")[-1].lstrip()
        if row.startswith(wanted):
            return row
    return row


def the_instruction_step_shows_the_programs_instructions(failures):
    if not shutil.which("tmux"):
        failures.append("tmux is missing (scripts/install-packages.sh installs it)")
        return
    with Terminal(PCSIM, rows=30, columns=200,
                  command=f"{PCSIM} --binary --paused --no-panel timerdemo; sleep 60") as terminal:
        last_row_after(terminal, [], " PAUSED")  # keys typed before the runner is up are discarded
        # The start-up code's first two instructions: the size of the program for DOS's function
        # 4Ah in BX, then the function number in AH.
        # The status line shows the instruction with its names; the registers are in the
        # debugger's pane, which takes the trace pane's place.
        first = last_row_after(terminal, ["C-]", "i"], "1000:0100")
        if not (first.startswith("1000:0100 <_start>  BB 86 05") and " mov bx, " in first):
            failures.append(f"the first step: {first!r}")
        screen = terminal.screen()
        if "SS=1000" not in screen or "=>" not in screen:
            failures.append(f"no registers and code beside the first step:\n{screen}")
        second = last_row_after(terminal, ["C-]", "i"], "1000:0103")
        if not (second.startswith("1000:0103 <_start+3>  B4 4A") and " mov ah, 0x4a" in second):
            failures.append(f"the second step: {second!r}")
        # Enter at the prompt, then on to the first interrupt into the program's own handler: the
        # first tick at 100 Hz, which stops before the handler's first instruction.
        terminal.keys("Enter")
        entry = last_row_after(terminal, ["C-]", "e"], f"1000:{timer_handler_offset():04X}")
        if not entry.startswith(f"1000:{timer_handler_offset():04X} "):
            failures.append(f"the handler's entry: {entry!r}")
        inside = last_row_after(terminal, ["C-]", "i"], "1000:")
        if inside == entry or not inside.startswith("1000:"):
            failures.append(f"the step inside the handler: {inside!r} after {entry!r}")
        terminal.keys("C-]", "q")


def main():
    failures = []
    headless_runs_end_as_the_host_build(failures)
    the_instruction_step_shows_the_programs_instructions(failures)
    if failures:
        sys.exit("\n".join(failures))


main()
