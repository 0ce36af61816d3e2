#!/usr/bin/env python3
"""A benchmark, not a test: how long a fresh clone takes to its first start, on two cores.

    bench/first_start_benchmark.py [--cores 0,1] [--units 12] [--no-web] [SOURCE]

Clones SOURCE (this project's folder unless told; its committed state) into a temporary folder and
there, under `taskset -c CORES`:
  - runs `./run-demo timerdemo` in a tmux pane and prints the time until the runner exists (the
    build done) and until the intro screen shows; then a later start's time (nothing to build) and a
    headless run as the proof that the runner runs;
  - runs `./run-demo --binary timerdemo --headless ...`, which needs the DOS build's .COM files;
  - runs `./run-web --port N` and prints the time until the page is served;
  - prints the slowest translation units and links of those builds, timed by a compiler launcher
    (a few milliseconds of shell per unit).
The packages are expected to be installed (run-demo and run-web install what is missing first,
and that time would count).
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INTRO_TEXT = "Hit any key to get started"

# Appends "SECONDS<TAB>WHAT" for every compile and link to $BENCHMARK_UNITS_LOG.
LAUNCHER = r"""#!/bin/sh
start=$(date +%s%N)
"$@"
status=$?
end=$(date +%s%N)
what=""
previous=""
for argument in "$@"; do
    [ "$previous" = "-o" ] && what="$argument"
    previous="$argument"
done
case "$what" in /*) ;; *) what="$PWD/$what" ;; esac
printf '%s\t%s\n' "$(( (end - start) / 1000000 ))" "$what" >>"$BENCHMARK_UNITS_LOG"
exit $status
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Pane:
    """A tmux server of our own with one pane of 200x60."""

    def __init__(self, folder, environment):
        self.socket = os.path.join(folder, "tmux.socket")
        self.environment = environment
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "200", "-y", "60", "-s", "bench",
                  "bash --norc --noprofile")

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket, *arguments], check=True, capture_output=True, text=True,
                              env=self.environment).stdout

    def run(self, command):
        self.tmux("send-keys", "-t", "bench", command, "Enter")

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "bench")

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise SystemExit(f"gave up after {timeout} s waiting for {what}")


def first_start(clone, cores, environment, folder):
    pcsim = os.path.join(clone, "build", "runner", "cli", "pcsim")
    done = os.path.join(folder, "run-demo.done")
    pane = Pane(folder, environment)
    try:
        start = time.time()
        pane.run(f"cd {clone} && taskset -c {cores} ./run-demo timerdemo; touch {done}")
        wait_for(lambda: INTRO_TEXT in pane.text() or os.path.exists(done), 900, "the intro screen")
        intro = time.time() - start
        if INTRO_TEXT not in pane.text():
            raise SystemExit("run-demo ended without the intro screen:\n" + pane.text())
        runnable = os.stat(pcsim).st_mtime - start
        pane.tmux("send-keys", "-t", "bench", "Escape")
        time.sleep(0.5)
        pane.tmux("send-keys", "-t", "bench", "C-]", "q")
        wait_for(lambda: os.path.exists(done), 30, "the runner to end")
    finally:
        pane.close()
    return runnable, intro


def timed(command, clone, environment, timeout=900):
    start = time.time()
    result = subprocess.run(command, cwd=clone, env=environment, capture_output=True, text=True, timeout=timeout)
    return time.time() - start, result


def served_page(clone, cores, environment):
    port = free_port()
    start = time.time()
    server = subprocess.Popen(["taskset", "-c", cores, "./run-web", "--port", str(port)], cwd=clone,
                              env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              start_new_session=True)

    def responds():
        if server.poll() is not None:
            raise SystemExit("run-web ended:\n" + server.stderr.read()[-3000:])
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/pcsim.js", timeout=1) as response:
                return response.status == 200
        except OSError:
            return False

    try:
        wait_for(responds, 1800, "the page")
        return time.time() - start
    finally:
        os.killpg(server.pid, 15)
        server.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", nargs="?", default=PROJECT)
    parser.add_argument("--cores", default="0,1", help="for taskset -c (default 0,1)")
    parser.add_argument("--units", type=int, default=12, help="how many of the slowest units to show")
    parser.add_argument("--no-web", action="store_true", help="leave out run-web")
    parser.add_argument("--keep", action="store_true", help="keep the clone, and say where")
    arguments = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="first-start-")
    clone = os.path.join(folder, "clone")
    subprocess.run(["git", "clone", "-q", arguments.source, clone], check=True)
    commit = subprocess.run(["git", "-C", clone, "log", "-1", "--format=%h %s"], capture_output=True,
                            text=True).stdout.strip()
    launcher = os.path.join(folder, "launcher.sh")
    with open(launcher, "w") as file:
        file.write(LAUNCHER)
    os.chmod(launcher, 0o755)
    units_log = os.path.join(folder, "units.log")
    environment = {name: value for name, value in os.environ.items() if name != "PCSIM_BUILD_DIR"}
    # CMake takes these as the first configuration's launchers, in both builds.
    environment.update(CMAKE_CXX_COMPILER_LAUNCHER=launcher, CMAKE_CXX_LINKER_LAUNCHER=launcher,
                       BENCHMARK_UNITS_LOG=units_log)
    print(f"{commit}, on cores {arguments.cores}")
    try:
        runnable, intro = first_start(clone, arguments.cores, environment, folder)
        print(f"run-demo timerdemo, first start: runner built after {runnable:.1f} s, intro screen after {intro:.1f} s")

        later, result = timed(["taskset", "-c", arguments.cores, "./run-demo", "timerdemo", "--headless",
                               "--keys", "0.1:Enter +0.2:Enter", "--time-limit", "1"], clone, environment)
        if result.returncode != 0 or "building" in result.stderr:
            raise SystemExit(f"the later start failed or built again ({result.returncode}):\n{result.stderr}")
        print(f"run-demo timerdemo --headless, a later start: {later:.2f} s (the runner runs)")

        binary, result = timed(["taskset", "-c", arguments.cores, "./run-demo", "--binary", "timerdemo", "--headless",
                                "--keys", "0.1:Enter +0.2:Enter", "--time-limit", "1"], clone, environment)
        if result.returncode != 0:
            raise SystemExit(f"--binary failed ({result.returncode}):\n{result.stderr[-3000:]}")
        print(f"run-demo --binary timerdemo --headless, after the first start: {binary:.1f} s")

        if not arguments.no_web:
            page = served_page(clone, arguments.cores, environment)
            print(f"run-web, first start: page served after {page:.1f} s")

        units = []
        with open(units_log) as file:
            for line in file:
                milliseconds, what = line.rstrip("\n").split("\t", 1)
                units.append((int(milliseconds), os.path.relpath(what, clone) if what else "?"))
        units.sort(reverse=True)
        print(f"The slowest of {len(units)} compiles and links (seconds, on a busy pair of cores):")
        for milliseconds, what in units[:arguments.units]:
            print(f"  {milliseconds / 1000:6.2f}  {what}")
    finally:
        if arguments.keep:
            print(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
