#!/usr/bin/python3
"""The page in a real browser: Debian's chromium, headless, driven through chromium-driver by
python3-selenium (Debian's packages, so that nothing is fetched: WebDriver speaks to the browser
the machine has). The page is served from the build's site folder on 127.0.0.1, as run-web serves
it. Keys are typed as real key events; what the page shows is read back as text.

Usage: page_test.py SITE PCSIM TEST_NAME"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from urllib.parse import quote

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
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

    def clock_seconds(self):
        """The PC's clock as the page shows it; 0 before the first frame."""
        shown = re.match(r"\s*(\d+\.\d+) s", self.text("clock-state"))
        return float(shown.group(1)) if shown else 0.0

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
        page.wait_for("3 s of the clock", lambda: page.clock_seconds() > 3.0, seconds=30)
        summary = page.text("timeline-summary")
        counts = re.search(r"(\d+) timer ticks \((\d+) EOI by the program, (\d+) chained to the BIOS[,)]", summary)
        check(counts, "no counts: " + summary)
        ticks, own, chained = (int(number) for number in counts.groups())
        # 2 s at 100.007 Hz, and a chain for every 65536 / 11931 = 5.49 ticks: 36.4 in 200.
        check(199 <= ticks <= 201, f"{ticks} ticks in 2 s: {summary}")
        # A frame may come while a tick is under way: it counts as neither yet.
        check(36 <= chained <= 37 and ticks - 1 <= own + chained <= ticks, f"{chained} chains of {ticks} ticks: {summary}")
        # The kinds that are there, each counted in its number; the rates measured in view.
        check(re.search(r", [12] messages?\.$", summary) and "fill" not in summary and "keyboard" not in summary, summary)
        rates = page.text("timeline-rates")
        check("IRQ0 100.0 Hz" in rates and re.search(r"chained to the BIOS 18\.[12] Hz", rates), "the rates: " + rates)
        # A click on a chained tick shows its line in the trace, unfolded.
        canvas = page.browser.find_element(By.ID, "timeline")
        page.browser.find_element(By.ID, "pause").click()
        page.wait_for("the clock paused", lambda: "paused" in page.text("clock-state"))
        page.browser.find_element(By.ID, "folding").click()
        page.wait_for("the trace unfolded", lambda: "unfolded" in page.text("trace-state"))
        x = page.browser.execute_script(
            "const shape = timeline.picture.shapes.find((s) => shapeName(timeline.picture, s) === 'tick-chained');"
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
        # What keydemo shows is told beside it, and its screen as text says why it has none.
        shown = page.browser.execute_script(
            "return [...document.querySelectorAll('.intro')].filter((intro) => !intro.hidden).map((intro) => intro.dataset.program)")
        check(shown == ["keydemo"], f"the introductions shown: {shown}")
        check("a graphics mode" in page.text("screen-text"), "the screen as text in mode 13h: " + page.text("screen-text"))


def click_on_canvas(page, x, y):
    canvas = page.browser.find_element(By.ID, "timeline")
    box = canvas.rect
    ActionChains(page.browser).move_to_element_with_offset(canvas, x - box["width"] / 2, y - box["height"] / 2).click().perform()


def test_a_click_on_a_mark_shows_the_line_of_its_interrupt_unfolded():
    with Page() as page:
        page.open("program=timerdemo&keys=0.2:Enter")
        find = ("const shape = timeline.picture && timeline.picture.shapes.find((s) => shapeName(timeline.picture, s) === arguments[0]);"
                "return shape ? [shape[SHAPE.x1], (shape[SHAPE.y1] + shape[SHAPE.y2]) / 2] : null;")
        page.wait_for("a message on the timeline", lambda: page.browser.execute_script(find, "message"), seconds=30)
        page.browser.find_element(By.ID, "pause").click()
        page.wait_for("the clock held", lambda: "paused" in page.text("clock-state"))
        # The view's first line is at the state's time: the line of the interrupt clicked.
        shown_at = lambda: re.search(r"at (\d+\.\d{6}) s", page.text("trace-state"))
        for name, holds in [("tick-chained", "chained to BIOS"), ("message", "message written")]:
            if "unfolded" in page.text("trace-state"):
                page.browser.find_element(By.ID, "folding").click()
            page.wait_for("the trace folded", lambda: ", folded" in page.text("trace-state"))
            click_on_canvas(page, *page.browser.execute_script(find, name))
            pointed = re.search(r"at (\d+\.\d{6}) s", page.text("timeline-pointed"))
            check(pointed, f"no {name} pointed at: " + page.text("timeline-pointed"))
            page.wait_for(f"the view moved for the {name}", lambda: shown_at())
            line = next((row for row in page.text("trace").split("\n") if row.split()[:1] == [shown_at().group(1)]), "")
            check(holds in line and "IRQ0 tick" in line, f"the {name} at {pointed.group(1)} s shows {line!r}")
            if name == "tick-chained":
                check("unfolded" in page.text("trace-state"), "the fold that hid the tick stays: " + page.text("trace-state"))


def test_a_click_on_a_trace_row_centres_the_timeline_on_that_row():
    with Page() as page:
        page.open("program=timerdemo&keys=0.2:Enter")
        page.wait_for("2 s of the clock", lambda: page.clock_seconds() > 2.0, seconds=30)
        page.browser.find_element(By.ID, "pause").click()
        page.wait_for("the clock held", lambda: "paused" in page.text("clock-state"))
        # A frame under way as the clock stopped may still redraw the trace: read it once it stays.
        def settled():
            text = page.text("trace")
            time.sleep(0.2)
            return text == page.text("trace")
        page.wait_for("the trace to stand still", settled)
        rows = page.text("trace").split("\n")
        timed = [i for i, text in enumerate(rows[:-1]) if re.match(r"\s*\d+\.\d{6}\s", text)
                 and float(text.split()[0]) > 1.0 and re.match(r"\s*\d+\.\d{6}\s", rows[i + 1])]
        check(timed, "no row after the timeline's first second: " + "\n".join(rows))
        row = timed[0]  # a click on its bottom pixel row, 3 px above the next
        y = page.browser.execute_script(
            "const pre = document.getElementById('trace'), style = getComputedStyle(pre);"
            "pre.scrollIntoView();"
            "return pre.getBoundingClientRect().top + pre.clientTop + parseFloat(style.paddingTop)"
            " + (arguments[0] + 1) * parseFloat(style.lineHeight) - 1;", row)
        x = page.browser.execute_script("return document.getElementById('trace').getBoundingClientRect().left + 40")
        actions = ActionBuilder(page.browser)
        actions.pointer_action.move_to_location(int(x), int(y)).click()
        actions.perform()
        seconds = float(rows[row].split()[0])
        middle = page.browser.execute_script("return (timeline.end - SPANS[timeline.span] / 2) / PIT_INPUT_HZ")
        check(abs(middle - seconds) < 2e-6, f"centred on {middle} s, not on row {row}'s {seconds} s: {rows[row]!r}")


# --- The layout ---

# A laptop's window and the sizes about it: no sideways scroll at any; at 1280x720 the screen, the
# panel, the timeline and the trace's first lines in view together without scrolling.
LAYOUT_SIZES = [(800, 900, False), (1024, 768, False), (1280, 720, True), (1920, 1080, True)]
IN_VIEW = """
const inView = (id, bottom) => { const box = document.getElementById(id).getBoundingClientRect();
  return box.left >= 0 && box.top >= 0 && box.right <= innerWidth && (bottom ?? box.bottom) <= innerHeight; };
const trace = document.getElementById("trace").getBoundingClientRect();
const firstLines = trace.top + 3 * parseFloat(getComputedStyle(document.getElementById("trace")).lineHeight);
return { scroll: document.documentElement.scrollWidth - innerWidth, size: [innerWidth, innerHeight],
         out: ["screen", "panel", "timeline"].filter((id) => !inView(id)).concat(inView("trace", firstLines) ? [] : ["trace"]) };
"""


def test_the_layout_fits_each_window():
    with Page() as page:
        for width, height, all_in_view in LAYOUT_SIZES:
            page.browser.set_window_size(width, height)
            inner = page.browser.execute_script("return [innerWidth, innerHeight]")
            page.browser.set_window_size(2 * width - inner[0], 2 * height - inner[1])
            page.open("program=timerdemo&keys=0.2:Enter")
            page.wait_for("the trace", lambda: "vector 08h" in page.text("trace"))
            layout = page.browser.execute_script(IN_VIEW)
            check(layout["size"] == [width, height], f"the window is {layout['size']}, not {width}x{height}")
            check(layout["scroll"] <= 0, f"at {width}x{height} the page scrolls sideways by {layout['scroll']} px")
            if all_in_view:
                check(not layout["out"], f"at {width}x{height} out of view: {layout['out']}")


def test_the_guide_is_in_the_site_and_linked_from_the_page():
    with Page() as page:
        page.open("program=timerdemo")
        links = page.browser.execute_script(
            "return [...document.querySelectorAll('#intro nav a')].map((a) => [a.href, a.textContent])")
        check(len(links) == 3, f"the guide's links: {links}")
        for href, label in links:
            check(href.startswith(f"http://127.0.0.1:{page.port}/guide/"), f"{label} is not the site's own: {href}")
            page.browser.get(href)
            heading = page.browser.find_element(By.TAG_NAME, "h1").text
            check(heading, f"{label}: no heading at {href}")
            outside = page.browser.execute_script(
                "return [...document.querySelectorAll('a')].map((a) => a.href).filter((h) => !h.startsWith(location.origin))")
            check(not outside, f"{label} links outside the site: {outside}")
            missing = page.browser.execute_script(
                "return [...document.querySelectorAll('a[href^=\"#\"]')].map((a) => a.getAttribute('href'))"
                ".filter((h) => !document.getElementById(h.slice(1)))")
            check(not missing, f"{label}: anchors to nowhere: {missing}")


# --- What the address asks ---

# Each with what the message must name; nothing runs.
BAD_ADDRESSES = [
    ("program=nope", ["program=nope", "timerdemo or keydemo"]),
    ("program=keydem", ["program=keydem", "timerdemo or keydemo"]),
    ("speed=-5", ["speed=-5", "1/100, 1/10, 1, max"]),
    ("speed=2", ["speed=2", "1/100, 1/10, 1, max"]),
    ("speed=abc", ["speed=abc", "1/100, 1/10, 1, max"]),
    ("paused=yes", ["paused=yes", "1 or 0"]),
    ("program=timerdemo&colour=red", ['"colour" is not a parameter', "program, speed, paused, keys"]),
    ("program=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E", ["program=<img src=x onerror=alert(1)>"]),
    ("program=timerdemo&binary=2", ["binary=2", "1 (the real .COM"]),
    ("program=timerdemo&binary=yes", ["binary=yes", "1 (the real .COM"]),
    ("binary=1&program=nope", ["program=nope", "timerdemo or keydemo"]),
]


def test_an_address_not_understood_says_what_and_runs_nothing():
    with Page() as page:
        for query, named in BAD_ADDRESSES:
            page.open(query)
            page.wait_for(f"the message for {query}", lambda: page.text("problem") != "")
            problem = page.text("problem")
            for part in named:
                check(part in problem, f"{query}: {part!r} not in the message {problem!r}")
            time.sleep(0.5)
            check(page.text("clock-state") == "" and page.text("screen-text") == "", f"{query}: a run started")
            check(not page.browser.find_elements(By.CSS_SELECTOR, "#problem *"), f"{query}: HTML from the address")
        # The page is still usable: "Run again" runs the program chosen.
        page.browser.find_element(By.ID, "restart").click()
        page.wait_for("intro", lambda: "Hit any key to get started" in page.text("screen-text"))
        check(page.text("problem") == "", "the message stays after a run started")


def test_a_key_script_mistake_is_said_short_and_leaves_the_page_usable():
    with Page() as page:
        page.open("program=keydemo&keys=0.5:" + "X" * 60000)
        page.wait_for("the mistake", lambda: "did not start" in page.text("outcome"))
        outcome = page.text("outcome")
        check(len(outcome) < 400 and re.search(r"… \(60\d\d\d characters\)", outcome), "the mistake not cut: " + outcome[:300])
        check("--help" not in outcome and "guide" in outcome, outcome)
        check(page.browser.execute_script("return document.documentElement.scrollWidth <= innerWidth"),
              "the mistake widens the page")
        page.browser.find_element(By.ID, "restart").click()
        page.wait_for("the program without the script", lambda: "keydemo" in page.text("screen-text").lower()
                      or "Hit any key" in page.text("screen-text"))
        check(page.text("outcome") == "", "the mistake stays: " + page.text("outcome"))


# --- The controls ---

def test_ctrl_bracket_leaves_the_screen_to_the_page():
    with Page() as page:
        page.open("program=timerdemo")
        page.wait_for("intro", lambda: "Hit any key to get started" in page.text("screen-text"))
        page.browser.find_element(By.ID, "screen").click()
        focused = lambda: page.browser.execute_script("return document.activeElement.id || document.activeElement.textContent")
        ActionChains(page.browser).send_keys(Keys.TAB).perform()
        check(focused() == "screen", "Tab left the screen: it is the PC's key there")
        ActionChains(page.browser).key_down(Keys.CONTROL).send_keys("]").key_up(Keys.CONTROL).perform()
        check(focused() == "Pause key", f"Ctrl+] gave the focus to {focused()!r}")
        ActionChains(page.browser).send_keys(Keys.TAB).perform()
        check(focused() == "Ctrl+Break", f"Tab after Ctrl+] went to {focused()!r}")
        ActionChains(page.browser).send_keys(" ").perform()  # Space on a button presses it: Ctrl+Break on the PC
        sent = lambda: page.browser.execute_script("return recorded.join(' ')")
        page.wait_for("Ctrl+Break", lambda: "Break pressed" in sent())
        check("] pressed" not in sent(), "the ] went to the PC: " + sent())


def test_the_wheel_zooms_by_its_turn_over_the_timeline_and_pans_sideways():
    with Page() as page:
        page.open("program=timerdemo&keys=0.2:Enter")
        page.wait_for("the timeline", lambda: page.browser.execute_script("return timeline.picture !== null"))
        wheel = lambda dx, dy: page.browser.execute_script(
            "document.getElementById('timeline').dispatchEvent(new WheelEvent('wheel', "
            "{deltaX: arguments[0], deltaY: arguments[1], cancelable: true, bubbles: true}));"
            "return [timeline.span, timeline.end];", dx, dy)
        span = wheel(0, 0)[0]
        check(wheel(0, 40)[0] == span, "a small turn zoomed a whole step")
        check(wheel(0, 60)[0] == span + 1, "two small turns, a notch, did not zoom one step")
        check(wheel(0, -300)[0] == span - 2, "three notches back did not zoom in three steps")
        span, end = wheel(-200, 0)
        check(end > 0, "a sideways swipe did not move the window off the clock")
        before = page.text("trace")
        page.browser.execute_script("window.scrollTo(0, 0)")
        page.browser.execute_script(
            "document.getElementById('trace').dispatchEvent(new WheelEvent('wheel', {deltaY: -2000, cancelable: true}))")
        page.wait_for("the trace scrolled back", lambda: "trace: " in page.text("trace-state")
                      and "newest" not in page.text("trace-state"))
        check(page.browser.execute_script("return scrollY") == 0, "the wheel over the trace scrolled the page")


def test_a_link_to_the_run_replays_the_keys_typed_at_their_speed():
    with Page() as page:
        page.open("program=timerdemo")
        page.wait_for("intro", lambda: "Hit any key to get started" in page.text("screen-text"))
        page.browser.find_element(By.ID, "faster").click()
        page.browser.find_element(By.ID, "screen").click()
        ActionChains(page.browser).send_keys(Keys.ENTER).perform()
        page.wait_for("message line", lambda: "Quorvane Rulz" in page.text("screen-text"), seconds=30)
        ActionChains(page.browser).send_keys("a").perform()
        page.wait_for("the end", lambda: page.text("outcome") != "")
        ended, screen = page.text("outcome"), page.text("screen-text")
        # After the end the clock's buttons do nothing, and say why.
        check(page.browser.find_element(By.ID, "step").get_attribute("disabled"), "Step still on after the end")
        check("ended" in page.text("clock-state"), page.text("clock-state"))
        link = page.browser.find_element(By.ID, "link").get_attribute("href")
        check("speed=max" in link and "keys=" in link, "the link holds no keys or speed: " + link)
        page.browser.get(link)
        page.wait_for("the replay's end", lambda: page.text("outcome") != "", seconds=60)
        check(page.text("outcome") == ended, f"the link ended {page.text('outcome')!r}, the run {ended!r}")
        check(page.text("screen-text") == screen, "the link's screen differs")


def test_a_speed_chosen_while_the_clock_is_held_is_shown():
    with Page() as page:
        page.open("program=timerdemo&paused=1")
        page.wait_for("the held clock", lambda: "paused" in page.text("clock-state"))
        page.browser.find_element(By.ID, "slower").click()
        page.wait_for("the speed said", lambda: "speed 1/10 when the clock runs again" in page.text("note"))
        check("speed 1/10 when it runs" in page.text("clock-state"), page.text("clock-state"))
        check(page.text("pause") == "Run the clock", "the clock's button: " + page.text("pause"))


def test_run_web_on_a_busy_port_says_so_in_one_line():
    build = os.path.dirname(os.path.dirname(os.path.abspath(SITE)))
    run_web = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "run-web")
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        result = subprocess.run([run_web, "--port", str(port)], capture_output=True, text=True, timeout=280,
                                env={**os.environ, "PCSIM_BUILD_DIR": build})
    check(result.returncode != 0, f"run-web on a busy port ended with 0: {result.stdout}")
    check("the page is at" not in result.stdout + result.stderr, "a page claimed: " + result.stdout)
    said = result.stderr.rstrip("\n").split("\n")[-1].split("\r")[-1].replace("\x1b[K", "")
    check(f"cannot serve on 127.0.0.1:{port}" in said and "Traceback" not in result.stderr, result.stderr)


def test_a_trace_line_clicked_marks_the_handlers_source_lines_that_did_it():
    with Page() as page:
        page.open("program=timerdemo&keys=0.2:Enter")
        marked = lambda: page.browser.execute_script(
            "return [...document.querySelectorAll('#source .marked')].map(line => line.textContent)")
        # The section's parts come with the first frame that has the source.
        source_path = lambda: page.browser.execute_script(
            "const path = document.getElementById('source-path'); return path ? path.textContent : ''")
        page.wait_for("the handler's source", lambda: "timerdemo/tick_handler.cpp" in source_path())
        page.wait_for("a chained tick", lambda: "chained to BIOS" in page.text("trace"), seconds=30)
        page.browser.find_element(By.ID, "pause").click()
        page.wait_for("the clock paused", lambda: "paused" in page.text("clock-state"))
        page.browser.find_element(By.ID, "folding").click()
        page.wait_for("the trace unfolded", lambda: "unfolded" in page.text("trace-state"))
        trace = page.browser.find_element(By.ID, "trace")
        page.browser.execute_script("arguments[0].scrollIntoView({block: 'start'})", trace)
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



def test_a_byte_held_back_by_the_message_tick_says_so_in_the_trace():
    # As tests/pcsim/trace_test.py's run: the message tick starts at 1.510005 s and has IRQ0 in
    # service until its EOI; the A's byte sent at 1.51003 s waits for it. The keys come in the link.
    with Page() as page:
        page.open("program=timerdemo&keys=" + quote("0.5:Enter 1.51003:0x1E"))
        page.wait_for("the run's end", lambda: "exit code 0" in page.text("outcome"), seconds=30)
        search = page.browser.find_element(By.ID, "search")
        search.send_keys("held back")
        search.send_keys(Keys.ENTER)
        held = lambda: [row for row in page.text("trace").split("\n") if "held back" in row]
        page.wait_for("the held-back line in the trace", lambda: held())
        check(len(held()) == 1, f"one line held back: {held()}")
        found = re.match(r"\s*(\d+\.\d{6})\s+IRQ1 byte 1E \(A pressed\).*requested at (\d+\.\d{6}), "
                         r"held back by IRQ0 in service until its EOI at (\d+\.\d{6})$", held()[0])
        check(found, "the A's line does not say when it was requested and what held it back: " + held()[0])
        taken, requested, released = (float(number) for number in found.groups())
        check(1.510005 < requested <= released <= taken and abs(requested - 1.51003) < 2e-6,
              f"requested {requested}, EOI {released}, taken {taken}: not after the message tick, in that order")


# After every frame, the panel's and the trace's text as the frame gives them, whichever of their
# lines the page made anew; and the screen painted cell by cell over the frames as it is painted
# whole. At max speed the trace moves by a whole pane a frame and the screen scrolls by many rows,
# at speed 1 by a line or two. And no frame is drawn over one the browser has not shown yet.
FRAME_WATCH = """
window.__mismatches = [];
window.__frames = 0;
window.__unshown = 0;
window.__browserFrames = 0;
(function count() { ++window.__browserFrames; requestAnimationFrame(count); })();
const text = (lines) => lines.map((line) => line.map((span) => span[1]).join("")).join("\\n");
const draw0 = window.draw;
window.draw = function (frame, ...rest) {
  draw0.call(this, frame, ...rest);
  if (++window.__frames > 1 && window.__browserFrames === 0) ++window.__unshown;
  window.__browserFrames = 0;
  const shown = (id) => document.getElementById(id).textContent;
  const wrong = [["panel", frame.panel], ["trace", frame.trace]].filter(([id, lines]) => shown(id) !== text(lines));
  if (wrong.length)
    window.__mismatches.push(wrong.map(([id, lines]) => `${id}: ${shown(id)}\\n--- the frame's:\\n${text(lines)}`).join("\\n"));
};
"""
SCREEN_PAINTED_WHOLE = """
const pixels = () => context.getImageData(0, 0, canvas.width, canvas.height).data;
const cellByCell = pixels();
painted = null;
drawScreen();
const whole = pixels();
return cellByCell.length === whole.length && cellByCell.every((value, index) => value === whole[index]);
"""


def test_each_frame_shows_the_panel_trace_and_screen_it_gives():
    for speed in ["max", "1"]:
        with Page() as page:
            page.open(f"program=timerdemo&keys=0.2:Enter&speed={speed}")
            page.wait_for("the page's script", lambda: page.browser.execute_script(
                "return typeof draw === 'function' && lastFrame !== null"))
            page.browser.execute_script(FRAME_WATCH)
            page.wait_for(f"message lines at speed {speed}", lambda: page.text("screen-text").count("Quorvane") >= 3,
                          seconds=30)
            for _ in range(8):
                check(page.browser.execute_script(SCREEN_PAINTED_WHOLE),
                      f"at speed {speed} the screen painted cell by cell differs from the screen painted whole")
                time.sleep(0.2)
            frames, mismatches, unshown = page.browser.execute_script(
                "return [window.__frames, window.__mismatches, window.__unshown]")
            check(frames > 20, f"only {frames} frames at speed {speed}")
            check(unshown == 0, f"at speed {speed}, {unshown} of {frames} frames drawn over one not shown yet")
            check(not mismatches, f"at speed {speed}, {len(mismatches)} of {frames} frames shown otherwise than they "
                  f"came; the first:\n{mismatches[:1]}")

class Debugger:
    """The debugger's part of the page: commands typed into its line, and what it said."""

    def __init__(self, page):
        self.page = page
        self.line = page.browser.find_element(By.ID, "command")

    def output(self):
        return self.page.text("debugger-output").splitlines()

    def said_after(self, command, nth=-1):
        """What the nth use of `command` has said so far, up to the next command."""
        answers, current = [], None
        for line in self.output():
            if line.startswith("(pcsim) "):
                current = [] if line == "(pcsim) " + command else None
                if current is not None:
                    answers.append(current)
            elif current is not None:
                current.append(line)
        return answers[nth] if answers else []

    def run(self, command, until, button=None):
        """Types `command` (or presses the button that sends it) and waits until what it said
        holds a line that `until` matches; returns what it said."""
        uses = sum(line == "(pcsim) " + command for line in self.output())
        if button:
            self.page.browser.find_element(By.CSS_SELECTOR, f'#debugger-controls [data-command="{button}"]').click()
        else:
            self.line.send_keys(command, Keys.ENTER)
        self.page.wait_for(f"the answer to {command}", lambda: sum(line == "(pcsim) " + command
                                                                   for line in self.output()) > uses and
                           any(re.search(until, line) for line in self.said_after(command)), seconds=30)
        return self.said_after(command)

    def send(self, command):
        """Types `command`, for one that says nothing until its stop."""
        self.line.send_keys(command, Keys.ENTER)

    def stopped_at(self, where):
        self.page.wait_for(f"the stop at {where}", lambda: self.page.text("debugger-state").startswith(f"stopped at {where}"))


FINISH = re.compile(r"returned: (\d+) instructions from its entry to its IRET(, with a call of the previous handler)?")


def test_timerdemos_real_com_runs_in_the_page_with_each_ticks_instructions_in_the_trace():
    with Page() as page:
        page.open("program=timerdemo&binary=1&keys=0.3:Enter")
        message = "************** Quorvane Rulz ****************"
        page.wait_for("message lines", lambda: page.text("screen-text").count(message) >= 2, seconds=30)
        check(re.search(r"08h timer\s+program 1000:", page.text("panel")), page.text("panel"))
        check(not page.browser.find_element(By.ID, "debugger-section").get_attribute("hidden"), "no debugger shown")
        page.browser.find_element(By.ID, "folding").click()
        page.wait_for("ticks with their instructions", lambda: re.search(
            r"IRQ0 tick \d+\s+program: EOI by program, 30 instructions", page.text("trace")))
        page.wait_for("a chained tick's", lambda: re.search(r"IRQ0 tick \d+ .*chained.*31 instructions", page.text("trace")))
        # A link to the run keeps it on the real .COM.
        check("binary=1" in page.browser.find_element(By.ID, "link").get_attribute("href"), "the link runs the host build")


def test_the_debugger_stops_in_the_tick_handler_finishes_it_and_steps_an_instruction():
    with Page() as page:
        page.open("program=timerdemo&binary=1&keys=0.3:Enter")
        page.wait_for("the run", lambda: page.clock_seconds() > 0.5, seconds=30)
        debugger = Debugger(page)
        debugger.run("break timer_tick_handler", r"Breakpoint 1: 1000:[0-9A-F]{4} <timer_tick_handler>")
        debugger.stopped_at("1000:")
        check("<timer_tick_handler>" in page.text("debugger-state"), page.text("debugger-state"))
        # At the handler's first instruction, the frame the interrupt pushed: the code it interrupted.
        frame = page.text("entry-frame")
        check(re.match(r"interrupt 08h pushed at 1000:[0-9A-F]{4}: IP=[0-9A-F]{4} CS=[0-9A-F]{4} FLAGS=[0-9A-F]{4}", frame),
              "the frame: " + frame)
        code = page.browser.execute_script(
            "return [...document.querySelectorAll('#code span')].map((row) => [row.className, row.textContent])")
        current = [text for kind, text in code if kind == "code-current"]
        check(len(current) == 1 and "pushal" in current[0] and current[0].startswith("=>"), f"the code view: {code}")
        check(any(kind == "code-function" and text.startswith("timer_tick_handler:") for kind, text in code), str(code))
        # stepi, by its button: the registers after it, the frame gone.
        said = debugger.run("stepi", r"^=> ", button="stepi")
        check("call 0x14a <interrupt_entry_common>" in said[-1], f"stepi said {said}")
        debugger.stopped_at("1000:01A3 <timer_tick_handler+2>")
        registers = page.text("registers").splitlines()
        check(len(registers) == 2 and registers[0].startswith("EAX=") and registers[1].startswith("1000:01A3 DS=1000"),
              f"the registers: {registers}")
        check(page.text("entry-frame") == "", "the frame after the handler's first instruction: " + page.text("entry-frame"))
        # finish, as typed and by its button, over ordinary and chaining ticks alike.
        seen = {"ordinary": set(), "chaining": set()}
        for turn in range(13):
            said = debugger.run("finish", FINISH.pattern, button="finish" if turn % 2 else None)
            found = [FINISH.search(line) for line in said if FINISH.search(line)]
            seen["chaining" if found[0].group(2) else "ordinary"].add(int(found[0].group(1)))
            debugger.run("continue", r"^Breakpoint 1, ", button="continue" if turn % 2 else None)
        check(seen == {"ordinary": {30}, "chaining": {31}}, f"finish counted {seen}")


def test_the_stop_button_and_ctrl_c_interrupt_a_run_that_goes_on():
    with Page() as page:
        page.open("program=timerdemo&binary=1&keys=0.3:Enter")
        page.wait_for("the run", lambda: page.clock_seconds() > 0.5, seconds=30)
        debugger = Debugger(page)
        interrupted = lambda: sum(line.startswith("Interrupted. (at ") for line in debugger.output())
        for stops, how in enumerate(["button", "Ctrl+C"]):
            if how == "button":
                page.browser.find_element(By.ID, "debugger-stop").click()
            else:
                debugger.line.send_keys(Keys.CONTROL, "c")
            page.wait_for(f"the stop by {how}", lambda: page.text("debugger-state").startswith("stopped at 1000:"))
            check(interrupted() == stops + 1, f"{how}: {debugger.output()[-4:]}")
            held = page.clock_seconds()
            time.sleep(0.5)
            check(page.clock_seconds() == held, f"the clock went on at the stop by {how}")
            debugger.send("continue")
            page.wait_for("the run again", lambda: page.clock_seconds() > held + 0.2)
            check(page.text("debugger-state").startswith("running"), page.text("debugger-state"))


def test_keydemos_filter_stops_for_each_of_the_six_bytes_of_pause():
    with Page() as page:
        page.open("program=keydemo&binary=1&keys=0.3:Enter")
        page.wait_for("the fills", lambda: page.clock_seconds() > 0.8, seconds=30)
        debugger = Debugger(page)
        debugger.run("break keyboard_filter_handler", r"Breakpoint 1: 1000:[0-9A-F]{4} <keyboard_filter_handler>")
        page.browser.find_element(By.CSS_SELECTOR, '[data-stroke="Pause"]').click()
        bytes_read = []
        for stop in range(6):
            debugger.stopped_at("1000:")
            check("<keyboard_filter_handler>" in page.text("debugger-state"), page.text("debugger-state"))
            kbc = debugger.run("info kbc", r"output buffer, port 60h")
            bytes_read += [re.search(r"port 60h: ([0-9A-F]{2})h", line).group(1) for line in kbc if "port 60h:" in line]
            breakpoints = sum(line.startswith("Breakpoint 1, ") for line in debugger.output())
            debugger.send("continue")
            if stop < 5:
                page.wait_for("the next stop", lambda: sum(line.startswith("Breakpoint 1, ")
                                                           for line in debugger.output()) > breakpoints)
        check(bytes_read == ["E1", "1D", "45", "E1", "9D", "C5"], f"the filter stopped for {bytes_read}")


if __name__ == "__main__":
    globals()["test_" + sys.argv[3]]()
    print("passed")
