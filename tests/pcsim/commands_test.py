#!/usr/bin/env python3
"""The commands: run-demo from a fresh build folder (the first run says it builds the runner, two
first runs at once both get a working runner, a later one starts without building, the messages
name run-demo), their check for missing packages, and run-dos where there is no display.

Usage: commands_test.py PROJECT_FOLDER TEST_NAME"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import check  # noqa: E402

PROJECT = os.path.abspath(sys.argv[1])
RUN_DEMO = os.path.join(PROJECT, "run-demo")


def test_first_runs():
    folder = tempfile.mkdtemp(prefix="run-demo-test-")
    try:
        environment = dict(os.environ, PCSIM_BUILD_DIR=os.path.join(folder, "build"))

        def start(*arguments):
            return subprocess.Popen([RUN_DEMO, *arguments], env=environment, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)

        # Two first runs at once: one builds, the other waits for it; both run the runner.
        runs = [start("--help"), start("--help")]
        results = [run.communicate(timeout=500) for run in runs]
        for run, (output, errors) in zip(runs, results):
            check(run.returncode == 0, f"exit code {run.returncode}:\n{errors[-3000:]}")
            check("Usage: run-demo" in output, f"no help from the runner:\n{output[:500]}")
        check(any("run-demo: building the runner (first time)…" in errors for _, errors in results),
              "no word of the first build: " + repr([errors[:200] for _, errors in results]))

        later = subprocess.run([RUN_DEMO, "nosuchprogram"], env=environment, capture_output=True, text=True,
                               timeout=60)
        check("building" not in later.stderr, f"built again with nothing changed: {later.stderr!r}")
        check(later.returncode == 2, f"exit code {later.returncode}")
        check(later.stderr.startswith("run-demo: no program called nosuchprogram; the programs are timerdemo and "
                                      "keydemo"), f"{later.stderr!r}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_only_missing_packages_are_installed():
    # The commands' package check, with apt-get and sudo replaced by a script that says what it
    # was asked: installed packages are left alone, a missing one is installed, and nothing runs
    # when nothing is missing. Under set -euo pipefail, as the commands source it.
    folder = tempfile.mkdtemp(prefix="install-packages-test-")
    try:
        for command in ("apt-get", "sudo"):
            path = os.path.join(folder, command)
            with open(path, "w") as file:
                file.write(f'#!/bin/sh\n[ "$1" = apt-get ] && shift\necho "{command} $*" >>"{folder}/asked"\n')
            os.chmod(path, 0o755)
        environment = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"])
        script = os.path.join(PROJECT, "scripts", "install-packages.sh")
        for packages, expected in (("dpkg bash", ""),
                                   ("dpkg no-such-package-here bash", "install -y -qq --no-install-recommends "
                                                                      "no-such-package-here")):
            asked = os.path.join(folder, "asked")
            if os.path.exists(asked):
                os.remove(asked)
            result = subprocess.run(["bash", "-c", f"set -euo pipefail; source {script}; install_packages {packages}"], env=environment,
                                    capture_output=True, text=True, timeout=60)
            check(result.returncode == 0, f"{packages}: exit code {result.returncode}: {result.stderr}")
            said = open(asked).read() if os.path.exists(asked) else ""
            if expected:
                check(said.splitlines()[-1].endswith(expected), f"{packages}: asked {said!r}")
                check("Installing: no-such-package-here\n" == result.stdout, repr(result.stdout))
            else:
                check(said == "" and result.stdout == "", f"{packages}: asked {said!r}, said {result.stdout!r}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def test_run_dos_without_a_display():
    environment = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([os.path.join(PROJECT, "run-dos"), "keydemo"], env=environment, capture_output=True,
                            text=True, timeout=60)
    check(result.returncode == 2, f"exit code {result.returncode}: {result.stderr!r}")
    check("DOSBox needs a display" in result.stderr and "./run-demo keydemo" in result.stderr, repr(result.stderr))


if __name__ == "__main__":
    globals()["test_" + sys.argv[2]]()
    print("passed")
