// Runs the page's module under node as pcsim --headless runs: node node_headless.js SITE ARGUMENTS...
// The final screen on standard output, the trace on standard error, the program's exit code.
// With --binary the real .COM files and their ELF files go from the site's programs/ into the
// module's /programs, as the page's script puts them there.
"use strict";
const fs = require("fs");
const path = require("path");
const site = process.argv[2];
const createPcsim = require(path.resolve(site, "pcsim.js"));
const programs = path.join(site, "programs");
createPcsim({
  arguments: process.argv.slice(3),
  preRun: [(module) => {
    if (!process.argv.includes("--binary")) return;
    module.FS.mkdir("/programs");
    for (const name of fs.readdirSync(programs))
      module.FS.writeFile(`/programs/${name}`, fs.readFileSync(path.join(programs, name)));
  }],
  print: (text) => process.stdout.write(text + "\n"),
  printErr: (text) => process.stderr.write(text + "\n"),
  quit: (status) => process.exit(status),
});
