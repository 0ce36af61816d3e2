// The page's script: it starts a run of the module (pcsim.js, a fresh instance for each run), hands
// it what the learner does, and draws what it hands back each frame: the PC's screen on the
// canvas, the hardware panel, the timeline, the trace and the clock. The module does the work;
// this draws.
"use strict";

// The page's vocabulary, learnt from the module before the first run (page_protocol.h): the
// inputs it queues (INPUT), the view's actions (ACTION, and a filter as FILTER_ACTION + its
// kind), the trace's scrolls and search steps, the filters' names, the programs, the speeds, and
// where the screen's parts are in what the module hands back.
let INPUT, ACTION, FILTER_ACTION, SCROLL, SEARCH, FILTER_NAMES, PROGRAMS, SPEEDS;
let ROWS, COLUMNS, WIDTH, HEIGHT, CELLS, PALETTE, PIXELS;
let PIT_INPUT_HZ, SPANS, SHAPE;

function learn(vocabulary) {
  ({ input: INPUT, action: ACTION, filterAction: FILTER_ACTION, scroll: SCROLL, search: SEARCH,
     filterNames: FILTER_NAMES, programs: PROGRAMS, speeds: SPEEDS, pitInputHz: PIT_INPUT_HZ,
     shape: SHAPE } = vocabulary);
  ({ rows: ROWS, columns: COLUMNS, width: WIDTH, height: HEIGHT, cells: CELLS, palette: PALETTE,
     pixels: PIXELS } = vocabulary.screen);
  // The timeline's stretches of time, a millisecond to a minute, in clocks.
  SPANS = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 60]
    .map((seconds) => Math.round(seconds * PIT_INPUT_HZ));
  timeline.span = SPANS.indexOf(Math.round(2 * PIT_INPUT_HZ));
}

const CELL_WIDTH = 8, CELL_HEIGHT = 16;
const BLINK_MILLISECONDS = 267;  // the VGA's blink: 16 frames of 60 Hz on, 16 off

// The roles' colours (text_role in runner/view/pane_text.h), as the page's style gives them.
const ROLE_COLOURS = ["#e8e8e8", "#6a6a6a", "#ffffff", "#55ffff", "#ffff55", "#55ff55", "#ffffff", "#ff5555",
                      "#ffff55"];
const ANCHORS = ["left", "center", "right"];

const element = (id) => document.getElementById(id);
const canvas = element("screen");
const context = canvas.getContext("2d");

let queue = [];
let recorded = [];
let run = null;        // the options of the run under way
let lastFrame = null;  // the newest frame, drawn again as the blink turns
let blinkOn = true;
let heldKeys = new Set();
let timeline = { span: 0, end: 0, picture: null };  // the span's index is set as the vocabulary is learnt

function settings() {
  const url = new URL(window.location.href);
  const program = url.searchParams.get("program");
  const speed = url.searchParams.get("speed");
  const paused = url.searchParams.get("paused");
  return {
    program: PROGRAMS.includes(program) ? program : PROGRAMS[0],
    speed: SPEEDS.includes(speed) ? speed : "1",
    paused: paused === "1" || paused === "true",
    keys: url.searchParams.get("keys") || "",
  };
}

function send(kind, argument = 0, text = "") { queue.push({ kind, argument, text }); }

function start(options) {
  if (run) send(INPUT.leave);  // the old instance ends; its queue goes with it
  queue = [];
  recorded = [];
  run = options;
  element("outcome").textContent = "";
  element("outcome").dataset.exitCode = "";
  element("program").value = options.program;
  document.title = `${options.program} on the simulated PC`;
  const args = [`--program=${options.program}`, `--speed=${options.speed}`];
  if (options.paused) args.push("--paused");
  if (options.keys) args.push(`--keys=${options.keys}`);
  const mine = queue;
  createPcsim({
    arguments: args,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    pcsimPage: {
      nextInput: () => mine.shift(),
      frame: (frame, screen) => { if (run === options) draw(frame, screen); },
      ended: (outcome) => { if (run === options) showOutcome(outcome); },
      recorded: (line) => { if (run === options) recorded.push(line); },
    },
  });
  sendTraceSize();
  sendTimeline();
  showLink();
}

function showOutcome(outcome) {
  const text = outcome.ended ? `${run.program} ended with exit code ${outcome.exitCode} at ${outcome.seconds.toFixed(3)} s`
                             : `${run.program}: ${outcome.how}`;
  element("outcome").textContent = text;
  element("outcome").dataset.exitCode = outcome.ended ? String(outcome.exitCode) : "";
}

// --- Drawing ---

function colour(palette, index) {
  return `rgb(${palette[3 * index]},${palette[3 * index + 1]},${palette[3 * index + 2]})`;
}

function drawText(frame, screen) {
  canvas.width = COLUMNS * CELL_WIDTH;
  canvas.height = ROWS * CELL_HEIGHT;
  const palette = screen.subarray(PALETTE, PALETTE + 768);
  context.font = `${CELL_HEIGHT - 2}px ui-monospace, "DejaVu Sans Mono", monospace`;
  context.textBaseline = "middle";
  context.textAlign = "center";
  for (let row = 0; row < ROWS; ++row) {
    const glyphs = Array.from(frame.rows[row] || "");
    for (let column = 0; column < COLUMNS; ++column) {
      const attribute = screen[CELLS + (row * COLUMNS + column) * 2 + 1];
      const x = column * CELL_WIDTH, y = row * CELL_HEIGHT;
      context.fillStyle = colour(palette, (attribute >> 4) & 7);
      context.fillRect(x, y, CELL_WIDTH, CELL_HEIGHT);
      const glyph = glyphs[column] || " ";
      if (glyph === " " || ((attribute & 0x80) && !blinkOn)) continue;
      context.fillStyle = colour(palette, attribute & 0x0f);
      context.fillText(glyph, x + CELL_WIDTH / 2, y + CELL_HEIGHT / 2 + 1, CELL_WIDTH);
    }
  }
  if (screen[1] && blinkOn) {  // the cursor: the cell's bottom two lines, in its foreground
    const row = screen[2], column = screen[3];
    const attribute = screen[CELLS + (row * COLUMNS + column) * 2 + 1];
    context.fillStyle = colour(palette, attribute & 0x0f);
    context.fillRect(column * CELL_WIDTH, row * CELL_HEIGHT + CELL_HEIGHT - 3, CELL_WIDTH, 2);
  }
}

function drawGraphics(screen) {
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const image = context.createImageData(WIDTH, HEIGHT);
  const palette = screen.subarray(PALETTE, PALETTE + 768);
  for (let i = 0; i < WIDTH * HEIGHT; ++i) {
    const index = screen[PIXELS + i];
    image.data[4 * i] = palette[3 * index];
    image.data[4 * i + 1] = palette[3 * index + 1];
    image.data[4 * i + 2] = palette[3 * index + 2];
    image.data[4 * i + 3] = 255;
  }
  context.putImageData(image, 0, 0);
}

// What the canvas shows now, so that a frame with the same screen and blink is not painted again.
let painted = { screen: null, blinkOn: true };

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

function drawScreen() {
  if (!lastFrame) return;
  if (painted.blinkOn === blinkOn && sameBytes(painted.screen, lastFrame.screen)) return;
  painted = { screen: lastFrame.screen, blinkOn };
  if (lastFrame.frame.rows.length) drawText(lastFrame.frame, lastFrame.screen);
  else drawGraphics(lastFrame.screen);
}

// Lines of [role, text] spans into a <pre>, each role a class of its own.
function showLines(pre, lines) {
  const fragment = document.createDocumentFragment();
  lines.forEach((line, index) => {
    if (index) fragment.append("\n");
    for (const [role, text] of line) {
      if (role === 0) { fragment.append(text); continue; }
      const span = document.createElement("span");
      span.className = `r${role}`;
      span.textContent = text;
      fragment.append(span);
    }
  });
  pre.replaceChildren(fragment);
}

function draw(frame, screen) {
  lastFrame = { frame, screen };
  drawScreen();
  const text = frame.rows.map((row) => row.replace(/\s+$/, "")).join("\n");
  if (element("screen-text").textContent !== text) element("screen-text").textContent = text;
  showLines(element("panel"), frame.panel);
  if (element("chips").open) element("chip-views").textContent = frame.chips.join("\n");
  showLines(element("trace"), frame.trace);
  element("trace-state").textContent = frame.traceState;
  element("folding").checked = frame.folding;
  frame.hidden.forEach((hidden, kind) => { element(`filter-${kind}`).checked = !hidden; });
  element("clock-state").textContent = `${frame.seconds.toFixed(3)} s  ${frame.clock}`;
  element("note").textContent = frame.note;
  element("pause").textContent = frame.paused ? "Run" : "Pause";
  element("screen").dataset.mode = frame.rows.length ? "text" : "13h";
  if (frame.timeline) drawTimeline(frame.timeline, screen.subarray(PALETTE, PALETTE + 768));
  drawSource(frame.source);
}

// The handler's C++ in its section, a line a row with its number, the lines that did what the
// chosen trace line says (or the newest) marked. Drawn again only when it changes.
function drawSource(source) {
  const section = element("source-section");
  const shown = JSON.stringify(source);
  if (!section || !source || section.dataset.shown === shown) return;
  section.dataset.shown = shown;
  if (!element("source")) {
    section.innerHTML = '<h2>The handler\'s source <span id="source-path"></span></h2>' +
      '<p id="source-note"></p><pre id="source" aria-label="The handler\'s source"></pre>';
  }
  element("source-path").textContent = source.path;
  element("source-note").textContent = source.note ||
    (source.chosen ? "marked: what the chosen trace line says" : "marked: what the newest line says; click a line");
  const marked = new Set(source.marked);
  element("source").replaceChildren(...source.lines.map((text, index) => {
    const line = document.createElement("span");
    line.className = marked.has(index + 1) ? "marked" : "";
    line.textContent = `${String(index + 1).padStart(3)}  ${text}\n`;
    return line;
  }));
}

// A click on a trace line: the source marks what it says.
function chooseLine(event) {
  if (!lastFrame) return;
  const pre = element("trace");
  const height = parseFloat(getComputedStyle(pre).lineHeight) || 16;
  const row = Math.floor((event.clientY - pre.getBoundingClientRect().top - pre.clientTop) / height);
  send(INPUT.chooseLine, 0, (lastFrame.frame.trace[row] || []).map((span) => span[1]).join(""));
}

// --- The timeline ---

// Seconds to the microsecond, cut as the trace writes its times, so that a time names a line.
function seconds(clocks) {
  const micro = BigInt(clocks) * 1000000n / BigInt(PIT_INPUT_HZ);
  return `${micro / 1000000n}.${String(micro % 1000000n).padStart(6, "0")}`;
}

function drawTimeline(picture, palette) {
  timeline.picture = picture;
  const view = element("timeline");
  const scale = window.devicePixelRatio || 1;
  const width = view.clientWidth, height = view.clientHeight;
  const [askedWidth, askedHeight] = timelineSize();
  if (picture.width !== askedWidth || picture.height !== askedHeight) sendTimeline();  // laid out since
  if (view.width !== Math.round(width * scale)) view.width = Math.round(width * scale);
  if (view.height !== Math.round(height * scale)) view.height = Math.round(height * scale);
  const draw = view.getContext("2d");
  draw.setTransform(scale, 0, 0, scale, 0, 0);
  draw.clearRect(0, 0, width, height);
  draw.lineWidth = 1;
  const counts = new Map();
  const lines = new Map();
  const strokeLines = () => {  // the lines so far, before anything drawn over them
    for (const [stroke, path] of lines) {
      draw.strokeStyle = stroke;
      draw.stroke(path);
    }
    lines.clear();
  };
  for (const shape of picture.shapes) {
    const x1 = shape[SHAPE.x1], y1 = shape[SHAPE.y1], x2 = shape[SHAPE.x2], y2 = shape[SHAPE.y2];
    const stroke = ROLE_COLOURS[shape[SHAPE.role]] || ROLE_COLOURS[0];
    if (shape[SHAPE.mark] >= 0) {
      const seen = counts.get(shape[SHAPE.name]) || new Set();
      seen.add(shape[SHAPE.mark]);
      counts.set(shape[SHAPE.name], seen);
    }
    if (shape[SHAPE.type] === 0) {  // lines wait to be stroked together, a path a colour
      const path = lines.get(stroke) || new Path2D();
      path.moveTo(Math.round(x1) + 0.5, Math.round(y1) + 0.5);
      path.lineTo(Math.round(x2) + 0.5, Math.round(y2) + 0.5);
      lines.set(stroke, path);
    } else if (shape[SHAPE.type] === 1) {
      strokeLines();
      const index = shape[SHAPE.colour];
      draw.fillStyle = index >= 0 ? colour(palette, index) : "#333";
      draw.fillRect(x1, y1, x2 - x1, y2 - y1);
      draw.strokeStyle = stroke;
      draw.strokeRect(x1 + 0.5, y1 + 0.5, x2 - x1, y2 - y1);
    } else {
      strokeLines();
      draw.fillStyle = stroke;
      draw.font = `${shape[SHAPE.size]}px ui-monospace, monospace`;
      draw.textAlign = ANCHORS[shape[SHAPE.anchor]];
      draw.fillText(shape[SHAPE.text], x1, y1);
    }
  }
  strokeLines();
  const count = (name) => (counts.get(name) || new Set()).size;
  // "N things (n1 this, n2 that)", the kinds that are there.
  const counted = (what, kinds) => {
    const parts = kinds.filter(([name]) => count(name)).map(([name, text]) => `${count(name)} ${text}`);
    const total = kinds.reduce((sum, [name]) => sum + count(name), 0);
    return `${total} ${what}` + (parts.length ? ` (${parts.join(", ")})` : "");
  };
  const ticks = counted("timer ticks", [["tick-eoi-by-program", "EOI by the program"],
    ["tick-chained", "chained to the BIOS"], ["tick-by-bios", "the BIOS's own"], ["tick-no-eoi", "with no EOI"],
    ["tick-many-eois", "with more than one EOI"], ["tick-unfinished", "under way"]]);
  const bytes = counted("keyboard bytes", [["byte-swallowed", "swallowed"], ["byte-passed-on", "passed on"],
    ["byte-by-bios", "the BIOS's own"], ["byte-no-eoi", "with no EOI"], ["byte-many-eois", "with more than one EOI"],
    ["byte-unfinished", "under way"]]);
  element("timeline-window").textContent =
    `${seconds(picture.from)} s to ${seconds(picture.to)} s${timeline.end ? "" : ", following the clock"}`;
  element("timeline-summary").textContent =
    `In view: ${ticks}, ${count("message")} messages, ${bytes}, ${count("fill")} fills.`;
}

// The window asked of the module: the span, and the end (0: the clock's now).
function timelineSize() {
  const view = element("timeline");
  return [Math.max(200, Math.floor(view.clientWidth)), Math.max(100, Math.floor(view.clientHeight))];
}

function sendTimeline() {
  const [width, height] = timelineSize();
  send(INPUT.timeline, 0, `${SPANS[timeline.span]} ${Math.round(timeline.end)} ${width} ${height}`);
}

function timelineEnd() {
  return timeline.picture ? Number(timeline.picture.to) : SPANS[timeline.span];
}

function zoom(steps) {
  const middle = timeline.end ? timelineEnd() - SPANS[timeline.span] / 2 : 0;
  timeline.span = Math.max(0, Math.min(SPANS.length - 1, timeline.span + steps));
  if (middle) timeline.end = Math.max(SPANS[timeline.span], middle + SPANS[timeline.span] / 2);
  sendTimeline();
}

function pan(fraction) {
  timeline.end = Math.max(SPANS[timeline.span], timelineEnd() + fraction * SPANS[timeline.span]);
  sendTimeline();
}

// A click on a mark: its trace line in the trace pane.
function pointAt(event) {
  const picture = timeline.picture;
  if (!picture) return;
  const box = element("timeline").getBoundingClientRect();
  const x = event.clientX - box.left, y = event.clientY - box.top;
  let best = null, distance = 5;
  for (const shape of picture.shapes) {
    if (shape[SHAPE.mark] < 0 || shape[SHAPE.type] === 2) continue;
    const left = Math.min(shape[SHAPE.x1], shape[SHAPE.x2]), right = Math.max(shape[SHAPE.x1], shape[SHAPE.x2]);
    const top = Math.min(shape[SHAPE.y1], shape[SHAPE.y2]), bottom = Math.max(shape[SHAPE.y1], shape[SHAPE.y2]);
    if (y < top - 4 || y > bottom + 4) continue;
    const away = x < left ? left - x : x > right ? x - right : 0;
    if (away < distance) { best = shape; distance = away; }
  }
  if (!best) return;
  element("timeline-pointed").textContent = `${best[SHAPE.name]} at ${seconds(best[SHAPE.time])} s`;
  send(INPUT.showTime, 0, best[SHAPE.time]);
}

// A click on a trace line: the timeline centred on its time, which leads the line.
function showLineInTime(event) {
  if (!lastFrame) return;
  const pre = element("trace");
  const height = parseFloat(getComputedStyle(pre).lineHeight) || 16;
  const row = Math.floor((event.clientY - pre.getBoundingClientRect().top - pre.clientTop) / height);
  const line = (lastFrame.frame.trace[row] || []).map((span) => span[1]).join("");
  const time = /^\s*(\d+)\.(\d{6})/.exec(line);
  if (!time) return;
  const clocks = Math.round((Number(time[1]) + Number(time[2]) / 1e6) * PIT_INPUT_HZ);
  timeline.end = Math.max(SPANS[timeline.span], clocks + SPANS[timeline.span] / 2);
  sendTimeline();
}


// --- What the learner does ---

function sendTraceSize() {
  const pre = element("trace");
  const probe = document.createElement("span");
  probe.textContent = "0".repeat(10);
  pre.append(probe);
  const width = probe.getBoundingClientRect().width / 10 || 8;
  probe.remove();
  const style = getComputedStyle(pre);
  const height = parseFloat(style.lineHeight) || 16;
  const padding = parseFloat(style.paddingTop) + parseFloat(style.paddingBottom);
  const rows = Math.max(5, Math.floor((pre.clientHeight - padding) / height));
  const columns = Math.max(40, Math.min(999, Math.floor((pre.clientWidth - 4) / width)));
  send(INPUT.traceSize, rows * 1000 + columns);
}

function showLink() {
  const url = new URL(window.location.href);
  url.search = "";
  url.searchParams.set("program", run.program);
  url.searchParams.set("speed", run.speed);
  if (run.paused) url.searchParams.set("paused", "1");
  if (run.keys) url.searchParams.set("keys", run.keys);
  element("link").href = url.toString();
}

function download() {
  const header = `# ${run.program}: the keys of a page session at their virtual times; replay with\n` +
                 `#   ./run-demo --headless --keys-file=FILE ${run.program}\n`;
  const blob = new Blob([header + recorded.map((line) => line + "\n").join("")], { type: "text/plain" });
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = `${run.program}.keys`;
  link.click();
  URL.revokeObjectURL(link.href);
}

// The page's own keys, where the PC's screen does not have the focus.
const PAGE_KEYS = {
  " ": () => send(INPUT.action, ACTION.pauseOrResume),
  "n": () => send(INPUT.action, ACTION.step),
  "-": () => send(INPUT.action, ACTION.slower),
  "+": () => send(INPUT.action, ACTION.faster),
  "=": () => send(INPUT.action, ACTION.faster),
  "f": () => send(INPUT.action, ACTION.toggleFolding),
  "PageUp": () => send(INPUT.scroll, SCROLL.pageUp),
  "PageDown": () => send(INPUT.scroll, SCROLL.pageDown),
  "Home": () => send(INPUT.scroll, SCROLL.home),
  "End": () => send(INPUT.scroll, SCROLL.end),
  "/": () => element("search").focus(),
};

function setUp() {
  for (const name of PROGRAMS) element("program").append(new Option(name, name));
  FILTER_NAMES.forEach((name, kind) => {
    const label = document.createElement("label");
    label.innerHTML = `<input type="checkbox" id="filter-${kind}" checked> ${kind + 1} ${name}`;
    label.firstChild.addEventListener("change", () => send(INPUT.action, FILTER_ACTION + kind));
    element("filters").append(label);
  });
  element("program").addEventListener("change", () => start({ ...run, program: element("program").value, keys: "" }));
  element("restart").addEventListener("click", () => start({ ...run }));
  for (const button of document.querySelectorAll("[data-stroke]"))
    button.addEventListener("click", () => send(INPUT.stroke, 0, button.dataset.stroke));
  for (const button of document.querySelectorAll("[data-scroll]"))
    button.addEventListener("click", () => send(INPUT.scroll, SCROLL[button.dataset.scroll]));
  element("pause").addEventListener("click", () => send(INPUT.action, ACTION.pauseOrResume));
  element("step").addEventListener("click", () => send(INPUT.action, ACTION.step));
  element("slower").addEventListener("click", () => send(INPUT.action, ACTION.slower));
  element("faster").addEventListener("click", () => send(INPUT.action, ACTION.faster));
  element("folding").addEventListener("change", () => send(INPUT.action, ACTION.toggleFolding));
  // The text is marked in the trace as it is typed; Enter, Shift+Enter and the arrows find.
  element("search").addEventListener("input", () => send(INPUT.search, SEARCH.typed, element("search").value));
  element("search").addEventListener("keydown", (event) => {
    if (event.key === "Enter") send(INPUT.search, event.shiftKey ? SEARCH.previous : SEARCH.next, element("search").value);
  });
  element("search-next").addEventListener("click", () => send(INPUT.search, SEARCH.next, element("search").value));
  element("search-back").addEventListener("click", () => send(INPUT.search, SEARCH.previous, element("search").value));
  element("download").addEventListener("click", download);
  element("replay").addEventListener("change", async () => {
    const file = element("replay").files[0];
    if (file) start({ ...run, keys: await file.text() });
    element("replay").value = "";
  });
  element("zoom-in").addEventListener("click", () => zoom(-1));
  element("zoom-out").addEventListener("click", () => zoom(1));
  element("earlier").addEventListener("click", () => pan(-0.5));
  element("later").addEventListener("click", () => pan(0.5));
  element("follow").addEventListener("click", () => { timeline.end = 0; sendTimeline(); });
  element("timeline").addEventListener("click", pointAt);
  element("timeline").addEventListener("wheel", (event) => {
    event.preventDefault();
    zoom(event.deltaY > 0 ? 1 : -1);
  });
  element("trace").addEventListener("click", showLineInTime);
  element("trace").addEventListener("click", chooseLine);

  // While the screen has the focus, every key goes to the PC by its physical key, make and break.
  canvas.addEventListener("keydown", (event) => {
    event.preventDefault();
    heldKeys.add(event.code);
    send(INPUT.keyDown, 0, event.code);
  });
  canvas.addEventListener("keyup", (event) => {
    event.preventDefault();
    heldKeys.delete(event.code);
    send(INPUT.keyUp, 0, event.code);
  });
  canvas.addEventListener("blur", () => {  // a key held as the focus leaves is released
    for (const code of heldKeys) send(INPUT.keyUp, 0, code);
    heldKeys.clear();
  });
  canvas.addEventListener("mousedown", () => canvas.focus());
  document.addEventListener("keydown", (event) => {
    if (event.target === canvas || event.target.tagName === "INPUT" || event.target.tagName === "SELECT") return;
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const filter = event.key >= "1" && event.key <= "7";
    const action = PAGE_KEYS[event.key] || (filter ? () => send(INPUT.action, FILTER_ACTION + Number(event.key) - 1) : null);
    if (!action) return;
    event.preventDefault();
    action();
  });
  window.addEventListener("resize", () => { sendTraceSize(); sendTimeline(); });
  setInterval(() => { blinkOn = !blinkOn; drawScreen(); }, BLINK_MILLISECONDS);
  start(settings());
}

// A module that runs no program tells the page its vocabulary; each run is then a fresh instance.
createPcsim({ noInitialRun: true }).then((module) => {
  learn(JSON.parse(module.UTF8ToString(module._page_vocabulary())));
  setUp();
});
