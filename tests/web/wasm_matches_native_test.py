#!/usr/bin/env python3
"""The page's WebAssembly build, run headless under node, against the native pcsim --headless: the
same final screen with its attributes, the same trace and the same exit code, for key scripts of
both programs, as the host build compiles them and as the real .COM files (--binary, each
interrupt's instruction count in the trace).

Usage: wasm_matches_native_test.py PCSIM SITE"""
import os
import subprocess
import sys

PCSIM, SITE = sys.argv[1], sys.argv[2]
NODE_RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_headless.js")

# Each with the keys that matter to it: the message lines and their colours, Pause in the BIOS's
# pause loop or swallowed by the filter, Ctrl+Break at the prompt and in the fills (^C, 255), a
# function key (no character: it does not end the fills), an ordinary key that ends the run.
CASES = [
    ("timerdemo", "0.5:Enter +3:A"),
    ("timerdemo", "0.5:Enter +1:Pause +0.5:B +1:A"),
    ("timerdemo", "0.5:Ctrl+Break"),
    ("timerdemo", "0.5:Enter +1.5:F1 +1:A"),
    ("keydemo", "0.5:Enter +1:Pause +1:A"),
    ("keydemo", "0.5:Enter +1:Ctrl+Break +1:A"),
    ("keydemo", "0.5:Enter +1:F1 +0.5:Ctrl+ScrollLock"),
    ("keydemo", "0.5:Enter +0.7:Shift +0.3:A"),
    ("timerdemo", "0.5:Enter +2:A", "--binary"),
    ("keydemo", "0.5:Enter +1:Pause +1:Ctrl+Break +1:A", "--binary"),
]


def native(program, keys, *binary):
    # The real .COM natively on the library's core, the reference, against the page's interpreter.
    reference = ["--core=library"] if binary else []
    return subprocess.run([PCSIM, "--headless", "--attributes", "--trace", "--keys", keys, *binary, *reference,
                           program],
                          capture_output=True, text=True, timeout=120)


def wasm(program, keys, *binary):
    return subprocess.run(["node", "--no-experimental-fetch", NODE_RUNNER, SITE, "--headless", "--attributes",
                           "--trace", f"--keys={keys}", f"--program={program}", *binary],
                          capture_output=True, text=True, timeout=120)


def main():
    failures = []
    for program, keys, *binary in CASES:
        expected, got = native(program, keys, *binary), wasm(program, keys, *binary)
        case = f"{program}{' ' + binary[0] if binary else ''} with {keys!r}"
        if got.returncode != expected.returncode:
            failures.append(f"{case}: exit code {got.returncode}, natively {expected.returncode}\n{got.stderr[-2000:]}")
        if got.stdout != expected.stdout:
            failures.append(f"{case}: the final screen differs:\n{got.stdout}\nnatively:\n{expected.stdout}")
        if got.stderr != expected.stderr:
            differing = next(i for i, (a, b) in enumerate(zip(got.stderr.splitlines() + [""],
                                                              expected.stderr.splitlines() + [""])) if a != b)
            failures.append(f"{case}: the trace differs from line {differing + 1}:\n"
                            f"  {got.stderr.splitlines()[differing:differing + 1]}\n"
                            f"  natively {expected.stderr.splitlines()[differing:differing + 1]}")
        if not expected.stderr.strip():
            failures.append(f"{case}: no trace to compare")
        if binary and " instructions" not in expected.stderr:
            failures.append(f"{case}: no interrupt's instruction count in the trace")
    if failures:
        raise AssertionError("\n".join(failures))
    print(f"passed: {len(CASES)} runs the same")


if __name__ == "__main__":
    main()
