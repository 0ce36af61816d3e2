#!/usr/bin/python3
"""The page in a real browser: Debian's chromium, headless, driven through chromium-driver by
python3-selenium (Debian's packages, so that nothing is fetched: WebDriver speaks to the browser
the machine has). The page is served from the build's site folder on 127.0.0.1, as run-web serves
it. Keys are typed as real key events; what the page shows is read back as text.

Usage: page_test.py SITE PCSIM TEST_NAME"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from headless_chromium import open_chromium, serve

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from pcsim_testing import check  # noqa: E402

SITE, PCSIM = sys.argv[1], sys.argv[2]


class Page:
    """The site served on a free port of 127.0.0.1, and a browser on it."""

    def __enter__(self):
        self.server, self.port = serve(SITE)
        self.profile = tempfile.mkdtemp(prefix="page-test-")
        self.browser = open_chromium(self.profile)
        return self

    def __exit__(self, *failure):
        self.browser.quit()
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, query):
        self.browser.get(f"http://127.0.0.1:{self.port}/?{query}")

    def text(self, element_id):
        return self.browser.find_element(By.ID, element_id).get_attribute("textContent")

    def wait_for(self, what, condition, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.05)
        raise AssertionError(f"no {what} within {seconds} s; the screen:\n{self.text('screen-text')}\n"
                             f"the panel:\n{self.text('panel')}\nthe outcome: {self.text('outcome')!r}")

    def panel_value(self, label):
        match = re.search(re.escape(label) + r"\s+(\S+)", self.text("panel"))
        return match.group(1) if match else None


def test_intro_then_the_message_lines():
    with Page() as page:
        page.open("program=timerdemo&keys=2:Enter")
        page.wait_for("intro", lambda: "Hit any key to get started" in page.text("screen-text"))
        message = "************** Quorvane Rulz ****************"
        check(message not in page.text("screen-text"), "a message line before the key")
        page.wait_for("message lines", lambda: page.text("screen-text").count(message) >= 2, seconds=30)


def test_the_panel_shows_the_pit_and_the_vector():
    with Page() as page:
        page.open("program=timerdemo&keys=0.2:Enter")
        page.wait_for("PIT count 11931", lambda: "count 11931" in page.text("panel"))
        check(re.search(r"08h timer\s+program 1000:", page.text("panel")),
              "vector 08h not the program's:\n" + page.text("panel"))
        check("100.007 Hz" in page.text("panel"), page.text("panel"))
        # The chips in full, as the debugger's info pic, info pit and info kbc print them.
        page.browser.find_element(By.CSS_SELECTOR, "#chips summary").click()
        page.wait_for("the chips", lambda: "reload count 11931 (2E9Bh), 100.007 Hz" in page.text("chip-views"))
        chips = page.text("chip-views")
        check("8259A master, ports 20h and 21h" in chips and "status, port 64h" in chips, chips)


def test_the_timeline_counts_100_ticks_and_18_chains_a_second():
    with Page() as page:
        page.open("program=timerdemo&keys=0.2:Enter")  # the timeline shows the last 2 s of the clock
        page.wait_for("3 s of the clock", lambda: float(page.text("clock-state").split()[0]) > 3.0, seconds=30)
        summary = page.text("timeline-summary")
        counts = re.search(r"(\d+) timer ticks \((\d+) EOI by the program, (\d+) chained to the BIOS[,)]", summary)
        check(counts, "no counts: " + summary)
        ticks, own, chained = (int(number) for number in counts.groups())
        # 2 s at 100.007 Hz, and a chain for every 65536 / 11931 = 5.49 ticks: 36.4 in 200.
        check(199 <= ticks <= 201, f"{ticks} ticks in 2 s: {summary}")
        # A frame may come while a tick is under way: it counts as neither yet.
        check(36 <= chained <= 37 and ticks - 1 <= own + chained <= ticks, f"{chained} chains of {ticks} ticks: {summary}")
        # A click on a chained tick shows its line in the trace, unfolded.
        canvas = page.browser.find_element(By.ID, "timeline")
        page.browser.find_element(By.ID, "pause").click()
        page.wait_for("the clock paused", lambda: "paused" in page.text("clock-state"))
        page.browser.find_element(By.ID, "folding").click()
        page.wait_for("the trace unfolded", lambda: "unfolded" in page.text("trace-state"))
        x = page.browser.execute_script(
            "const shape = timeline.picture.shapes.find((s) => s[SHAPE.name] === 'tick-chained');"
            "return shape ? [shape[SHAPE.x1], (shape[SHAPE.y1] + shape[SHAPE.y2]) / 2] : null;")
        check(x, "no chained tick in the picture")
        box = canvas.rect
        ActionChains(page.browser).move_to_element_with_offset(
            canvas, x[0] - box["width"] / 2, x[1] - box["height"] / 2).click().perform()
        pointed = re.search(r"tick-chained at (\d+\.\d{6}) s", page.text("timeline-pointed"))
        check(pointed, "no mark pointed at: " + page.text("timeline-pointed"))
        first_line = lambda: page.text("trace").split("\n")[0]
        page.wait_for(f"line at {pointed.group(1)} first (the first: {first_line()!r})",
                      lambda: first_line().split()[:1] == [pointed.group(1)])
        check("chained to BIOS F000:FEA5 after" in first_line(), "not the chained tick's line: " + first_line())


def test_keys_typed_on_the_screen_end_the_run_with_exit_code_0():
    with Page() as page:
        page.open("program=timerdemo")
        page.wait_for("intro", lambda: "Hit any key to get started" in page.text("screen-text"))
        screen = page.browser.find_element(By.ID, "screen")
        screen.click()
        ActionChains(page.browser).send_keys(Keys.ENTER).perform()
        page.wait_for("message line", lambda: "Quorvane Rulz" in page.text("screen-text"), seconds=30)
        ActionChains(page.browser).send_keys("a").perform()
        page.wait_for("the end", lambda: page.text("outcome") != "")
        check("exit code 0" in page.text("outcome"), page.text("outcome"))
        # The key in the trace, found by the trace's search.
        search = page.browser.find_element(By.ID, "search")
        search.send_keys("A pressed", Keys.ENTER)
        page.wait_for("the key's line", lambda: "IRQ1 byte 1E (A pressed)" in page.text("trace"))
        # The match marked where the trace shows it; a miss said, and marked nowhere.
        # Read in one script: the page redraws the trace between a lookup and a read.
        marks = lambda: page.browser.execute_script(
            "return [...document.querySelectorAll('#trace .r8')].map(span => span.textContent)")
        page.wait_for("the match marked", lambda: "A pressed" in marks())
        check(set(marks()) == {"A pressed"}, f"more than the match marked: {marks()}")
        check(page.text("note") == "", "a note after a match: " + page.text("note"))
        search.send_keys(Keys.CONTROL, "a")
        search.send_keys("no such line", Keys.ENTER)
        page.wait_for("the miss said", lambda: page.text("note") == "not in the trace shown")
        check(marks() == [], f"marked after a miss: {marks()}")
        check("IRQ1 byte 1E (A pressed)" in page.text("trace"), "a miss moved the trace")
        # The session's keys, as the page records them, replay headless to the same end.
        script = "\n".join(page.browser.execute_script("return recorded"))
        replay = subprocess.run([PCSIM, "--headless", "--keys", script, "timerdemo"], capture_output=True, text=True,
                                timeout=60)
        check(replay.returncode == 0, f"the replay ended with {replay.returncode}: {replay.stderr}")
        screen = [row.rstrip() for row in page.text("screen-text").split("\n")]
        check(replay.stdout.split("\n")[:25] == screen, f"the replay's screen:\n{replay.stdout}\nthe page's:\n{screen}")


def test_the_pause_button_does_not_stop_keydemos_fills():
    with Page() as page:
        page.open("program=keydemo&keys=0.2:Enter")
        page.wait_for("fills", lambda: (page.panel_value("fill") or "x").isdigit())
        page.browser.find_element(By.CSS_SELECTOR, "[data-stroke='Pause']").click()
        page.wait_for("Pause swallowed", lambda: page.text("trace").count("swallowed") >= 6)
        before = int(page.panel_value("fill"))
        page.wait_for("fills going on", lambda: int(page.panel_value("fill")) >= before + 3)
        check(page.text("outcome") == "", "the run ended: " + page.text("outcome"))


def test_a_trace_line_clicked_marks_the_handlers_source_lines_that_did_it():
    with Page() as page:
        page.open("program=timerdemo&keys=0.2:Enter")
        marked = lambda: page.browser.execute_script(
            "return [...document.querySelectorAll('#source .marked')].map(line => line.textContent)")
        page.wait_for("the handler's source", lambda: "timerdemo/tick_handler.cpp" in page.text("source-path"))
        page.wait_for("a chained tick", lambda: "chained to BIOS" in page.text("trace"), seconds=30)
        page.browser.find_element(By.ID, "pause").click()
        page.wait_for("the clock paused", lambda: "paused" in page.text("clock-state"))
        page.browser.find_element(By.ID, "folding").click()
        page.wait_for("the trace unfolded", lambda: "unfolded" in page.text("trace-state"))
        trace = page.browser.find_element(By.ID, "trace")
        # An ordinary tick's line ends at its EOI; the message tick's goes on to the message.
        for says, line in [("chained to BIOS", "call_previous_handler(previous_timer_handler)"),
                           ("EOI by program\\s*$", "port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI)")]:
            # The row's place in the trace as drawn, and a click in its middle.
            place = page.browser.execute_script(
                "const rows = document.getElementById('trace').textContent.split('\\n');"
                "const row = rows.findIndex((text) => /IRQ0 tick/.test(text) && new RegExp(arguments[0]).test(text));"
                "const pre = document.getElementById('trace');"
                "const height = parseFloat(getComputedStyle(pre).lineHeight);"
                "return row < 0 ? null : [rows[row], (row + 0.5) * height + pre.clientTop - pre.clientHeight / 2];",
                says)
            check(place, f"no tick line that says {says!r} in the trace shown")
            ActionChains(page.browser).move_to_element_with_offset(trace, 0, place[1]).click().perform()
            page.wait_for(f"the line that did {place[0]!r} marked ({marked()})",
                          lambda: len(marked()) == 1 and line in marked()[0])
            check(page.text("source-note").startswith("marked: what the chosen"), page.text("source-note"))


if __name__ == "__main__":
    globals()["test_" + sys.argv[3]]()
    print("passed")
