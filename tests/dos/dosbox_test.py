#!/usr/bin/env python3
"""Runs a demonstration program's .COM file in DOSBox under Xvfb and checks what it does.

Keys go to the focused DOSBox window through xdotool, as real scan codes. A batch file on the
mounted folder runs the program, writes its exit code there through an IF ERRORLEVEL ladder and
records the screen with the tests' own helpers: SNAP.COM (resident) takes the screen at the
program's key read and the BIOS tick count when that read returns; SCREEN.COM takes the screen,
video mode and tick count after the program. The driver learns how far the batch file is from
marker files it writes.

usage: dosbox_test.py [--generic] PROGRAM DOS_BUILD_DIR

timerdemo, keydemo, divide and timererr have tests of their own. Any other demonstration program
(NAME, run as the first eight letters of NAME in capitals, .COM) gets the run that holds for every
one: an intro screen at the key read, a key starts it, a second ends it with exit code 0 in text
mode 03h. --generic gives timerdemo or keydemo that run instead of their own, to try it by hand.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

COLUMNS, ROWS = 80, 25
RECORD_SIZE = 4009  # SCREEN.COM's record: the waiting key added
SNAP_RECORD_SIZE = 4011  # SNAP.COM's: the tick count at the program's end added

# --- The intro screens as the programs must show them ---
BOX_EDGE = " " * 6 + "*" * 64
BOX_BLANK = " " * 6 + "*" + " " * 62 + "*"
AUTHOR = " " * 6 + "*" + " " * 24 + "by : Osmundrake" + " " * 23 + "*"
TITLES = {
    "timerdemo": " " * 6 + "*" + " " * 22 + "Using the PIT clock chip" + " " * 16 + "*",
    "keydemo": " " * 6 + "*" + " " * 17 + "Programming a Keyboard handler" + " " * 15 + "*",
}
DESCRIPTIONS = {
    "timerdemo": [
        ('      This sample program will display the text "Quorvane Rulz" once', 68),
        ("      every second using the PIT clock chip and a new timer interrupt.", 70),
        ("      At the same time the main program cycles through the colors - ", 68),
        ("      making the program fake a multitasking process.", 53),
        ("      Experiment with the speed of the interrupt and change it to do", 68),
        ("      other things both in textmode and graphic mode." + " " * 17, 70),
    ],
    "keydemo": [
        ("      This sample program will keep clearing the screen in some ", 64),
        ("      random color in the graphic mode $13.", 43),
        ("      A new keyboardhandler is installed which ignores the keys", 63),
        ("      'pause' and 'break' To end the program press any other key.", 65),
        ("      Experiment with the handler and make it ignore other keys - or", 68),
        ("      link procedures to the different keys by calling the procedures ", 70),
        ("      from the handler. Remember to acknowledge for any interrupts ", 67),
        ("      which does NOT reach the old keyboardhandler.", 51),
    ],
}
# timerdemo sets colour 15 first; keydemo keeps the attribute at the cursor, DOSBox's grey on black.
INTRO_ATTRIBUTES = {"timerdemo": 0x0F, "keydemo": 0x07}

TICK_MESSAGE = "************** Quorvane Rulz ****************"
# 101 ticks of 11931 clocks a line, in BIOS ticks of 65536 clocks.
BIOS_TICKS_PER_LINE = 101 * 11931 / 65536
TEXT_MODE = 0x03
# BIOS keyboard buffer entries (scan code high, character low) of the keys that end the runs.
BUFFER_ENTRIES = {"space": 0x3920, "a": 0x1E61}


def intro_lines(program):
    for text, length in DESCRIPTIONS[program]:
        assert len(text) == length, text
    return ([BOX_EDGE, BOX_BLANK, TITLES[program], AUTHOR, BOX_BLANK, BOX_EDGE, "", "      Hiya! ", "",
             "      Welcome to the Quorvane Programming Tips #6"]
            + [text for text, _ in DESCRIPTIONS[program]]
            + ["", "      Have fun....", "", "      Hit any key to get started....", ""])


class Record:
    """Text memory, cursor, video mode and BIOS tick count as a helper wrote them."""

    def __init__(self, data, size=RECORD_SIZE):
        if len(data) != size:
            raise AssertionError(f"screen record of {len(data)} bytes, expected {size}")
        self.cells = [(data[2 * i], data[2 * i + 1]) for i in range(COLUMNS * ROWS)]
        self.column, self.row = data[4000], data[4001]
        self.mode = data[4002]
        self.ticks = struct.unpack_from("<I", data, 4003)[0]
        self.end_ticks = struct.unpack_from("<I", data, 4007)[0] if size == SNAP_RECORD_SIZE else None
        self.waiting_key = struct.unpack_from("<H", data, 4007)[0] if size == RECORD_SIZE else None

    def row_text(self, row):
        return "".join(chr(c) for c, _ in self.cells[row * COLUMNS:(row + 1) * COLUMNS])

    def row_attributes(self, row):
        return {a for _, a in self.cells[row * COLUMNS:(row + 1) * COLUMNS]}


class Failures:
    def __init__(self):
        self.messages = []

    def check(self, condition, message):
        print(("ok    " if condition else "FAIL  ") + message)
        if not condition:
            self.messages.append(message)


def check_intro(failures, record, program, label):
    lines = intro_lines(program)
    attribute = INTRO_ATTRIBUTES[program]
    wrong = []
    for row in range(ROWS):
        text = lines[row] if row < len(lines) else ""
        for column in range(COLUMNS):
            expected = (ord(text[column]) if column < len(text) else 0x20, attribute)
            if record.cells[row * COLUMNS + column] != expected:
                wrong.append((row, column, record.cells[row * COLUMNS + column], expected))
    for row, column, got, expected in wrong[:5]:
        print(f"      row {row} column {column}: cell {got[0]:02X}/{got[1]:02X}, "
              f"expected {expected[0]:02X}/{expected[1]:02X}")
    failures.check(not wrong, f"{label}: all 2000 cells of the intro screen, characters and attribute "
                              f"{attribute:02X}h ({len(wrong)} differ)")
    failures.check((record.row, record.column) == (len(lines), 0),
                   f"{label}: cursor at row {len(lines)}, column 0 (at row {record.row}, column {record.column})")
    failures.check(record.mode == TEXT_MODE, f"{label}: intro in text mode 03h (mode {record.mode:02X}h)")


def message_lines(record):
    """The message lines from the top of the screen, and the attributes they were written in."""
    count, attributes = 0, set()
    while count < ROWS and record.row_text(count).rstrip() == TICK_MESSAGE:
        attributes |= {a for _, a in record.cells[count * COLUMNS:count * COLUMNS + len(TICK_MESSAGE)]}
        count += 1
    return count, attributes


def ticks_between(start, end):
    return (end - start) % 0x1800B0  # the count wraps at midnight


# --- DOSBox under Xvfb ---
def require_tools():
    missing = [tool for tool in ("dosbox", "Xvfb", "xdotool") if shutil.which(tool) is None]
    if missing:
        # A missing emulator is a failure, never a silent skip: ./run-tests installs them.
        sys.exit(f"FAIL  missing {', '.join(missing)}: install dosbox, xvfb and xdotool (./run-tests does)")


def exit_code_ladder(file_name):
    # DOSBox opens a line's redirection even when its IF is false, so the ladder only sets a
    # variable and one line writes it.
    lines = [f"IF ERRORLEVEL {n} IF NOT ERRORLEVEL {n + 1} SET CODE={n}" for n in range(255)]
    lines.append("IF ERRORLEVEL 255 SET CODE=255")
    lines.append(f"ECHO EXIT %CODE%>C:\\{file_name}")
    return ["SET CODE=NONE"] + lines


# After the runs, for a look at the machine a while later: a marker, a wait for a key at DOS's
# prompt, and the screen record (with the BIOS tick count) once the key has come.
LATER_LINES = ["ECHO WAIT>C:\\WAIT.TXT", "PAUSE", "SCREEN >C:\\LATER.BIN"]


def write_batch(folder, program_file, runs, later=False):
    lines = ["@ECHO OFF", "SNAP"]
    for run in range(1, runs + 1):
        lines += [f"ECHO GO>C:\\GO{run}.TXT", f"{program_file} >C:\\OUT{run}.TXT"]
        lines += exit_code_ladder(f"EXIT{run}.TXT")
        lines += [f"SCREEN >C:\\AFTER{run}.BIN", f"SNAPOUT >C:\\INTRO{run}.BIN"]
    if later:
        lines += LATER_LINES
    lines.append("ECHO DONE>C:\\DONE.TXT")
    with open(os.path.join(folder, "RUN.BAT"), "w", newline="\r\n") as batch:
        batch.write("\n".join(lines) + "\n")


DOSBOX_CONF = """\
[sdl]
fullscreen=false
output=surface
usescancodes=true
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cputype=auto
cycles=fixed 20000
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[dos]
xms=true
ems=false
umb=true
[autoexec]
mount c "{folder}"
c:
call RUN.BAT
exit
"""


class Emulator:
    def __init__(self, work):
        self.work = work
        self.drive = os.path.join(work, "c")
        self.xvfb = self.dosbox = None

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-fbdir", self.work,
             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display_pipe:
            display = display_pipe.readline().strip()
        if not display:
            raise AssertionError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + display, SDL_AUDIODRIVER="dummy")
        conf = os.path.join(self.work, "dosbox.conf")
        with open(conf, "w") as conf_file:
            conf_file.write(DOSBOX_CONF.format(folder=self.drive))
        self.log = open(os.path.join(self.work, "dosbox.log"), "w")
        self.dosbox = subprocess.Popen(["dosbox", "-conf", conf], env=self.env, stdout=self.log,
                                       stderr=subprocess.STDOUT, cwd=self.work)
        window = subprocess.run(["xdotool", "search", "--sync", "--class", "dosbox"], env=self.env,
                                capture_output=True, text=True, timeout=30).stdout.split()
        if not window:
            raise AssertionError("no DOSBox window")
        self.window = window[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env, timeout=10)

    def key(self, *keys):
        """Keys as X key names ("space", "F1", "Pause", "ctrl+Pause") to the focused window."""
        print("      key " + " ".join(keys))
        subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), env=self.env, check=True, timeout=10)

    def wait_for(self, name, timeout=30):
        path = os.path.join(self.drive, name)
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline or self.dosbox.poll() is not None:
                raise AssertionError(f"{name} did not appear: the batch file stopped before it")
            time.sleep(0.05)
        time.sleep(0.1)  # the batch file closes it

    def exists(self, name):
        return os.path.exists(os.path.join(self.drive, name))

    def record(self, name, size=RECORD_SIZE):
        with open(os.path.join(self.drive, name), "rb") as data:
            return Record(data.read(), size)

    def exit_code(self, run):
        with open(os.path.join(self.drive, f"EXIT{run}.TXT")) as text:
            return int(text.read().split()[1])

    def frame_signature(self):
        """Pixels across the top-left 320x200 of the window, from Xvfb's frame buffer."""
        with open(os.path.join(self.work, "Xvfb_screen0"), "rb") as frame:
            header = frame.read(100)
            fields = struct.unpack(">25I", header)
            header_size, bytes_per_line, colours = fields[0], fields[12], fields[19]
            pixels_at = header_size + colours * 12
            signature = []
            for x, y in ((40, 20), (160, 100), (280, 180), (100, 150), (220, 50)):
                frame.seek(pixels_at + y * bytes_per_line + x * 4)
                signature.append(frame.read(3))
        return tuple(signature)

    def stop(self):
        for process in (self.dosbox, self.xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()


def prepare(work, dos_dir, program_file, runs, later=False):
    drive = os.path.join(work, "c")
    os.makedirs(drive)
    for name in (program_file, "SNAP.COM", "SNAPOUT.COM", "SCREEN.COM"):
        shutil.copy(os.path.join(dos_dir, name), drive)
    write_batch(drive, os.path.splitext(program_file)[0], runs, later)


def check_run_end(failures, emulator, run, label, end_key=None, control_held=False):
    code = emulator.exit_code(run)
    failures.check(code == 0, f"{label}: exit code 0 (ERRORLEVEL {code})")
    after = emulator.record(f"AFTER{run}.BIN")
    expected = BUFFER_ENTRIES.get(end_key, 0)
    if control_held:
        # After Ctrl+Pause DOSBox's BIOS sees E0h E0h C6h (the filter swallowed the 46h) and keeps
        # its E0h flag, so it takes the Ctrl release that follows for the right-hand Ctrl and
        # still counts the left one as held: the key then arrives with its Ctrl character.
        expected = expected & 0xFF00 | (expected & 0x1F)
    failures.check(after.waiting_key == expected,
                   f"{label}: keyboard buffer holds {expected:04X}h after the end ({after.waiting_key:04X}h)")
    return emulator.record(f"INTRO{run}.BIN", SNAP_RECORD_SIZE), emulator.record(f"AFTER{run}.BIN")


def test_timerdemo(failures, emulator):
    # Run 1: the demonstration for about 4 s.
    emulator.wait_for("GO1.TXT")
    time.sleep(1.5)
    emulator.key("space")
    time.sleep(4.0)
    emulator.key("space")
    # Run 2, from the same DOS prompt: behaves as the first.
    emulator.wait_for("GO2.TXT")
    time.sleep(1.5)
    emulator.key("Return")
    time.sleep(2.0)
    emulator.key("a")
    # Run 3: F1 at the prompt ends the program at once.
    emulator.wait_for("GO3.TXT")
    time.sleep(1.5)
    emulator.key("F1")
    emulator.wait_for("DONE.TXT")

    for run, label, seconds, end_key in ((1, "first run", 4.0, "space"), (2, "second run", 2.0, "a")):
        intro, after = check_run_end(failures, emulator, run, label, end_key)
        check_intro(failures, intro, "timerdemo", label)
        lines, attributes = message_lines(after)
        low, high = round(seconds) - 1, round(seconds) + 1
        failures.check(low <= lines <= high, f"{label}: {low} to {high} message lines in about {seconds:.0f} s "
                                             f"({lines})")
        failures.check(all(row == "" for row in (after.row_text(r).rstrip() for r in range(lines, ROWS))),
                       f"{label}: nothing below the message lines")
        # Colours 0 to 15, and 16 as blinking black, on black.
        failures.check(attributes <= set(range(16)) | {0x80},
                       f"{label}: message lines in the loop's colours ({sorted(attributes)})")
        ticks = ticks_between(intro.ticks, intro.end_ticks)
        # The lines came at 1.01 s steps from the key; the end came before the next one.
        failures.check((lines - 1) * BIOS_TICKS_PER_LINE <= ticks <= (lines + 1) * BIOS_TICKS_PER_LINE + 2,
                       f"{label}: BIOS time of day advanced {ticks} ticks for {lines} lines "
                       f"({BIOS_TICKS_PER_LINE:.1f} a line)")
        failures.check(after.mode == TEXT_MODE, f"{label}: text mode 03h after the end")

    intro, after = check_run_end(failures, emulator, 3, "F1 at the prompt")
    check_intro(failures, intro, "timerdemo", "F1 at the prompt")
    lines, _ = message_lines(after)
    ticks = ticks_between(intro.ticks, intro.end_ticks)
    failures.check(lines == 0 and ticks <= 3, f"F1 at the prompt: ended at once ({lines} lines, {ticks} ticks)")


def fills_running(emulator, samples=10, interval=0.15):
    signatures = set()
    for _ in range(samples):
        signatures.add(emulator.frame_signature())
        time.sleep(interval)
    return len(signatures)


def test_keydemo(failures, emulator):
    emulator.wait_for("GO1.TXT")
    time.sleep(1.5)
    emulator.key("space")
    time.sleep(1.0)
    frames = fills_running(emulator)
    failures.check(frames >= 3, f"fills: the screen changes colour ({frames} different frames in 1.5 s)")
    for key, name in (("Pause", "Pause"), ("ctrl+Pause", "Ctrl+Pause (Break)")):
        emulator.key(key)
        time.sleep(0.5)
        frames = fills_running(emulator)
        failures.check(frames >= 3, f"{name} during the fills: they go on ({frames} different frames in 1.5 s)")
        failures.check(not emulator.exists("EXIT1.TXT"), f"{name} during the fills: the program goes on")
    emulator.key("a")
    # Run 2, from the same DOS prompt: F1 at the prompt ends the program at once.
    emulator.wait_for("GO2.TXT")
    time.sleep(1.5)
    emulator.key("F1")
    emulator.wait_for("DONE.TXT")

    intro, after = check_run_end(failures, emulator, 1, "first run", "a", control_held=True)
    check_intro(failures, intro, "keydemo", "first run")
    failures.check(after.mode == TEXT_MODE, f"first run: text mode 03h after the end (mode {after.mode:02X}h)")
    # The mode set cleared the screen; the key that ended the fills stays in the buffer.
    failures.check(all(after.row_text(r).strip() == "" for r in range(ROWS)),
                   "first run: a cleared text screen after the end")

    intro, after = check_run_end(failures, emulator, 2, "F1 at the prompt")
    check_intro(failures, intro, "keydemo", "F1 at the prompt (second run)")
    failures.check(after.mode == TEXT_MODE, f"F1 at the prompt: text mode 03h after the end (mode {after.mode:02X}h)")
    ticks = ticks_between(intro.ticks, intro.end_ticks)
    failures.check(ticks <= 3, f"F1 at the prompt: ended at once ({ticks} ticks)")


def test_divide(failures, emulator):
    emulator.wait_for("DONE.TXT")
    code = emulator.exit_code(1)
    failures.check(code == 200, f"division by zero: exit code 200 (ERRORLEVEL {code})")
    with open(os.path.join(emulator.drive, "OUT1.TXT"), "rb") as output:
        report = output.read()
    with open(os.path.join(emulator.drive, "DIVIDE.COM"), "rb") as program:
        image = program.read()
    match = re.fullmatch(rb"Runtime error 200 at 0000:([0-9A-F]{4})\.\r\n", report)
    failures.check(match is not None and 0x100 <= int(match.group(1), 16) < 0x100 + len(image),
                   f"division by zero: the report on standard output, at an address in the program ({report!r})")
    if match is not None:
        at = image[int(match.group(1), 16) - 0x100:][:4]
        failures.check(is_division(at), f"division by zero: the address is the division's own ({at.hex(' ')})")


# The BIOS's time of day at the standard rate: 1193181 / 65536 ticks a second. At timerdemo's 100 Hz
# with the BIOS's handler back it would count 100 a second; with the rate back and the program's
# handler left it would count 18.2 x 11931 / 65536, about 3.3.
STANDARD_TICKS_PER_SECOND = 1193181 / 65536


def test_timer_error(failures, emulator):
    """A division by zero while timerdemo's rate and handler are in place: run-time error 200, and
    afterwards, at DOS's prompt, the BIOS time of day advancing at the standard rate."""
    emulator.wait_for("WAIT.TXT")
    seen = time.monotonic()
    time.sleep(4.0)
    emulator.key("space")
    pressed = time.monotonic()
    emulator.wait_for("DONE.TXT")
    code = emulator.exit_code(1)
    failures.check(code == 200, f"division by zero with the timer changed: exit code 200 (ERRORLEVEL {code})")
    with open(os.path.join(emulator.drive, "OUT1.TXT"), "rb") as output:
        report = output.read()
    failures.check(re.fullmatch(rb"Runtime error 200 at 0000:[0-9A-F]{4}\.\r\n", report) is not None,
                   f"division by zero with the timer changed: the report on standard output ({report!r})")
    # The first record was taken before WAIT.TXT appeared, the second after the key: the interval
    # seen here is the shorter by up to the marker's polling (wait_for's 0.15 s) and the key's way.
    ticks = ticks_between(emulator.record("AFTER1.BIN").ticks, emulator.record("LATER.BIN").ticks)
    seconds = pressed - seen
    rate = ticks / seconds
    failures.check(0.8 * STANDARD_TICKS_PER_SECOND <= rate <= 1.25 * STANDARD_TICKS_PER_SECOND,
                   f"after the run-time error the BIOS time of day advances at the standard rate: {ticks} ticks "
                   f"in about {seconds:.1f} s ({rate:.1f} a second, {STANDARD_TICKS_PER_SECOND:.1f} expected)")


def test_any_demonstration(failures, emulator, program):
    """What every demonstration program does: an intro screen (text on it at the program's key
    read), a key that starts the demonstration, which goes on until a second key ends it with exit
    code 0 and text mode 03h back."""
    emulator.wait_for("GO1.TXT")
    time.sleep(1.5)
    emulator.key("space")
    time.sleep(2.0)
    failures.check(not emulator.exists("EXIT1.TXT"), f"{program}: the first key starts the demonstration, "
                                                     "which goes on")
    emulator.key("a")
    emulator.wait_for("DONE.TXT")
    code = emulator.exit_code(1)
    failures.check(code == 0, f"{program}: the second key ends it with exit code 0 (ERRORLEVEL {code})")
    intro = emulator.record("INTRO1.BIN", SNAP_RECORD_SIZE)
    shown = [row for row in range(ROWS) if intro.row_text(row).strip(" \0")]
    failures.check(shown, f"{program}: an intro screen, text on the screen at the key read")
    after = emulator.record("AFTER1.BIN")
    failures.check(after.mode == TEXT_MODE, f"{program}: text mode 03h after the end (mode {after.mode:02X}h)")


def is_division(code):
    """Whether the instruction at the start of `code` is DIV or IDIV (F6h/F7h with /6 or /7), after
    any operand or address size prefixes: the address the processor saves for the divide error."""
    code = code.lstrip(b"\x66\x67")
    return len(code) >= 2 and code[0] in (0xF6, 0xF7) and (code[1] >> 3) & 7 in (6, 7)


PROGRAMS = {
    "timerdemo": ("TIMERDEM.COM", 3, test_timerdemo),
    "keydemo": ("KEYDEMO.COM", 2, test_keydemo),
    "divide": ("DIVIDE.COM", 1, test_divide),
    "timererr": ("TIMERERR.COM", 1, test_timer_error),
}


def dos_file_name(program):
    """The .COM file of a demonstration program, as the DOS build names it: DOS's 8.3 names."""
    return program[:8].upper() + ".COM"


def main():
    arguments = sys.argv[1:]
    generic = arguments[:1] == ["--generic"]
    if generic:
        arguments = arguments[1:]
    if len(arguments) != 2 or not re.fullmatch(r"[a-z][a-z0-9_]*", arguments[0]):
        sys.exit(__doc__)
    program, dos_dir = arguments
    if program in PROGRAMS and not generic:
        program_file, runs, test = PROGRAMS[program]
    else:
        program_file, runs = dos_file_name(program), 1
        test = lambda failures, emulator: test_any_demonstration(failures, emulator, program)  # noqa: E731
    require_tools()
    failures = Failures()
    work = tempfile.mkdtemp(prefix=f"dosbox_{program}_")
    emulator = Emulator(work)
    try:
        prepare(work, dos_dir, program_file, runs, later=test is test_timer_error)
        emulator.start()
        test(failures, emulator)
    except (AssertionError, OSError, subprocess.SubprocessError) as error:
        failures.check(False, str(error))
    finally:
        emulator.stop()
    if failures.messages:
        print(f"{len(failures.messages)} failed; DOSBox's folder kept in {work}")
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
