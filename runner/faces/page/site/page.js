// The page's script: it starts a run of the module (pcsim.js, a fresh instance for each run), hands
// it what the learner does, and draws what it hands back each frame: the PC's screen on the
// canvas, the hardware panel, the timeline, the trace and the clock. The module does the work;
// this draws.
"use strict";

// The page's vocabulary, learnt from the module before the first run (page_protocol.h): the
// inputs it queues (INPUT), the view's actions (ACTION, and a filter as FILTER_ACTION + its
// kind), the trace's scrolls and search steps, the filters' names, the programs, the speeds, and
// where the screen's parts are in what the module hands back.
let INPUT, ACTION, FILTER_ACTION, SCROLL, SEARCH, FILTER_NAMES, PROGRAMS, COM_FILES, PROGRAMS_FOLDER, SPEEDS;
let ROWS, COLUMNS, WIDTH, HEIGHT, CELLS, PALETTE, PIXELS;
let PIT_INPUT_HZ, SPANS, SHAPE;

function learn(vocabulary) {
  ({ input: INPUT, action: ACTION, filterAction: FILTER_ACTION, scroll: SCROLL, search: SEARCH,
     filterNames: FILTER_NAMES, programs: PROGRAMS, comFiles: COM_FILES, programsFolder: PROGRAMS_FOLDER,
     speeds: SPEEDS, pitInputHz: PIT_INPUT_HZ,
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
let failed = false;   // the run under way could not start (a key script's mistake)
let linkState = "";   // what the link to this run was last made of

// Cuts a text from outside (an address, a key script) for a message: a 60,000-character key would
// make the page as wide.
function cut(text, most = 60) {
  const glyphs = Array.from(String(text));
  return glyphs.length <= most ? glyphs.join("") : `${glyphs.slice(0, most).join("")}… (${glyphs.length} characters)`;
}

// A message with a text from outside in it: each long word cut, the rest as it is.
function cutWords(text) { return String(text).replace(/\S{61,}/gu, (word) => cut(word)); }

// The address's parameters, each with what it accepts: a value read, or undefined for one not understood.
const URL_PARAMETERS = {
  program: { accepts: () => PROGRAMS.join(" or "), read: (value) => (PROGRAMS.includes(value) ? value : undefined) },
  speed: { accepts: () => SPEEDS.join(", "), read: (value) => (SPEEDS.includes(value) ? value : undefined) },
  paused: { accepts: () => "1 or 0", read: (value) => ({ 1: true, 0: false, true: true, false: false })[value] },
  keys: { accepts: () => "a key script (see the guide)", read: (value) => value },
  binary: { accepts: () => "1 (the real .COM on the processor core, with the debugger) or 0", read: (value) => ({ 1: true, 0: false })[value] },
};

function defaultSettings(program = PROGRAMS[0]) { return { program, speed: "1", paused: false, keys: "", binary: false }; }

// The run the address asks for, and what in it is not understood: the page runs nothing it would
// have to guess.
function settings() {
  const found = defaultSettings();
  const mistakes = [];
  for (const [name, value] of new URL(window.location.href).searchParams) {
    const parameter = Object.hasOwn(URL_PARAMETERS, name) ? URL_PARAMETERS[name] : null;
    const read = parameter ? parameter.read(value) : undefined;
    if (!parameter)
      mistakes.push(`"${cut(name)}" is not a parameter of this page; it takes ${Object.keys(URL_PARAMETERS).join(", ")}.`);
    else if (read === undefined)
      mistakes.push(`${name}=${cut(value)} is not understood: ${name} takes ${parameter.accepts()}.`);
    else found[name] = read;
  }
  return { options: found, mistakes };
}

function showProblem(lines) {
  const problem = element("problem");
  problem.textContent = lines.join("\n");
  problem.hidden = lines.length === 0;
}

function send(kind, argument = 0, text = "") { queue.push({ kind, argument, text }); }

// The real .COM and its ELF file (symbols, line table), from the site's own programs/ folder, as
// the module's files: [[path, bytes], ...].
async function fetchProgramFiles(program) {
  const name = COM_FILES[PROGRAMS.indexOf(program)].replace(/\.COM$/, "");
  return Promise.all([`${name}.COM`, `${name}.elf`].map(async (file) => {
    const response = await fetch(`programs/${file}`);
    if (!response.ok) throw new Error(`programs/${file} is not in this site (${response.status}): the page's build copies it from the DOS build`);
    return [`${PROGRAMS_FOLDER}/${file}`, new Uint8Array(await response.arrayBuffer())];
  }));
}

function start(options) {
  if (run) send(INPUT.leave);  // the old instance ends; its queue goes with it
  queue = [];
  recorded = [];
  run = options;
  failed = false;
  lastFrame = null;
  setText(element("outcome"), "");
  element("outcome").dataset.exitCode = "";
  element("program").value = options.program;
  for (const intro of document.querySelectorAll(".intro")) intro.hidden = intro.dataset.program !== options.program;
  document.title = `${options.program} on the simulated PC`;
  const args = [`--program=${options.program}`, `--speed=${options.speed}`];
  if (options.paused) args.push("--paused");
  if (options.keys) args.push(`--keys=${options.keys}`);
  if (options.binary) args.push("--binary");
  element("debugger-section").hidden = !options.binary;
  resetDebugger();
  const mine = queue;
  let shown = true;  // the last frame drawn has been shown: a frame of the browser's has begun since
  const files = options.binary ? fetchProgramFiles(options.program) : Promise.resolve([]);
  files.catch((error) => { if (run === options) showOutcome({ how: error.message, ended: false, exitCode: 2 }); });
  files.then((programFiles) => run === options && createPcsim({
    arguments: args,
    preRun: [(module) => {
      if (!programFiles.length) return;
      module.FS.mkdir(PROGRAMS_FOLDER);
      for (const [path, bytes] of programFiles) module.FS.writeFile(path, bytes);
    }],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    pcsimPage: {
      nextInput: () => mine.shift(),
      frame: (frame, screen, shapes) => {
        if (run !== options) return;
        draw(frame, screen, shapes);
        shown = false;
        requestAnimationFrame(() => { shown = true; });
      },
      // A page out of sight has no frames of its own: the module draws on as before.
      frameShown: () => shown || document.hidden,
      ended: (outcome) => { if (run === options) showOutcome(outcome); },
      recorded: (line) => { if (run === options) { recorded.push(line); showLink(lastFrame ? lastFrame.frame.speed : run.speed); } },
    },
  }));
  sendTraceSize();
  sendTimeline();
  linkState = "";
  showLink();
}

// The end of a run, or why it could not start: then "Run again" runs the program without what
// stopped it, so that a mistake never leaves the page with nothing to do.
function showOutcome(outcome) {
  failed = !outcome.ended && outcome.seconds === undefined;
  const text = outcome.ended ? `${run.program} ended with exit code ${outcome.exitCode} at ${outcome.seconds.toFixed(3)} s`
    : failed ? `${run.program} did not start: ${cutWords(outcome.how)}. "Run again" runs it without the key script.`
    : `${run.program}: ${cutWords(outcome.how)}`;
  setText(element("outcome"), text);
  element("outcome").dataset.exitCode = outcome.ended ? String(outcome.exitCode) : "";
  if (failed) element("restart").focus();
}

// Writes a text only when it changed: a live region announces every write, and a write costs a layout.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

// --- Drawing ---

function colour(palette, index) {
  return `rgb(${palette[3 * index]},${palette[3 * index + 1]},${palette[3 * index + 2]})`;
}

// The cells `from` to `to` (not included) of a row, all of one attribute: the background, then the
// glyphs, the run's text in one call, scaled so that each glyph's advance is one cell.
let glyphAdvance = 0;
function paintRun(palette, row, from, to, attribute, glyphs) {
  const y = row * CELL_HEIGHT;
  context.fillStyle = colour(palette, (attribute >> 4) & 7);
  context.fillRect(from * CELL_WIDTH, y, (to - from) * CELL_WIDTH, CELL_HEIGHT);
  if ((attribute & 0x80) && !blinkOn) return;
  const text = glyphs.slice(from, to).join("");
  if (!text.trim()) return;
  glyphAdvance = glyphAdvance || context.measureText("M").width || CELL_WIDTH;
  context.fillStyle = colour(palette, attribute & 0x0f);
  context.setTransform(CELL_WIDTH / glyphAdvance, 0, 0, 1, from * CELL_WIDTH, y + CELL_HEIGHT / 2 + 1);
  context.fillText(text, 0, 0);
  context.setTransform(1, 0, 0, 1, 0, 0);
}

// The text screen, cell by cell: only the cells that changed since `before` (the frame and the
// blink painted last), the blinking ones as the blink turns, and the cursor's old and new cells;
// every cell when nothing of it is on the canvas yet or the palette changed. A scroll paints its
// rows anew too: moving the canvas's rows by drawing the canvas onto itself made the browser
// paint everything drawn before it there and then, 1 to 1.6 ms of a frame at max speed against
// 0.2 ms for the rows' texts (bench/page_benchmark.py).
function drawText(frame, screen, before) {
  const whole = !before || !before.frame.rows.length || canvas.width !== COLUMNS * CELL_WIDTH ||
    canvas.height !== ROWS * CELL_HEIGHT || !sameBytes(before.screen.subarray(PALETTE, PALETTE + 768),
                                                       screen.subarray(PALETTE, PALETTE + 768));
  if (canvas.width !== COLUMNS * CELL_WIDTH) canvas.width = COLUMNS * CELL_WIDTH;
  if (canvas.height !== ROWS * CELL_HEIGHT) canvas.height = ROWS * CELL_HEIGHT;
  const palette = screen.subarray(PALETTE, PALETTE + 768);
  context.font = `${CELL_HEIGHT - 2}px ui-monospace, "DejaVu Sans Mono", monospace`;
  context.textBaseline = "middle";
  context.textAlign = "left";
  // The cursor's cells, where it was and where it is.
  const cursorCell = (bytes) => (bytes[1] ? bytes[2] * COLUMNS + bytes[3] : -1);
  const cursors = whole ? [] : [cursorCell(before.screen), cursorCell(screen)];
  const blinkTurned = !whole && before.blinkOn !== blinkOn;
  for (let row = 0; row < ROWS; ++row) {
    const text = frame.rows[row] || "";
    const rowSame = !whole && text === (before.frame.rows[row] || "");
    let glyphs = null;
    // The cells to paint go in runs of one attribute: a rectangle and a text for each run.
    let start = -1;
    for (let column = 0; column <= COLUMNS; ++column) {
      const cell = row * COLUMNS + column, at = CELLS + cell * 2;
      const attribute = column < COLUMNS ? screen[at + 1] : -1;
      const keep = column < COLUMNS && rowSame && screen[at] === before.screen[at] &&
        attribute === before.screen[at + 1] && !(blinkTurned && (attribute & 0x80)) && !cursors.includes(cell);
      const paint = column < COLUMNS && !keep;
      if (start >= 0 && (!paint || attribute !== screen[CELLS + (row * COLUMNS + start) * 2 + 1])) {
        glyphs = glyphs || Array.from(text);
        paintRun(palette, row, start, column, screen[CELLS + (row * COLUMNS + start) * 2 + 1], glyphs);
        start = -1;
      }
      if (paint && start < 0) start = column;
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

// What the canvas shows now, so that a frame with the same screen and blink is not painted again,
// and a text screen is painted only where it changed.
let painted = null;

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}

function drawScreen() {
  if (!lastFrame) return;
  if (painted && painted.blinkOn === blinkOn && sameBytes(painted.screen, lastFrame.screen) &&
      painted.frame.rows.length === lastFrame.frame.rows.length) return;
  if (lastFrame.frame.rows.length) drawText(lastFrame.frame, lastFrame.screen, painted);
  else drawGraphics(lastFrame.screen);
  painted = { frame: lastFrame.frame, screen: lastFrame.screen, blinkOn };
}

// Lines of [role, text] spans into a <pre>, each role a class of its own, a line an element of
// its own with a newline between two. Only the lines that changed are made anew: the panel
// changes a few values a frame, and a trace that follows the clock moves up by the rows that
// came, its other rows as they were; making every line anew each frame was the largest part of
// drawing one at max speed (bench/page_benchmark.py).
const linesShown = new Map();  // a <pre>: the lines it shows, { keys, nodes }

function lineNode(line) {
  const node = document.createElement("span");
  for (const [role, text] of line) {
    if (role === 0) { node.append(text); continue; }
    const span = document.createElement("span");
    span.className = `r${role}`;
    span.textContent = text;
    node.append(span);
  }
  return node;
}

// How many lines the shown ones moved up to become `keys`: the least shift under which the lines
// still shown are the same, but for the last of them (a fold's count, or the newest line, which
// grows); 0 when none keeps more than half of them.
function linesMovedUp(before, keys) {
  for (let up = 1; up < before.length; ++up) {
    const overlap = Math.min(before.length - up, keys.length);
    if (overlap * 2 <= Math.min(before.length, keys.length)) return 0;
    let same = true;
    for (let row = 0; row < overlap - 1 && same; ++row) same = before[row + up] === keys[row];
    if (same) return up;
  }
  return 0;
}

function showLines(pre, lines) {
  const keys = lines.map((line) => JSON.stringify(line));
  let shown = linesShown.get(pre);
  if (!shown || pre.childNodes.length !== Math.max(0, 2 * shown.nodes.length - 1)) {
    shown = { keys: [], nodes: [] };  // what the <pre> holds is not what was put there: anew
    pre.replaceChildren();
    linesShown.set(pre, shown);
  }
  const up = linesMovedUp(shown.keys, keys);
  for (let row = 0; row < up; ++row) {
    if (shown.nodes[row].nextSibling) shown.nodes[row].nextSibling.remove();  // its newline
    shown.nodes[row].remove();
  }
  shown.keys.splice(0, up);
  shown.nodes.splice(0, up);
  while (shown.nodes.length > keys.length) {
    const node = shown.nodes.pop();
    if (node.previousSibling) node.previousSibling.remove();
    node.remove();
  }
  keys.forEach((key, row) => {
    if (row < shown.nodes.length) {
      if (shown.keys[row] === key) return;
      const node = lineNode(lines[row]);
      shown.nodes[row].replaceWith(node);
      shown.nodes[row] = node;
    } else {
      if (row) pre.append("\n");
      shown.nodes.push(pre.appendChild(lineNode(lines[row])));
    }
  });
  shown.keys = keys;
}

function draw(frame, screen, shapes) {
  lastFrame = { frame, screen };
  showLink(frame.speed);
  drawScreen();
  const text = frame.rows.length ? frame.rows.map((row) => row.replace(/\s+$/, "")).join("\n")
    : "(mode 13h: 320x200 in 256 colours, a graphics mode, so there is no text to show)";
  setText(element("screen-text"), text);
  showLines(element("panel"), frame.panel);
  if (element("chips").open) element("chip-views").textContent = frame.chips.join("\n");
  showLines(element("trace"), frame.trace);
  setText(element("trace-state"), frame.traceState);
  element("folding").checked = frame.folding;
  frame.hidden.forEach((hidden, kind) => { element(`filter-${kind}`).checked = !hidden; });
  // Held, the clock still has a speed: the one it runs at when it goes on.
  const clock = frame.ended ? "the run has ended" : frame.paused ? `${frame.clock}, speed ${frame.speed} when it runs` : frame.clock;
  setText(element("clock-state"), `${frame.seconds.toFixed(3)} s  ${clock}`);
  setText(element("note"), cutWords(frame.note));
  setText(element("pause"), frame.paused ? "Run the clock" : "Hold the clock");
  element("pause").disabled = element("step").disabled = frame.ended;
  element("screen").dataset.mode = frame.rows.length ? "text" : "13h";
  if (frame.timeline) drawTimeline(withShapes(frame.timeline, shapes), screen.subarray(PALETTE, PALETTE + 768));
  drawSource(frame.source);
  drawDebugger(frame.debugger);
}

// The debugger of the real .COM: at a stop the registers and flags, the frame an interrupt pushed
// (at a handler's first instruction), the code view as the terminal draws it (a function's name,
// the C++ line above its instructions, the instruction about to run marked =>); always what it
// said, its newest lines added as they come.
const DEBUGGER_KEPT_LINES = 2000;
function resetDebugger() {
  for (const id of ["registers", "entry-frame", "code", "debugger-output"]) element(id).replaceChildren();
  setText(element("debugger-state"), "");
}

function drawDebugger(state) {
  if (!state) return;
  setText(element("debugger-state"), state.stopped ? `stopped at ${state.where}` : "running: Stop or Ctrl+C stops it");
  for (const button of document.querySelectorAll("#debugger-controls [data-command]"))
    button.disabled = !state.stopped && !button.dataset.command.startsWith("info");
  element("debugger-stop").disabled = state.stopped;
  if (state.stopped) {
    setText(element("registers"), state.registers.join("\n"));
    setText(element("entry-frame"), state.frame.join("\n"));
    const shown = JSON.stringify(state.code);
    const code = element("code");
    if (code.dataset.shown !== shown) {
      code.dataset.shown = shown;
      code.replaceChildren(...state.code.map(([kind, text]) => {
        const row = document.createElement("span");
        row.className = `code-${kind}`;
        row.textContent = `${text}\n`;
        return row;
      }));
    }
  }
  if (!state.said.length) return;
  const output = element("debugger-output");
  const atBottom = output.scrollTop + output.clientHeight >= output.scrollHeight - 4;
  for (const line of state.said) {
    const row = document.createElement("span");
    if (line.startsWith("(pcsim) ")) row.className = "command";
    row.textContent = `${line}\n`;
    output.append(row);
  }
  while (output.childNodes.length > DEBUGGER_KEPT_LINES) output.firstChild.remove();
  if (atBottom) output.scrollTop = output.scrollHeight;
}

function sendCommand(line) { send(INPUT.command, 0, line); }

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

// The picture's shapes as the module hands them over, numbers in one array (page_protocol.h),
// kept as `numbers`; `shapes`, a view of its numbers for each shape, is made only when asked for
// (a click on a mark): making a view for each of hundreds of shapes took a good part of a frame.
function withShapes(picture, numbers) {
  const fields = Object.keys(SHAPE).length;
  picture.numbers = numbers || new Float64Array(0);
  let shapes = null;
  Object.defineProperty(picture, "shapes", {
    get() {
      if (!shapes) {
        shapes = [];
        for (let at = 0; at < picture.numbers.length; at += fields) shapes.push(picture.numbers.subarray(at, at + fields));
      }
      return shapes;
    },
  });
  return picture;
}
const shapeName = (picture, shape) => (shape[SHAPE.name] >= 0 ? picture.names[shape[SHAPE.name]] : "");

function drawTimeline(picture, palette) {
  timeline.picture = picture;
  const view = element("timeline");
  const scale = window.devicePixelRatio || 1;
  const { width, height } = timelineBox;
  const [askedWidth, askedHeight] = timelineSize();
  if (picture.width !== askedWidth || picture.height !== askedHeight) sendTimeline();  // laid out since
  if (view.width !== Math.round(width * scale)) view.width = Math.round(width * scale);
  if (view.height !== Math.round(height * scale)) view.height = Math.round(height * scale);
  const draw = view.getContext("2d");
  draw.setTransform(scale, 0, 0, scale, 0, 0);
  draw.clearRect(0, 0, width, height);
  draw.lineWidth = 1;
  // By the index of a mark's name: its marks, and their times; every tick's time, whatever its fate.
  const marksOf = picture.names.map(() => new Set());
  const timesOf = picture.names.map(() => new Set());
  const isTick = picture.names.map((name) => name.startsWith("tick-"));
  const ticksAt = new Set();
  const lines = new Map();
  const strokeLines = () => {  // the lines so far, before anything drawn over them
    for (const [stroke, path] of lines) {
      draw.strokeStyle = stroke;
      draw.stroke(path);
    }
    lines.clear();
  };
  let fontSize = -1;
  const numbers = picture.numbers, fields = Object.keys(SHAPE).length;
  for (let at = 0; at < numbers.length; at += fields) {
    const x1 = numbers[at + SHAPE.x1], y1 = numbers[at + SHAPE.y1], x2 = numbers[at + SHAPE.x2], y2 = numbers[at + SHAPE.y2];
    const stroke = ROLE_COLOURS[numbers[at + SHAPE.role]] || ROLE_COLOURS[0];
    const name = numbers[at + SHAPE.name], type = numbers[at + SHAPE.type];
    if (numbers[at + SHAPE.mark] >= 0 && name >= 0) {
      marksOf[name].add(numbers[at + SHAPE.mark]);
      timesOf[name].add(numbers[at + SHAPE.time]);
      if (isTick[name]) ticksAt.add(numbers[at + SHAPE.time]);
    }
    if (type === 0) {  // lines wait to be stroked together, a path a colour
      let path = lines.get(stroke);
      if (!path) lines.set(stroke, (path = new Path2D()));
      path.moveTo(Math.round(x1) + 0.5, Math.round(y1) + 0.5);
      path.lineTo(Math.round(x2) + 0.5, Math.round(y2) + 0.5);
    } else if (type === 1) {
      strokeLines();
      const index = numbers[at + SHAPE.colour];
      draw.fillStyle = index >= 0 ? colour(palette, index) : "#333";
      draw.fillRect(x1, y1, x2 - x1, y2 - y1);
      draw.strokeStyle = stroke;
      draw.strokeRect(x1 + 0.5, y1 + 0.5, x2 - x1, y2 - y1);
    } else {
      strokeLines();
      draw.fillStyle = stroke;
      if (numbers[at + SHAPE.size] !== fontSize) draw.font = `${(fontSize = numbers[at + SHAPE.size])}px ui-monospace, monospace`;
      draw.textAlign = ANCHORS[numbers[at + SHAPE.anchor]];
      const text = numbers[at + SHAPE.text];
      draw.fillText(text >= 0 ? picture.texts[text] : "", x1, y1);
    }
  }
  const byName = new Map(picture.names.map((name, index) => [name, index]));
  const times = new Map(picture.names.map((name, index) => [name, timesOf[index]]));
  times.set("tick", ticksAt);
  strokeLines();
  const count = (name) => (byName.has(name) ? marksOf[byName.get(name)].size : 0);
  // "N things (n1 this, n2 that)", the kinds that are there; "" for none, but for the ticks.
  const counted = (one, many, kinds, always = false) => {
    const parts = kinds.filter(([name, text]) => text && count(name)).map(([name, text]) => `${count(name)} ${text}`);
    const total = kinds.reduce((sum, [name]) => sum + count(name), 0);
    if (!total && !always) return "";
    return `${total} ${total === 1 ? one : many}` + (parts.length ? ` (${parts.join(", ")})` : "");
  };
  const ticks = counted("timer tick", "timer ticks", [["tick-eoi-by-program", "EOI by the program"],
    ["tick-chained", "chained to the BIOS"], ["tick-by-bios", "the BIOS's own"], ["tick-no-eoi", "with no EOI"],
    ["tick-many-eois", "with more than one EOI"], ["tick-unfinished", "under way"]], true);
  const bytes = counted("keyboard byte", "keyboard bytes", [["byte-swallowed", "swallowed"], ["byte-passed-on", "passed on"],
    ["byte-by-bios", "the BIOS's own"], ["byte-no-eoi", "with no EOI"], ["byte-many-eois", "with more than one EOI"],
    ["byte-unfinished", "under way"]]);
  const parts = [ticks, counted("message", "messages", [["message"]]), bytes, counted("fill", "fills", [["fill"]])];
  setText(element("timeline-window"),
    `${seconds(picture.from)} s to ${seconds(picture.to)} s${timeline.end ? "" : ", following the clock"}`);
  setText(element("timeline-summary"), `In view: ${parts.filter((part) => part).join(", ")}.`);
  const rates = [["IRQ0", rate(times.get("tick"))], ["chained to the BIOS", rate(times.get("tick-chained"))],
                 ["BIOS ticks", rate(times.get("bios-tick-count"))]].filter(([, hz]) => hz);
  setText(element("timeline-rates"), rates.map(([what, hz]) => `${what} ${hz}`).join(", "));
}

// The rate of marks at `times` (clocks), from the first to the last in view: "100.0 Hz".
function rate(times) {
  if (!times || times.size < 3) return "";
  const sorted = [...times].sort((a, b) => a - b);
  const hz = (sorted.length - 1) * PIT_INPUT_HZ / (sorted[sorted.length - 1] - sorted[0]);
  return `${hz.toFixed(1)} Hz`;
}

// The timeline canvas's size in CSS pixels, kept as it changes: read in a frame, after the panel
// and the trace have changed, it would cost the browser a layout every time.
const timelineBox = { width: 0, height: 0 };
function measureTimeline() {
  const view = element("timeline");
  timelineBox.width = view.clientWidth;
  timelineBox.height = view.clientHeight;
}

// The window asked of the module: the span, and the end (0: the clock's now).
function timelineSize() {
  return [Math.max(200, Math.floor(timelineBox.width)), Math.max(100, Math.floor(timelineBox.height))];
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
  element("timeline-pointed").textContent = `${shapeName(picture, best)} at ${seconds(best[SHAPE.time])} s`;
  send(INPUT.showTime, 0, String(best[SHAPE.time]));
}

// The row of the trace under a point: from the top of the text, inside the border and the padding.
function traceRowAt(clientY) {
  const pre = element("trace");
  const style = getComputedStyle(pre);
  const height = parseFloat(style.lineHeight) || 16;
  const top = pre.getBoundingClientRect().top + pre.clientTop + parseFloat(style.paddingTop);
  return Math.floor((clientY - top) / height);
}

// A click on a trace line: the timeline centred on its time, which leads the line (a row that
// goes on from the one above takes that line's time).
function showLineInTime(event) {
  if (!lastFrame) return;
  let row = traceRowAt(event.clientY), time = null;
  for (; row >= 0 && !time; --row)
    time = /^\s*(\d+)\.(\d{6})\s/.exec((lastFrame.frame.trace[row] || []).map((span) => span[1]).join(""));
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

// The link to this run: the program, the speed it runs at now, and every key so far at its virtual
// time (the run's own key script is in what the module records), so that it replays to the same end.
function showLink(speed = run.speed) {
  const keys = recorded.map((line) => line.replace(/\s*#.*$/, "")).join(" ");
  const state = `${run.program} ${speed} ${run.binary} ${keys.length} ${recorded.length}`;
  if (state === linkState) return;
  linkState = state;
  const url = new URL(window.location.href);
  url.search = "";
  url.searchParams.set("program", run.program);
  url.searchParams.set("speed", speed);
  if (run.binary) url.searchParams.set("binary", "1");
  if (keys) url.searchParams.set("keys", keys);
  element("link").href = url.toString();
}

function download() {
  if (!run) return;  // no run yet: the address asked for one the page could not understand
  const header = `# ${run.program}: the keys of a page session at their virtual times; replay with\n` +
                 `#   ./run-demo --headless --keys-file=FILE ${run.program}\n`;
  const blob = new Blob([header + recorded.map((line) => line + "\n").join("")], { type: "text/plain" });
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = `${run.program}.keys`;
  link.click();
  URL.revokeObjectURL(link.href);
}

// The key that takes the focus from the PC's screen back to the page, as the terminal's Ctrl+].
const LEAVE_KEY = { code: "BracketRight", name: "Ctrl+]" };

// A wheel's delta in pixels, whatever unit the browser gives it in.
const WHEEL_LINE_PIXELS = 40;
function wheelPixels(event, delta) {
  return delta * (event.deltaMode === 1 ? WHEEL_LINE_PIXELS : event.deltaMode === 2 ? window.innerHeight : 1);
}

// Over the timeline the wheel zooms by as far as it turns (a step of the zoom for each notch, 100
// pixels of a smooth wheel), and a sideways swipe pans by as far as it goes; the page does not scroll.
const WHEEL_ZOOM_STEP_PIXELS = 100;
let wheelZoom = 0;
function timelineWheel(event) {
  event.preventDefault();
  const sideways = wheelPixels(event, event.deltaX), down = wheelPixels(event, event.deltaY);
  if (Math.abs(sideways) > Math.abs(down)) {
    pan(sideways / Math.max(1, timelineBox.width));
    return;
  }
  wheelZoom += down / WHEEL_ZOOM_STEP_PIXELS;
  const steps = Math.trunc(wheelZoom);
  if (!steps) return;
  wheelZoom -= steps;
  zoom(steps);
}

// Over the trace the wheel scrolls the trace, a page for each page's height it turns.
let wheelTrace = 0;
function traceWheel(event) {
  event.preventDefault();
  const pre = element("trace");
  wheelTrace += wheelPixels(event, event.deltaY) / Math.max(1, pre.clientHeight * 0.8);
  for (; wheelTrace >= 1; --wheelTrace) send(INPUT.scroll, SCROLL.pageDown);
  for (; wheelTrace <= -1; ++wheelTrace) send(INPUT.scroll, SCROLL.pageUp);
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
    const box = document.createElement("input");
    box.type = "checkbox";
    box.id = `filter-${kind}`;
    box.checked = true;
    box.addEventListener("change", () => send(INPUT.action, FILTER_ACTION + kind));
    label.append(box, ` ${kind + 1} ${name}`);
    element("filters").append(label);
  });
  // After a mistake in the address there is no run: these start the program chosen, at speed 1.
  element("program").addEventListener("change", () => {
    showProblem([]);
    start({ ...(run || defaultSettings()), program: element("program").value, keys: "" });
  });
  element("restart").addEventListener("click", () => {
    showProblem([]);
    start(run ? { ...run, keys: failed ? "" : run.keys } : defaultSettings(element("program").value));
  });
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
  // The debugger's command line and its buttons, each sending the words typed for it.
  for (const button of document.querySelectorAll("[data-command]"))
    button.addEventListener("click", () => sendCommand(button.dataset.command));
  element("debugger-stop").addEventListener("click", () => send(INPUT.interrupt));
  element("command").addEventListener("keydown", (event) => {
    const input = element("command");
    if (event.key === "Enter") {
      sendCommand(input.value);
      input.value = "";
    } else if (event.key === "c" && event.ctrlKey && input.selectionStart === input.selectionEnd) {
      event.preventDefault();  // Ctrl+C with nothing to copy: stop the run, as a debugger's does
      send(INPUT.interrupt);
    }
  });
  element("zoom-in").addEventListener("click", () => zoom(-1));
  element("zoom-out").addEventListener("click", () => zoom(1));
  element("earlier").addEventListener("click", () => pan(-0.5));
  element("later").addEventListener("click", () => pan(0.5));
  element("follow").addEventListener("click", () => { timeline.end = 0; sendTimeline(); });
  element("timeline").addEventListener("click", pointAt);
  element("timeline").addEventListener("wheel", timelineWheel, { passive: false });
  element("trace").addEventListener("wheel", traceWheel, { passive: false });
  element("trace").addEventListener("click", showLineInTime);
  element("trace").addEventListener("click", chooseLine);

  // While the screen has the focus, every key goes to the PC by its physical key, make and break;
  // all but Ctrl+], which leaves the screen (as it is the terminal's own key), to the PC keys'
  // buttons beside it. The Ctrl held for it is released as the focus goes.
  canvas.addEventListener("keydown", (event) => {
    event.preventDefault();
    if (event.code === LEAVE_KEY.code && event.ctrlKey) {
      document.querySelector("#pc-keys button").focus();
      return;
    }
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
    if (event.target.tagName === "BUTTON" && (event.key === " " || event.key === "Enter")) return;  // it presses the button
    const filter = event.key >= "1" && event.key <= "7";
    const action = PAGE_KEYS[event.key] || (filter ? () => send(INPUT.action, FILTER_ACTION + Number(event.key) - 1) : null);
    if (!action) return;
    event.preventDefault();
    action();
  });
  measureTimeline();
  new ResizeObserver(() => { measureTimeline(); sendTimeline(); }).observe(element("timeline"));
  window.addEventListener("resize", () => { sendTraceSize(); sendTimeline(); });
  setInterval(() => { blinkOn = !blinkOn; drawScreen(); }, BLINK_MILLISECONDS);
  const { options, mistakes } = settings();
  if (mistakes.length) {
    // Nothing runs that the page would have to guess: the learner chooses, or mends the address.
    element("program").value = options.program;
    showProblem([...mistakes, 'Nothing runs: choose a program and press "Run again", or mend the address.']);
    return;
  }
  start(options);
}

// A module that runs no program tells the page its vocabulary; each run is then a fresh instance.
createPcsim({ noInitialRun: true }).then((module) => {
  learn(JSON.parse(module.UTF8ToString(module._page_vocabulary())));
  setUp();
});
