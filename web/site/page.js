// The page's script: it starts a run of the module (pcsim.js, a fresh instance for each run), hands
// it what the learner does, and draws what it hands back each frame: the PC's screen on the
// canvas, the hardware panel, the trace and the clock. The module does the work; this draws.
"use strict";

// What the module takes from the page's queue (web/page_face.cpp has the same kinds).
const INPUT = {
    keyDown : 0,
    keyUp : 1,
    stroke : 2,
    action : 3,
    scroll : 4,
    traceSize : 5,
    search : 6,
    leave : 7
};
// The view's actions (view_action in tools/view/view_action.h), and a filter as 100 + its kind.
const ACTION = {
    pauseOrResume : 2,
    step : 3,
    slower : 4,
    faster : 5,
    toggleFolding : 8
};
const FILTER_ACTION = 100;
const SCROLL = {
    pageUp : 0,
    pageDown : 1,
    home : 2,
    end : 3
};
const FILTER_NAMES = [ "timer", "keyboard", "ports", "vectors", "screen", "calls" ];
const PROGRAMS = [ "timerdemo", "keydemo" ];
const SPEEDS = [ "1/100", "1/10", "1", "max" ];

// The screen as the module lays it out (page_screen in web/page_face.cpp).
const ROWS = 25, COLUMNS = 80, WIDTH = 320, HEIGHT = 200;
const CELLS = 4, PALETTE = CELLS + ROWS * COLUMNS * 2, PIXELS = PALETTE + 256 * 3;
const CELL_WIDTH = 8, CELL_HEIGHT = 16;
const BLINK_MILLISECONDS = 267;  // the VGA's blink: 16 frames of 60 Hz on, 16 off

const element = (id) => document.getElementById(id);
const canvas = element("screen");
const context = canvas.getContext("2d");

let queue = [];
let recorded = [];
let run = null;        // the options of the run under way
let lastFrame = null;  // the newest frame, drawn again as the blink turns
let blinkOn = true;
let heldKeys = new Set();

function settings()
{
    const url = new URL(window.location.href);
    const program = url.searchParams.get("program");
    const speed = url.searchParams.get("speed");
    const paused = url.searchParams.get("paused");
    return {
        program : PROGRAMS.includes(program) ? program : PROGRAMS[0],
        speed : SPEEDS.includes(speed) ? speed : "1",
        paused : paused === "1" || paused === "true",
        keys : url.searchParams.get("keys") || "",
    };
}

function send(kind, argument = 0, text = "") { queue.push({kind, argument, text}); }

function start(options)
{
    if (run) send(INPUT.leave);  // the old instance ends; its queue goes with it
    queue = [];
    recorded = [];
    run = options;
    element("outcome").textContent = "";
    element("program").value = options.program;
    document.title = `${options.program} on the simulated PC`;
    const args = [ `--program=${options.program}`, `--speed=${options.speed}` ];
    if (options.paused) args.push("--paused");
    if (options.keys) args.push(`--keys=${options.keys}`);
    const mine = {queue};
    createPcsim({
        arguments : args,
        print : (text) => console.log(text),
        printErr : (text) => console.warn(text),
        pcsimPage : {
            nextInput : () => mine.queue.shift(),
            frame : (frame, screen) => {
                if (run === options) draw(frame, screen);
            },
            ended : (outcome) => {
                if (run === options) showOutcome(outcome);
            },
            recorded : (line) => {
                if (run === options) recorded.push(line);
            },
        },
    });
    mine.queue = queue;
    sendTraceSize();
    showLink();
}

function showOutcome(outcome)
{
    const text =
        outcome.ended
            ? `${run.program} ended with exit code ${outcome.exitCode} at ${outcome.seconds.toFixed(3)} s`
            : `${run.program}: ${outcome.how}`;
    element("outcome").textContent = text;
    element("outcome").dataset.exitCode = outcome.ended ? String(outcome.exitCode) : "";
}

// --- Drawing ---

function colour(palette, index)
{
    return `rgb(${palette[3 * index]},${palette[3 * index + 1]},${palette[3 * index + 2]})`;
}

function drawText(frame, screen)
{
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

function drawGraphics(screen)
{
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

// Lines of [role, text] spans into a <pre>, each role a class of its own.
function showLines(pre, lines)
{
    const fragment = document.createDocumentFragment();
    lines.forEach((line, index) => {
        if (index) fragment.append("\n");
        for (const [role, text] of line) {
            if (role === 0) {
                fragment.append(text);
                continue;
            }
            const span = document.createElement("span");
            span.className = `r${role}`;
            span.textContent = text;
            fragment.append(span);
        }
    });
    pre.replaceChildren(fragment);
}

function draw(frame, screen)
{
    lastFrame = {frame, screen};
    drawScreen();
    const text = frame.rows.map((row) => row.replace(/\s+$/, "")).join("\n");
    if (element("screen-text").textContent !== text) element("screen-text").textContent = text;
    showLines(element("panel"), frame.panel);
    showLines(element("trace"), frame.trace);
    element("trace-state").textContent = frame.traceState;
    element("folding").checked = frame.folding;
    frame.hidden.forEach((hidden, kind) => { element(`filter-${kind}`).checked = !hidden; });
    element("clock-state").textContent = `${frame.seconds.toFixed(3)} s  ${frame.clock}`;
    element("pause").textContent = frame.paused ? "Run" : "Pause";
    element("screen").dataset.mode = frame.rows.length ? "text" : "13h";
}

function drawScreen()
{
    if (!lastFrame) return;
    if (lastFrame.frame.rows.length)
        drawText(lastFrame.frame, lastFrame.screen);
    else
        drawGraphics(lastFrame.screen);
}

// --- What the learner does ---

function sendTraceSize()
{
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

function showLink()
{
    const url = new URL(window.location.href);
    url.search = "";
    url.searchParams.set("program", run.program);
    url.searchParams.set("speed", run.speed);
    if (run.paused) url.searchParams.set("paused", "1");
    if (run.keys) url.searchParams.set("keys", run.keys);
    element("link").href = url.toString();
}

function download()
{
    const header = `# ${run.program}: the keys of a page session at their virtual times; replay with\n` +
                   `#   ./run-demo --headless --keys-file=FILE ${run.program}\n`;
    const blob = new Blob([ header + recorded.map((line) => line + "\n").join("") ], {type : "text/plain"});
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = `${run.program}.keys`;
    link.click();
    URL.revokeObjectURL(link.href);
}

// The page's own keys, where the PC's screen does not have the focus.
const PAGE_KEYS = {
    " " : () => send(INPUT.action, ACTION.pauseOrResume),
    "n" : () => send(INPUT.action, ACTION.step),
    "-" : () => send(INPUT.action, ACTION.slower),
    "+" : () => send(INPUT.action, ACTION.faster),
    "=" : () => send(INPUT.action, ACTION.faster),
    "f" : () => send(INPUT.action, ACTION.toggleFolding),
    "PageUp" : () => send(INPUT.scroll, SCROLL.pageUp),
    "PageDown" : () => send(INPUT.scroll, SCROLL.pageDown),
    "Home" : () => send(INPUT.scroll, SCROLL.home),
    "End" : () => send(INPUT.scroll, SCROLL.end),
    "/" : () => element("search").focus(),
};

function setUp()
{
    for (const name of PROGRAMS) element("program").append(new Option(name, name));
    FILTER_NAMES.forEach((name, kind) => {
        const label = document.createElement("label");
        label.innerHTML = `<input type="checkbox" id="filter-${kind}" checked> ${kind + 1} ${name}`;
        label.firstChild.addEventListener("change", () => send(INPUT.action, FILTER_ACTION + kind));
        element("filters").append(label);
    });
    element("program").addEventListener("change",
                                        () => start({...run, program : element("program").value, keys : ""}));
    element("restart").addEventListener("click", () => start({...run}));
    for (const button of document.querySelectorAll("[data-stroke]"))
        button.addEventListener("click", () => send(INPUT.stroke, 0, button.dataset.stroke));
    for (const button of document.querySelectorAll("[data-scroll]"))
        button.addEventListener("click", () => send(INPUT.scroll, Number(button.dataset.scroll)));
    element("pause").addEventListener("click", () => send(INPUT.action, ACTION.pauseOrResume));
    element("step").addEventListener("click", () => send(INPUT.action, ACTION.step));
    element("slower").addEventListener("click", () => send(INPUT.action, ACTION.slower));
    element("faster").addEventListener("click", () => send(INPUT.action, ACTION.faster));
    element("folding").addEventListener("change", () => send(INPUT.action, ACTION.toggleFolding));
    element("search").addEventListener("keydown", (event) => {
        if (event.key === "Enter") send(INPUT.search, event.shiftKey ? 1 : 0, element("search").value);
    });
    element("search-next").addEventListener("click", () => send(INPUT.search, 0, element("search").value));
    element("search-back").addEventListener("click", () => send(INPUT.search, 1, element("search").value));
    element("download").addEventListener("click", download);
    element("replay").addEventListener("change", async () => {
        const file = element("replay").files[0];
        if (file) start({...run, keys : await file.text()});
        element("replay").value = "";
    });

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
        if (event.target === canvas || event.target.tagName === "INPUT" || event.target.tagName === "SELECT")
            return;
        if (event.ctrlKey || event.altKey || event.metaKey) return;
        const action =
            PAGE_KEYS[event.key] || (event.key >= "1" && event.key <= "6"
                                         ? () => send(INPUT.action, FILTER_ACTION + Number(event.key) - 1)
                                         : null);
        if (!action) return;
        event.preventDefault();
        action();
    });
    window.addEventListener("resize", sendTraceSize);
    setInterval(() => {
        blinkOn = !blinkOn;
        drawScreen();
    }, BLINK_MILLISECONDS);
    start(settings());
}

setUp();
