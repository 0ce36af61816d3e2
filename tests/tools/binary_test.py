#!/usr/bin/env python3
"""pcsim --binary: the real .COM file on the processor core ends as the host build does, with the
same screen text and exit code (the attributes of timerdemo's lines are the colour loop's at the
tick, which runs at each build's own pace), and its trace shows the program's own handler at work.

Usage: binary_test.py PCSIM"""
import subprocess
import sys

PCSIM = sys.argv[1]

CASES = [
    # program, key script
    ("timerdemo", "0.5:Enter +3.5:A"),
    ("timerdemo", "0.5:Enter +1.5:Ctrl+Break"),
    ("keydemo", "0.5:Enter +0.3:Pause +0.3:Ctrl+ScrollLock"),
    ("keydemo", "0.5:F1"),
]


def pcsim(*arguments):
    return subprocess.run([PCSIM, "--headless", *arguments], capture_output=True, text=True,
                          timeout=120)


def main():
    failures = []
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
    if failures:
        sys.exit("\n".join(failures))


main()
