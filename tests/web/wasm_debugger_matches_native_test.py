#!/usr/bin/env python3
"""The debugger in the page's WebAssembly build, run headless under node on the real .COM files,
against the native pcsim --headless --binary: the same words for the same commands, to the byte.
The listing of every instruction of both programs, walked from each symbol of their code to the
next (x/Ni), reads the same, as do the stops (on code, an IRQ, a port, an INT with its condition,
the three kinds of watch), finish's counts, the registers and the chips' views.

Usage: wasm_debugger_matches_native_test.py PCSIM SITE"""
import os
import subprocess
import sys

PCSIM, SITE = sys.argv[1], sys.argv[2]
NODE_RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_headless.js")
PROGRAMS = os.path.join(SITE, "programs")

# Each program with its keys and the debugger's run through it.
CASES = [
    ("timerdemo", "TIMERDEM", "0.5:Enter +2:Esc",
     ["break timer_tick_handler", *["continue", "finish"] * 7, "stepi", "nexti", "info registers", "info pic",
      "info pit", "info ivt 8", "x/16xb chain_accumulator", "delete", "break irq 0", "continue", "delete",
      "break port 20h", "continue", "delete", "break int 16h if ah == 1", "continue", "delete",
      "watch chain_accumulator", "continue", "delete", "rwatch tick_count", "continue", "delete",
      "awatch tick_count", "continue", "info breakpoints", "until-interrupt", "print $ax + 1"]),
    ("keydemo", "KEYDEMO", "0.5:Enter 1.5:Pause 3:Esc",
     ["break keyboard_filter_handler", *["continue", "info kbc"] * 3, "delete", "watch pause_sequence_active", "continue", "continue",
      "info bda"]),
]


def code_walks(elf):
    """x/Ni from each code symbol to the next one (or the image's end): every instruction, as the
    debugger's listing walks the code from its names."""
    listing = subprocess.run(["nm", "-n", elf], capture_output=True, text=True, check=True).stdout
    symbols = []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTbBdDrRwW":
            symbols.append((int(parts[0], 16), parts[1] in "tTwW"))
    walks = []
    for (offset, code), following in zip(symbols, symbols[1:] + [(symbols[-1][0] + 64, False)]):
        if code and following[0] > offset and offset >= 0x100:
            walks.append(f"x/{following[0] - offset}i 1000:{offset:04X}")
    return walks


def native(program, keys, commands):
    return subprocess.run([PCSIM, "--headless", "--binary", "--keys", keys, "--commands", "; ".join(commands),
                           program], capture_output=True, text=True, timeout=120)


def wasm(program, keys, commands):
    return subprocess.run(["node", "--no-experimental-fetch", NODE_RUNNER, SITE, "--headless", "--binary",
                           f"--keys={keys}", f"--commands={'; '.join(commands)}", f"--program={program}"],
                          capture_output=True, text=True, timeout=120)


def main():
    failures = []
    for program, dos_name, keys, run_commands in CASES:
        walks = code_walks(os.path.join(PROGRAMS, f"{dos_name}.elf"))
        commands = walks + run_commands
        expected, got = native(program, keys, commands), wasm(program, keys, commands)
        listed = sum(line.startswith("1000:") for line in expected.stdout.splitlines())
        if len(walks) < 20 or listed < 1000:
            failures.append(f"{program}: {len(walks)} walks and {listed} instructions listed: too few to compare")
        if got.returncode != expected.returncode:
            failures.append(f"{program}: exit code {got.returncode}, natively {expected.returncode}\n{got.stderr[-2000:]}")
        if got.stdout != expected.stdout:
            mine, theirs = got.stdout.splitlines(), expected.stdout.splitlines()
            at = next((i for i, (a, b) in enumerate(zip(mine + [""], theirs + [""])) if a != b), len(mine))
            failures.append(f"{program}: the debugger's words differ from line {at + 1}:\n"
                            f"  in the page: {mine[at:at + 2]}\n  natively:    {theirs[at:at + 2]}")
    if failures:
        raise AssertionError("\n".join(failures))
    print("passed: the same words in the page as natively")


if __name__ == "__main__":
    main()
