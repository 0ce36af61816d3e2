#!/usr/bin/env python3
"""What the python tests share: check(), and the tmux driver for pcsim in a terminal.

Terminal(pcsim, rows, columns) starts a tmux server of its own with one pane of that size; as a
context manager it always quits the runner and kills the server at the end, a failed test's too:
    with Terminal(pcsim, 32, 100) as terminal:
        terminal.start("timerdemo")
        terminal.wait_for("the intro screen", lambda s: "Hit any key" in s)

Usage (run in the pane by Terminal.start_job): pcsim_testing.py --job FOLDER COMMAND...
(a job-control shell of its own for one job)"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

STATUS_TIME = re.compile(r"^ (?:PAUSED )?(\d+\.\d+) s ", re.M)
SHELL = "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=tmux-256color bash --norc --noprofile"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def plain(screen):
    """A screen captured with its escapes, without them."""
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", screen)


def settings_text(settings):
    return repr(settings)


class Terminal:
    """A tmux server of our own with one pane, in which a shell runs pcsim (or, given `command`,
    the pane runs that command itself)."""

    def __init__(self, pcsim, rows, columns, command=SHELL):
        if not shutil.which("tmux"):
            raise AssertionError("tmux is missing (scripts/install-packages.sh installs it)")
        self.pcsim = os.path.abspath(pcsim)
        self.rows = rows
        self.folder = tempfile.mkdtemp(prefix="pcsim-terminal-test-")
        self.socket = os.path.join(self.folder, "tmux.socket")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", "test",
                  command)
        self.tmux("set-option", "-g", "status", "off")

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket, *arguments], check=True, capture_output=True,
                              text=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "test", *keys)

    def screen(self, escapes=False):
        return self.tmux("capture-pane", "-p", *(["-e", "-N"] if escapes else []), "-t", "test")

    def wait_for(self, what, condition, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            screen = self.screen(escapes=True)
            if condition(screen):
                return screen
            time.sleep(0.1)
        raise AssertionError(f"waited {seconds} s for {what}; the terminal shows:\n{self.screen()}")

    def file(self, name):
        return os.path.join(self.folder, name)

    def start(self, program, *options, first=""):
        """Runs pcsim in the pane, with the terminal settings noted before and after; `first` runs
        before it, in the same terminal."""
        command = (f"stty -g > {self.file('before')}; sh -c '{first} echo $$ > {self.file('pid')}; exec {self.pcsim} "
                   f"{' '.join(options)} {program}'; echo $? > {self.file('code.tmp')}; "
                   f"stty -g > {self.file('after')}; mv {self.file('code.tmp')} {self.file('code')}")
        self.keys("-l", command)
        self.keys("Enter")

    def start_job(self, program, *options):
        """Runs pcsim as a job of a shell of our own (this file with --job), which notes the
        terminal's settings when pcsim stops and continues it when the test says so."""
        command = (f"{sys.executable} {os.path.abspath(__file__)} --job {self.folder} {self.pcsim} "
                   f"{' '.join(options)} {program}")
        self.keys("-l", command)
        self.keys("Enter")

    def wait_for_file(self, name, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if os.path.exists(self.file(name)):
                with open(self.file(name)) as content:
                    return content.read()
            time.sleep(0.05)
        raise AssertionError(f"no {name}; the terminal shows:\n{self.screen()}")

    def tty_settings(self):
        """The pane's terminal settings now, as termios has them."""
        tty = self.tmux("display-message", "-p", "-t", "test", "#{pane_tty}").strip()
        descriptor = os.open(tty, os.O_RDONLY | os.O_NOCTTY)
        try:
            return termios.tcgetattr(descriptor)
        finally:
            os.close(descriptor)

    def resize(self, rows, columns):
        self.rows = rows
        self.tmux("resize-window", "-t", "test", "-x", str(columns), "-y", str(rows))

    def status(self):
        return self.screen().split("\n")[self.rows - 1]

    def virtual_time(self):
        match = STATUS_TIME.search(self.status())
        check(match, f"no virtual time on the status line: {self.status()!r}")
        return float(match.group(1))

    def exit_code(self, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if os.path.exists(self.file("code")):
                with open(self.file("code")) as code:
                    return int(code.read())
            time.sleep(0.1)
        raise AssertionError(f"pcsim did not end; the terminal shows:\n{self.screen()}")

    def quit(self):
        """Ctrl+] q, and the runner's exit code for it."""
        self.keys("C-]", "q")
        check(self.exit_code() == 250, "Ctrl+] q did not stop the runner")

    def settings_restored(self):
        with open(self.file("before")) as before, open(self.file("after")) as after:
            return before.read() == after.read()

    def pid(self):
        with open(self.file("pid")) as pid:
            return int(pid.read())

    def runners(self):
        """The pcsim processes under the pane, however deep (a shell, sh -c, the job shell)."""
        try:
            pane = int(self.tmux("display-message", "-p", "-t", "test", "#{pane_pid}").strip())
        except (subprocess.CalledProcessError, ValueError):
            return []
        parents = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
                except (OSError, IndexError, ValueError):
                    pass
        under, found = {pane}, True
        while found:
            found = {pid for pid, parent in parents.items() if parent in under and pid not in under}
            under |= found
        runners = []
        for pid in under:
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(self.pcsim):
                    runners.append(pid)
            except OSError:
                pass
        return runners

    def close(self):
        """Quits a runner still running (Ctrl+] q, then SIGKILL if it is still there after 3 s),
        then kills the tmux server and removes the folder."""
        try:
            if self.runners():
                self.keys("C-]", "q")
                deadline = time.time() + 3
                while self.runners() and time.time() < deadline:
                    time.sleep(0.1)
                for pid in self.runners():
                    os.kill(pid, signal.SIGKILL)
        except (OSError, subprocess.CalledProcessError):
            pass
        finally:
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
            shutil.rmtree(self.folder, ignore_errors=True)


def run_job(folder, command):
    """A job-control shell for one job: pcsim in a process group of its own in the foreground.
    When it stops, the settings it left are noted; then, as a shell does, the shell's own settings
    are put back and a line written; on the test's word the job is continued in the foreground."""
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    terminal = sys.stdin.fileno()
    own = termios.tcgetattr(terminal)
    with open(os.path.join(folder, "before"), "w") as before:
        before.write(settings_text(own))
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.tcsetpgrp(terminal, os.getpgrp())
        os.execv(command[0], command)
    try:
        os.setpgid(child, child)
    except OSError:
        pass
    os.tcsetpgrp(terminal, child)
    with open(os.path.join(folder, "pid"), "w") as pid:
        pid.write(str(child))
    stops = 0
    while True:
        _, status = os.waitpid(child, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            stops += 1
            os.tcsetpgrp(terminal, os.getpgrp())
            with open(os.path.join(folder, f"stopped{stops}"), "w") as stopped:
                stopped.write(settings_text(termios.tcgetattr(terminal)))
            termios.tcsetattr(terminal, termios.TCSANOW, own)
            os.write(sys.stdout.fileno(), b"\r\nA LINE OF THE SHELL\r\n")
            go = os.path.join(folder, f"go{stops}")
            while not os.path.exists(go):
                time.sleep(0.05)
            os.tcsetpgrp(terminal, child)
            os.kill(-child, signal.SIGCONT)
            continue
        code = os.waitstatus_to_exitcode(status)
        with open(os.path.join(folder, "after"), "w") as after:
            after.write(settings_text(termios.tcgetattr(terminal)))
        with open(os.path.join(folder, "code"), "w") as code_file:
            code_file.write(str(code))
        return


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--job":
        run_job(sys.argv[2], sys.argv[3:])
        sys.exit(0)
    sys.exit(__doc__)
