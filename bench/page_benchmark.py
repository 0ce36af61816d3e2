#!/usr/bin/python3
"""How fast the page is: figures beside the goals they are meant to meet, printed as one table. A
benchmark, not a test: it asserts nothing about the figures, which depend on the machine; it fails
only when a run does not do what it should (the two builds disagree, the page never shows the
intro).

1. The WebAssembly build under node against the native pcsim, the same headless runs: the wall
   time of each (the least of a few runs) and native / wasm. Both must print the same final screen
   with its attributes and give the same exit code. And the real TIMERDEM.COM for a minute of the
   PC's clock on the interpreter's core, natively and in the module: times real time.
2. The page's start: from the navigation's start to the moment the screen's text first holds the
   intro's prompt, in headless chromium from a local server, a fresh browser each time (nothing
   cached) and again in one browser navigating anew (cached).
3. A frame's cost with the trace and the timeline shown, at speed 1 and at max: the module's
   building of the frame (from its clock read before the frame to its JSON reaching JSON.parse),
   the parsing of that JSON and the page's draw(), each timed around the call by wrapping the
   page's functions in place; and the main thread's CPU time per frame as chromium counts it
   (every task: the simulation, the frames, style, layout and paint). At max the module keeps the
   thread for the rest of each frame by design, so there that figure is the whole frame.
4. The site's size, every file gzipped at level 9.

Usage: /usr/bin/python3 bench/page_benchmark.py BUILD_DIR
(BUILD_DIR holds runner/cli/pcsim and web/site; Debian's python3, the one python3-selenium is for.)"""
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The page tests' browser and their runner of the module under node.
PAGE_TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "web")
sys.path.insert(0, PAGE_TESTS)
from headless_chromium import open_chromium, serve  # noqa: E402

NODE_RUNNER = os.path.join(PAGE_TESTS, "node_headless.js")
SPEED_RUNS = [("timerdemo", "0.5:Enter +600:A"), ("keydemo", "0.5:Enter +30:A")]
SPEED_REPEATS = 5
START_REPEATS = 7
FRAME_SECONDS = 5
INTRO = "Hit any key to get started"


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(fraction * (len(ordered) - 1)))]


# --- 1. wasm against native ---

def timed(command):
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    return time.perf_counter() - start, result


def speed(pcsim, site):
    """Per run: (program, keys, native seconds, wasm seconds, start-up seconds of each)."""
    figures = []
    # The whole run past its 600 s default limit, so that it ends with the key, not the limit.
    common = ["--headless", "--attributes", "--time-limit=700"]
    node = ["node", "--no-experimental-fetch", NODE_RUNNER, site]
    # A run that ends before the PC starts: what starting costs (node, compiling the module).
    native_start = min(timed([pcsim, "--headless", "no-such-program"])[0] for _ in range(SPEED_REPEATS))
    wasm_start = min(timed(node + ["--headless", "--program=no-such-program"])[0] for _ in range(SPEED_REPEATS))
    for program, keys in SPEED_RUNS:
        native_times, wasm_times = [], []
        for _ in range(SPEED_REPEATS):
            seconds, native = timed([pcsim] + common + ["--keys", keys, program])
            native_times.append(seconds)
            seconds, wasm = timed(node + common + [f"--keys={keys}", f"--program={program}"])
            wasm_times.append(seconds)
            if native.returncode != 0 or not native.stdout.strip():
                raise AssertionError(f"{program} {keys!r} natively: exit code {native.returncode}\n{native.stderr}")
            if (wasm.stdout, wasm.returncode) != (native.stdout, native.returncode):
                raise AssertionError(f"{program} {keys!r}: wasm gave exit code {wasm.returncode} and\n{wasm.stdout}\n"
                                     f"natively exit code {native.returncode} and\n{native.stdout}\n{wasm.stderr}")
        figures.append((program, keys, min(native_times), min(wasm_times), native_start, wasm_start))
    return figures


def binary_speed(pcsim, site):
    """The real TIMERDEM.COM on the interpreter's core, natively and in the page's module under
    node: (virtual seconds, native seconds, wasm seconds, wasm start-up seconds), the least of a
    few runs, both ending on the same screen."""
    keys, virtual = "0.5:Enter +60:A", 60.5
    common = ["--headless", "--attributes", "--binary", "--time-limit=100"]
    node = ["node", "--no-experimental-fetch", NODE_RUNNER, site]
    wasm_start = min(timed(node + ["--headless", "--program=no-such-program"])[0] for _ in range(SPEED_REPEATS))
    native_times, wasm_times = [], []
    for _ in range(SPEED_REPEATS):
        seconds, native = timed([pcsim] + common + ["--core=interpreter", "--keys", keys, "timerdemo"])
        native_times.append(seconds)
        seconds, wasm = timed(node + common + [f"--keys={keys}", "--program=timerdemo"])
        wasm_times.append(seconds)
        if native.returncode != 0 or (wasm.stdout, wasm.returncode) != (native.stdout, native.returncode):
            raise AssertionError(f"the real timerdemo {keys!r}: wasm gave exit code {wasm.returncode} and\n"
                                 f"{wasm.stdout}\nnatively exit code {native.returncode} and\n{native.stdout}\n"
                                 f"{wasm.stderr}{native.stderr}")
    return virtual, min(native_times), min(wasm_times), wasm_start


# --- The browser ---

class Browser:
    """The site served on a free port of 127.0.0.1, and headless chromium with a fresh profile."""

    def __init__(self, site):
        self.site = site

    def __enter__(self):
        self.server, self.port = serve(self.site, quiet=True)
        self.driver = None
        return self

    def __exit__(self, *failure):
        self.close()
        self.server.terminate()
        self.server.wait()

    def open_browser(self):
        self.close()
        self.profile = tempfile.mkdtemp(prefix="page-benchmark-")
        self.driver = open_chromium(self.profile)
        return self.driver

    def close(self):
        if self.driver:
            self.driver.quit()
            shutil.rmtree(self.profile, ignore_errors=True)
            self.driver = None

    def url(self, query):
        return f"http://127.0.0.1:{self.port}/?{query}"

    def wait_for(self, what, script, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = self.driver.execute_script(script)
            if value is not None:
                return value
            time.sleep(0.02)
        raise AssertionError(f"no {what} within {seconds} s")


# --- 2. The page's start ---

# Installed before any of the page's scripts: the moment the screen's text first holds the prompt,
# in milliseconds since the navigation started, and when the next frame after it ran its callbacks
# (its paint follows them).
INTRO_WATCH = """
window.__intro = null;
const watch = new MutationObserver(() => {
  const text = document.getElementById("screen-text");
  if (!text || !text.textContent.includes(%r)) return;
  watch.disconnect();
  window.__intro = { shown: performance.now() };
  requestAnimationFrame(() => { window.__intro.painted = performance.now(); });
});
watch.observe(document, { subtree: true, childList: true, characterData: true });
""" % INTRO

START_FIGURES = """
if (!window.__intro || window.__intro.painted === undefined) return null;
const navigation = performance.getEntriesByType("navigation")[0];
const wasm = performance.getEntriesByType("resource").find((entry) => entry.name.endsWith("pcsim.wasm"));
return { shown: window.__intro.shown, painted: window.__intro.painted, loaded: navigation.loadEventEnd,
         wasm: wasm ? wasm.responseEnd : null };
"""


def start_times(browser):
    """Runs of the start: in a fresh browser each (cold), and anew in one browser (warm)."""
    url = browser.url("program=timerdemo")
    cold, warm = [], []
    for _ in range(START_REPEATS):
        driver = browser.open_browser()
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": INTRO_WATCH})
        driver.get(url)
        cold.append(browser.wait_for("intro", START_FIGURES))
    for _ in range(START_REPEATS):
        driver.get("about:blank")
        driver.get(url)
        warm.append(browser.wait_for("intro", START_FIGURES))
    browser.close()
    return cold, warm


# --- 3. A frame's cost ---

# The page's global functions are rewrapped in place: the frame callback and draw() find draw and
# drawTimeline by name when they call them. The module reads the wall clock (performance.now) just
# before it builds a frame and once more while it builds it, and hands the frame over as JSON for
# JSON.parse: from the first of those two reads to the parse is the module's building of the frame
# (its JSON, and the decoding of the string out of its memory).
FRAME_WATCH = """
const now = performance.now.bind(performance);
const bench = window.__bench = { on: false, frames: [], reads: [0, 0], pending: null, timelineTime: 0 };
performance.now = () => { const t = now(); bench.reads = [bench.reads[1], t]; return t; };
const parse = JSON.parse;
JSON.parse = function (text, reviver) {
  if (typeof text !== "string" || !text.startsWith('{"seconds":')) return parse.call(this, text, reviver);
  const start = now();
  const value = parse.call(this, text, reviver);
  bench.pending = { build: start - bench.reads[0], parse: now() - start, bytes: text.length };
  return value;
};
const drawTimeline0 = window.drawTimeline;
window.drawTimeline = function (...args) {
  const start = now();
  try { return drawTimeline0.apply(this, args); } finally { bench.timelineTime = now() - start; }
};
// The parts of draw(), each summed over the frame: the canvas, the panel and trace as DOM.
bench.parts = {};
for (const name of ["drawScreen", "showLines"]) {
  const inner = window[name];
  window[name] = function (...args) {
    const start = now();
    try { return inner.apply(this, args); } finally { bench.parts[name] = (bench.parts[name] || 0) + now() - start; }
  };
}
const draw0 = window.draw;
window.draw = function (...args) {
  const start = now();
  bench.timelineTime = 0;
  bench.parts = {};
  // The picture's shapes come as numbers beside the frame (-1: no picture this frame).
  const shapes = !args[0].timeline ? -1 : args[2] ? args[2].length / Object.keys(SHAPE).length : args[0].timeline.shapes.length;
  try { return draw0.apply(this, args); } finally {
    const end = now();
    if (bench.on && bench.pending)
      bench.frames.push([bench.pending.build, bench.pending.parse, end - start, bench.timelineTime, start,
                         bench.pending.bytes, bench.parts.drawScreen || 0, bench.parts.showLines || 0, shapes]);
    bench.pending = null;
  }
};
"""


def metrics(driver):
    return {entry["name"]: entry["value"] for entry in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}


def frame_costs(browser, speed_name):
    driver = browser.open_browser()
    driver.execute_cdp_cmd("Performance.enable", {"timeDomain": "threadTicks"})
    driver.get(browser.url(f"program=timerdemo&keys=0.2:Enter&speed={speed_name}"))
    browser.wait_for("the page's script", "return typeof draw === 'function' && lastFrame ? true : null")
    driver.execute_script(FRAME_WATCH)
    time.sleep(1)  # past the intro, the trace and the timeline filling
    before = metrics(driver)
    driver.execute_script("__bench.on = true; __bench.from = performance.now();")
    time.sleep(FRAME_SECONDS)
    frames, wall, seconds = driver.execute_script(
        "__bench.on = false; return [__bench.frames, performance.now() - __bench.from, lastFrame.frame.seconds];")
    after = metrics(driver)
    browser.close()
    if len(frames) < 10:
        raise AssertionError(f"only {len(frames)} frames in {FRAME_SECONDS} s at speed {speed_name}")
    busy = {name: (after[name] - before[name]) * 1000 / len(frames)
            for name in ["TaskDuration", "ScriptDuration", "LayoutDuration", "RecalcStyleDuration"]}
    return {"frames": frames, "wall": wall / 1000, "virtual": seconds, "busy": busy}


# --- 4. The site's size ---

def site_size(site):
    sizes = {}
    for folder, _, names in sorted(os.walk(site)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                data = file.read()
            sizes[os.path.relpath(path, site)] = (len(data), len(gzip.compress(data, compresslevel=9)))
    return sizes


# --- The table ---

def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    pcsim, site = os.path.join(build, "runner", "cli", "pcsim"), os.path.join(build, "web", "site")
    rows = []  # (figure, measured, goal)
    notes = []

    for program, keys, native, wasm, native_start, wasm_start in speed(pcsim, site):
        rows.append((f"{program} {keys!r}: native {native:.3f} s, wasm {wasm:.3f} s", f"{native / wasm:.2f}",
                     "native/wasm >= 0.7"))
        run_native, run_wasm = native - native_start, wasm - wasm_start
        rows.append((f"  the same less start-up (native {native_start:.3f} s, wasm {wasm_start:.3f} s)",
                     f"{run_native / run_wasm:.2f}" if run_wasm > 0.005 else "-", ""))
    virtual, native, wasm, wasm_start = binary_speed(pcsim, site)
    rows.append((f"the real TIMERDEM.COM, {virtual:.1f} s on the interpreter's core: natively {native:.3f} s, "
                 f"wasm {wasm:.3f} s less start-up {wasm_start:.3f} s: times real time in the page",
                 f"{virtual / (wasm - wasm_start):.1f}", ">= 20"))
    rows.append((f"  natively, times real time", f"{virtual / native:.1f}", ""))
    notes.append("1: wall time of the whole process, least of %d; the same final screen with its attributes and "
                 "the same exit code (0) from both, every time" % SPEED_REPEATS)

    with Browser(site) as browser:
        cold, warm = start_times(browser)
        for name, runs in [("fresh browser", cold), ("same browser, anew", warm)]:
            shown = [run["shown"] / 1000 for run in runs]
            rows.append((f"start to the intro, {name}: min / median", f"{min(shown):.3f} / {statistics.median(shown):.3f} s",
                         "<= 0.3 s"))
        middle = sorted(cold, key=lambda run: run["shown"])[len(cold) // 2]
        notes.append(f"2: {START_REPEATS} runs each; in the median fresh run the page's load event ended at "
                     f"{middle['loaded'] / 1000:.3f} s, pcsim.wasm arrived at {(middle['wasm'] or 0) / 1000:.3f} s, "
                     f"the intro's text at {middle['shown'] / 1000:.3f} s, the next frame's callbacks ran at "
                     f"{middle['painted'] / 1000:.3f} s")

        for speed_name in ["1", "max"]:
            result = frame_costs(browser, speed_name)
            frames = result["frames"]
            build_ms = [frame[0] for frame in frames]
            draw_ms = [frame[2] for frame in frames]
            total_ms = [frame[0] + frame[1] + frame[2] for frame in frames]
            split = {has: [frame for frame in frames if (frame[8] >= 0) == has] for has in [True, False]}
            by_kind = "; ".join(
                f"{'with' if has else 'without'} the timeline ({len(part)}): build {statistics.median(f[0] for f in part):.2f}"
                f" ms, JSON {statistics.median(f[5] for f in part) / 1000:.0f} kB, draw {statistics.median(f[2] for f in part):.2f}"
                f" ms (the screen's canvas {statistics.median(f[6] for f in part):.2f}, panel and trace as DOM "
                f"{statistics.median(f[7] for f in part):.2f}"
                + (f", the timeline {statistics.median(f[3] for f in part):.2f} ms of "
                   f"{statistics.median(f[8] for f in part):.0f} shapes)" if has else " ms)")
                for has, part in split.items() if part)
            for label, values in [("module builds the frame", build_ms), ("page's draw()", draw_ms),
                                  ("build + parse + draw", total_ms)]:
                rows.append((f"speed {speed_name}, {label}: median / p95",
                             f"{statistics.median(values):.2f} / {percentile(values, 0.95):.2f} ms",
                             "<= 4 ms" if label.startswith("build +") else ""))
            busy = result["busy"]
            rows.append((f"speed {speed_name}, main thread's CPU time per frame (chromium's TaskDuration)",
                         f"{busy['TaskDuration']:.2f} ms", ""))
            notes.append(
                f"3, speed {speed_name} (times from performance.now(), which ticks at 0.1 ms on a page that is not "
                f"cross-origin isolated): {len(frames)} frames in {result['wall']:.1f} s, "
                f"{result['virtual']:.0f} s on the PC's clock at the end; JSON parse median "
                f"{statistics.median(frame[1] for frame in frames):.2f} ms; busy per frame: script "
                f"{busy['ScriptDuration']:.2f} ms, style {busy['RecalcStyleDuration']:.2f} ms, layout "
                f"{busy['LayoutDuration']:.2f} ms, the rest (simulation is script; paint, tasks) "
                f"{busy['TaskDuration'] - busy['ScriptDuration'] - busy['RecalcStyleDuration'] - busy['LayoutDuration']:.2f} ms; "
                f"medians of the frames {by_kind}")

    sizes = site_size(site)
    total = sum(packed for _, packed in sizes.values())
    rows.append(("site gzipped (level 9), " + ", ".join(f"{name} {packed / 1024:.1f}"
                                                          for name, (_, packed) in sizes.items()) + " KB",
                 f"{total / 1024:.1f} KB", "<= 300 KB"))

    width = max(len(row[0]) for row in rows)
    measured = max(len(row[1]) for row in rows)
    print(f"{'figure':<{width}}  {'measured':>{measured}}  goal")
    for figure, value, goal in rows:
        print(f"{figure:<{width}}  {value:>{measured}}  {goal}")
    print()
    for note in notes:
        print(note)


if __name__ == "__main__":
    main()
