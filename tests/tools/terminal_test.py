#!/usr/bin/env python3
"""pcsim in a terminal, driven through tmux: the intro screen, a key to start, the demonstration on
the screen, a key to end, exit code 0, and the terminal's settings as they were before.

Usage: terminal_test.py PCSIM TEST_NAME"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PCSIM = os.path.abspath(sys.argv[1])
ROWS, COLUMNS = 32, 100
SGR = re.compile(r"\x1b\[([0-9;]*)m")


class Terminal:
    """A tmux server of our own with one pane, in which a shell runs pcsim."""

    def __init__(self):
        if not shutil.which("tmux"):
            raise AssertionError("tmux is missing (tools/install-packages.sh installs it)")
        self.folder = tempfile.mkdtemp(prefix="pcsim-terminal-test-")
        self.socket = os.path.join(self.folder, "tmux.socket")
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-s", "test",
                  "env -i PATH=/usr/bin:/bin HOME=/tmp TERM=tmux-256color bash --norc --noprofile")
        self.tmux("set-option", "-g", "status", "off")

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

    def start(self, program, *options):
        """Runs pcsim in the pane, with the terminal settings noted before and after."""
        command = (f"stty -g > {self.file('before')}; sh -c 'echo $$ > {self.file('pid')}; exec {PCSIM} "
                   f"{' '.join(options)} {program}'; echo $? > {self.file('code.tmp')}; "
                   f"stty -g > {self.file('after')}; mv {self.file('code.tmp')} {self.file('code')}")
        self.keys("-l", command)
        self.keys("Enter")

    def exit_code(self, seconds=15):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if os.path.exists(self.file("code")):
                with open(self.file("code")) as code:
                    return int(code.read())
            time.sleep(0.1)
        raise AssertionError(f"pcsim did not end; the terminal shows:\n{self.screen()}")

    def settings_restored(self):
        with open(self.file("before")) as before, open(self.file("after")) as after:
            return before.read() == after.read()

    def pid(self):
        with open(self.file("pid")) as pid:
            return int(pid.read())

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.folder, ignore_errors=True)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def plain(screen):
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", screen)


def background_after(parameters, background):
    """The background colour after one SGR sequence: its parameters in order, as a terminal reads them."""
    numbers = [int(p) if p else 0 for p in parameters.split(";")]
    i = 0
    while i < len(numbers):
        n = numbers[i]
        if n in (38, 48):
            width = 3 if numbers[i + 1] == 5 else 5
            if n == 48:
                background = tuple(numbers[i + 1:i + width])
            i += width
            continue
        if n == 0 or n == 49:
            background = None
        elif 40 <= n <= 47 or 100 <= n <= 107:
            background = (n,)
        i += 1
    return background


def filled_rows(screen):
    """The background colour of each row that is blank and wholly in one colour other than the default."""
    colours, background = [], None
    for line in screen.split("\n"):
        seen, text, at = set(), "", 0
        for match in SGR.finditer(line):
            chunk = line[at:match.start()]
            if chunk:
                seen.add(background)
                text += chunk
            background = background_after(match.group(1), background)
            at = match.end()
        if line[at:]:
            seen.add(background)
            text += line[at:]
        if text and not text.strip() and len(seen) == 1 and None not in seen:
            colours.append(seen.pop())
    return colours


def test_timerdemo():
    terminal = Terminal()
    try:
        terminal.start("timerdemo")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s and "Hit any key" in s)
        check("Ctrl+] then:" in terminal.screen().split("\n")[ROWS - 1], "no status line on the last row")
        terminal.keys("Enter")
        screen = terminal.wait_for("three message lines", lambda s: plain(s).count("Quorvane Rulz") >= 3, seconds=10)
        check("Using the PIT clock chip" not in screen, "the intro screen is still there")
        check(plain(screen).split("\n")[0].rstrip() == "************** Quorvane Rulz ****************",
              "the first message line is not at the top-left corner")
        terminal.keys("x")
        check(terminal.exit_code() == 0, "exit code not 0")
        check(terminal.settings_restored(), "the terminal settings differ from those before")
    finally:
        terminal.close()


def test_keydemo():
    terminal = Terminal()
    try:
        terminal.start("keydemo")
        terminal.wait_for("the intro screen", lambda s: "Programming a Keyboard handler" in s)
        terminal.keys("Enter")
        # The whole terminal but the status line in one colour; the first fill is colour 0.
        screen = terminal.wait_for("the screen filled in a colour",
                                   lambda s: len(filled_rows(s)) == ROWS - 1 and len(set(filled_rows(s))) == 1
                                   and filled_rows(s)[0] not in ((5, 16), (5, 0), (40,), (2, 0, 0, 0)))
        check("Programming a Keyboard handler" not in screen, "the intro screen is still there")
        # Pause does not pause the fills, and the stand-in keys reach the PC.
        terminal.keys("C-]", "p")
        colours = set()
        for _ in range(30):
            time.sleep(0.1)
            colours.update(set(filled_rows(terminal.screen(escapes=True))))
        check(len(colours) > 1, f"the fills stopped after Pause: {colours}")
        terminal.keys("x")
        check(terminal.exit_code() == 0, "exit code not 0")
        check(terminal.settings_restored(), "the terminal settings differ from those before")
    finally:
        terminal.close()


def test_terminal_is_restored_on_a_signal_and_on_quit():
    terminal = Terminal()
    try:
        terminal.start("keydemo")
        terminal.wait_for("the intro screen", lambda s: "Programming a Keyboard handler" in s)
        terminal.keys("Enter")
        terminal.wait_for("the fills", lambda s: len(filled_rows(s)) >= ROWS - 1)
        os.kill(terminal.pid(), 15)
        check(terminal.exit_code() == 128 + 15, "not ended by SIGTERM")
        check(terminal.settings_restored(), "the terminal settings differ after SIGTERM")
        os.remove(terminal.file("code"))

        terminal.start("timerdemo")
        terminal.wait_for("the intro screen", lambda s: "Using the PIT clock chip" in s)
        terminal.keys("C-]", "q")
        check(terminal.exit_code() == 250, "Ctrl+] q did not stop the runner")
        check(terminal.settings_restored(), "the terminal settings differ after Ctrl+] q")
        check("stopped with Ctrl+] q" in terminal.screen(), "no word of the stop")
    finally:
        terminal.close()


if __name__ == "__main__":
    globals()["test_" + sys.argv[2]]()
    print("passed")
