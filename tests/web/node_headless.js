// Runs the page's module under node as pcsim --headless runs: node node_headless.js SITE ARGUMENTS...
// The final screen on standard output, the trace on standard error, the program's exit code.
"use strict";
const path = require("path");
const createPcsim = require(path.resolve(process.argv[2], "pcsim.js"));
createPcsim({
  arguments: process.argv.slice(3),
  print: (text) => process.stdout.write(text + "\n"),
  printErr: (text) => process.stderr.write(text + "\n"),
  quit: (status) => process.exit(status),
});
