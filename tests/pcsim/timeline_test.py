#!/usr/bin/env python3
"""pcsim --headless --timeline: the SVG file parses, holds a mark for every tick and keyboard byte
that the trace of the same run has (the whole run, or the window asked for), and the options'
mistakes are named.

Usage: timeline_test.py PCSIM TEST_NAME"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import check  # noqa: E402

PCSIM = sys.argv[1]
SVG = "{http://www.w3.org/2000/svg}"
TRACE_TIME = re.compile(r"^ *(\d+\.\d{6})  ( *)(IRQ[01]) (tick|byte)")
TIMER_SCRIPT = "0.5:Enter +3:A"


def run_with_timeline(program, script, *options):
    """The run's trace lines and the marks of its picture, as (class, time) pairs."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "timeline.svg")
        result = subprocess.run([PCSIM, "--headless", "--keys", script, "--trace", "--timeline", path,
                                 *options, program], capture_output=True, text=True, timeout=60)
        check(result.returncode == 0, f"exit code {result.returncode}: {result.stderr[-2000:]}")
        root = ElementTree.parse(path).getroot()  # raises on a file that is not XML
    check(root.tag == SVG + "svg", f"the root is {root.tag}")
    check(not list(root.iter(SVG + "script")),
          "the picture has a script")
    # Each kind's marks in a group of its own, in the run's order by their numbers.
    numbered = [(int(shape.get("data-mark")), group.get("class").split()[1], shape.get("data-time"))
                for group in root.iter(SVG + "g") if (group.get("class") or "").startswith("mark ")
                for shape in group]
    marks = [(kind, time) for _, kind, time in sorted(numbered, key=lambda mark: mark[0])]
    return result.stderr.split("\n"), marks


def trace_interrupts(lines, kind):
    """The times of the trace's lines that first name an IRQ0 tick or an IRQ1 byte (not their
    returns, which come after the lines of what happened inside them)."""
    times = []
    for line in lines:
        match = TRACE_TIME.match(line)
        if match and match.group(4) == kind and "returns" not in line:
            times.append(match.group(1))
    return times


def test_the_picture_holds_a_mark_for_each_tick_of_the_trace():
    lines, marks = run_with_timeline("timerdemo", TIMER_SCRIPT)
    ticks = [time for name, time in marks if name.startswith("tick-")]
    # 9 ticks of the BIOS's own before the program's handler takes vector 08h at 0.5 s (every
    # 65536 clocks: the 9th at 0.494 s, the 10th would be at 0.549 s), then the program's at
    # 100.007 Hz for the 3 s until the A: 300, the 300th at 3.4998 s and the 301st after the A's
    # 3.5 s has ended the main loop and the rate is back. The trace of the same run agrees.
    check(len(ticks) == 309, f"{len(ticks)} tick marks, not 309")
    check(ticks == trace_interrupts(lines, "tick"), "the tick marks are not at the trace's ticks")
    chained = [time for name, time in marks if name == "tick-chained"]
    chained_lines = [line for line in lines if "IRQ0 tick" in line and "chained to" in line]
    # floor(300 * 11931 / 65536) = 54 chains in the program's 300 ticks, 18.2 a second.
    check(len(chained) == len(chained_lines) == 54, f"{len(chained)} chained marks, {len(chained_lines)} lines")
    steps = [time for name, time in marks if name == "bios-tick-count"]
    check(len(set(steps)) == 9 + 54, f"{len(set(steps))} BIOS count steps, not one for each BIOS tick")


def test_a_window_holds_the_marks_inside_it():
    lines, marks = run_with_timeline("keydemo", "0.5:Enter +0.5:Pause +0.5:A", "--timeline-window", "0.9:1.2")
    ticks = [time for name, time in marks if name.startswith("tick-")]
    expected = [time for time in trace_interrupts(lines, "tick") if 0.9 <= float(time) < 1.2]
    check(ticks == expected, f"{len(ticks)} tick marks, {len(expected)} ticks in the trace's window")
    swallowed = [time for name, time in marks if name == "byte-swallowed"]
    check(len(swallowed) == 6, f"{len(swallowed)} swallowed bytes, not the Pause key's 6")
    pause = [time for name, time in marks if name == "pause-sequence"]
    check(len(set(pause)) == 1 and pause[0] == swallowed[0], f"the Pause band is at {pause}")
    check(any(name == "fill" for name, _ in marks), "no fill in the window")


def test_a_long_run_renders_its_picture_flat():
    with tempfile.TemporaryDirectory() as folder:
        path, png = os.path.join(folder, "timeline.svg"), os.path.join(folder, "timeline.png")
        result = subprocess.run([PCSIM, "--headless", "--keys", "0.5:Enter +30:A", "--timeline", path, "timerdemo"],
                                capture_output=True, text=True, timeout=60)
        check(result.returncode == 0, f"exit code {result.returncode}: {result.stderr[-500:]}")
        root = ElementTree.parse(path).getroot()
        # A class for each kind, not for each of thousands of marks: a renderer may nest a level
        # for each class it meets (ImageMagick's refuses past some hundreds).
        classes = [element for element in root.iter() if element.get("class")]
        shapes = [element for element in root.iter() if element.tag in (SVG + "line", SVG + "rect", SVG + "text")]
        check(len(shapes) > 5000 and len(classes) < 50, f"{len(classes)} classes on {len(shapes)} shapes")
        depth = lambda element: 1 + max((depth(child) for child in element), default=0)
        check(depth(root) <= 3, f"the picture is nested {depth(root)} deep")
        render = subprocess.run(["rsvg-convert", "-o", png, path], capture_output=True, text=True, timeout=120)
        check(render.returncode == 0, f"rsvg-convert (librsvg2-bin) refused it: {render.stderr}")
        with open(png, "rb") as picture:
            header = picture.read(24)
        check(header[:8] == b"\x89PNG\r\n\x1a\n" and int.from_bytes(header[16:20], "big") == 1600,
              "rsvg-convert made no 1600-pixel-wide PNG")


def test_mistakes_in_the_timeline_options():
    cases = [
        (["--timeline", "t.svg", "timerdemo"], "--timeline is for --headless"),
        (["--headless", "--timeline", "t.svg", "--timeline-window", "2:1", "timerdemo"], "--timeline-window needs"),
        (["--headless", "--timeline", "t.svg", "--timeline-window", "soon", "timerdemo"], "--timeline-window needs"),
    ]
    for arguments, message in cases:
        result = subprocess.run([PCSIM, *arguments], capture_output=True, text=True, timeout=30)
        check(result.returncode == 2 and message in result.stderr,
              f"{arguments}: exit code {result.returncode}, {result.stderr!r}")
    result = subprocess.run([PCSIM, "--headless", "--keys", TIMER_SCRIPT, "--timeline", "/nonexistent/t.svg",
                             "timerdemo"], capture_output=True, text=True, timeout=30)
    check(result.returncode == 2 and "/nonexistent/t.svg" in result.stderr,
          f"an unwritable file: exit code {result.returncode}, {result.stderr!r}")


if __name__ == "__main__":
    globals()["test_" + sys.argv[2]]()
