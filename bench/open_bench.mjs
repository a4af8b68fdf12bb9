// Opening benchmark: from the program's open_document call to the built-in viewer's page load for a
// 1-page and a 1,000-page PDF, next to WebKit's own viewer loading the same file in a bare web view
// (the floor our code can approach), in one run under Xvfb.
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';
import { Program, buildDir, startX } from '../tests/e2e/harness.mjs';

const runs = Number(process.env.TARVIX_BENCH_RUNS ?? 5);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The documents are printed by Chromium and grown by qpdf once, then cached in the build folder.
function documents() {
  const lines = execFileSync(path.join(buildDir, 'bench/pdf_bench'), ['--tarvix-bench-documents'], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  }).trim().split('\n');
  return [{ label: '1 page', file: lines[0] }, { label: '1,000 pages', file: lines[1] }];
}

// `logged`: what the program measured itself (open_document to the page load);
// `wall`: from exec to the moment the line is seen, start-up included.
async function measureTarvix(display, pdf) {
  const started = performance.now();
  const program = new Program(path.join(buildDir, 'tarvix'), { display, args: [pdf] });
  try {
    const line = await program.waitForJournal(/^ouverture en \d+ ms : file:\/\//, 120000);
    return { logged: Number(line.match(/en (\d+) ms/)[1]), wall: performance.now() - started };
  } finally {
    await program.stop();
  }
}

// The same document handed to a program already running on its home page, as a second launch
// does: `logged` is again open_document to the page load.
async function measureRunningTarvix(display, pdf) {
  const tarvix = path.join(buildDir, 'tarvix');
  const program = new Program(tarvix, { display, args: [] });
  try {
    await program.waitForJournal(/^fenêtre prête en \d+ ms$/, 120000);
    const second = spawnSync(tarvix, [pdf], { env: program.environment, timeout: 60000 });
    if (second.status !== 0) throw new Error(`second launch ended with ${second.status}`);
    const line = await program.waitForJournal(/^ouverture en \d+ ms : file:\/\//, 120000);
    return { logged: Number(line.match(/en (\d+) ms/)[1]) };
  } finally {
    await program.stop();
  }
}

async function measureBare(display, pdf, running = false) {
  const started = performance.now();
  const env = running ? { BARE_VIEWER_RUNNING: '1' } : {};
  const program = new Program(path.join(buildDir, 'bench/bare_viewer'), { display, args: [pdf], env });
  try {
    const match = await program.waitForOutput(/chargé en (\d+) ms/, 120000);
    const wall = performance.now() - started;
    // The load ends before the viewer paints; how long before is what the logged figures leave out.
    const painted = await program.waitForOutput(/première page rendue en (\d+) ms/, 60000);
    return { logged: Number(match[1]), wall, painted: Number(painted[1]) };
  } finally {
    await program.stop();
  }
}

const x = await startX();
try {
  console.log(`runs: ${runs} (medians), hardware acceleration ${process.env.TARVIX_GPU ? 'on' : 'off'}`);
  for (const { label, file } of documents()) {
    const ours = [];
    const running = [];
    const bare = [];
    const bareRunning = [];
    // Interleaved, so that a slow moment of the machine hits both alike.
    for (let i = 0; i < runs; i++) {
      ours.push(await measureTarvix(x.display, file));
      running.push(await measureRunningTarvix(x.display, file));
      bare.push(await measureBare(x.display, file));
      bareRunning.push(await measureBare(x.display, file, true));
    }
    const oursLogged = median(ours.map((r) => r.logged));
    const bareLogged = median(bare.map((r) => r.logged));
    const oursWall = median(ours.map((r) => r.wall));
    const bareWall = median(bare.map((r) => r.wall));
    const row = (name, what, logged, since, wall) => {
      const times = `${String(logged).padStart(6)} ms, ${since} ${wall.toFixed(0).padStart(6)} ms`;
      console.log(`  ${name.padEnd(11)} ${what.padEnd(26)} ${times}`);
    };
    console.log(`${label}: ${file}`);
    row('Tarvix', 'open_document to page load', oursLogged, 'exec to journal line ', oursWall);
    const runningLogged = median(running.map((r) => r.logged));
    console.log(`  Tarvix      running, open_document to page load ${String(runningLogged).padStart(5)} ms`);
    row('bare view', 'load_uri to page load', bareLogged, 'exec to load finished', bareWall);
    const painted = median(bare.map((r) => r.painted));
    console.log(`  bare view   load_uri to first page painted ${String(painted).padStart(5)} ms (PDF.js pagerendered)`);
    const opening = (oursLogged / Math.max(1, bareLogged)).toFixed(2);
    const bareRunningLogged = median(bareRunning.map((r) => r.logged));
    console.log(`  bare view   after a page, load_uri to page load ${String(bareRunningLogged).padStart(5)} ms`);
    const inRunning = (runningLogged / Math.max(1, bareRunningLogged)).toFixed(2);
    console.log(`  ratio Tarvix / bare web view: opening at start-up ${opening}, in a running program ${inRunning} (against the bare view after a page), ` +
                `from exec ${(oursWall / bareWall).toFixed(2)}`);
  }
} finally {
  x.stop();
}
