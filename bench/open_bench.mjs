// Opening benchmark: from the program's open_document call to the built-in viewer's page load for a
// 1-page and a 1,000-page PDF, next to WebKit's own viewer loading the same file in a bare web view
// (the floor our code can approach), in one run under Xvfb. Handed to a running program, the
// document is also timed in a bare program of the program's shape (the bar page over the document
// zone, in the same web process), which tells the engine's cost of the second page from ours.
//
// TARVIX_BENCH_RUNS: runs per figure (medians); TARVIX_BENCH_CASES: `startup`, `running` or both
// (the default, comma-separated); TARVIX_BENCH_PROGRAMS: another build folder whose tarvix and
// bare_viewer are measured, on the documents of this one (a before-and-after on the same files).
import { execFileSync, spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, startX } from '../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = Number(process.env.TARVIX_BENCH_RUNS ?? 5);
const kCases = ['startup', 'running'];
const cases = (process.env.TARVIX_BENCH_CASES ?? kCases.join(',')).split(',').map((name) => name.trim());
for (const name of cases) {
  if (!kCases.includes(name)) throw new Error(`TARVIX_BENCH_CASES: unknown case ${name} (${kCases.join(', ')})`);
}
const programsDir = process.env.TARVIX_BENCH_PROGRAMS ? path.resolve(process.env.TARVIX_BENCH_PROGRAMS) : buildDir;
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
  const program = new Program(path.join(programsDir, 'tarvix'), { display, args: [pdf] });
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
  const tarvix = path.join(programsDir, 'tarvix');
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

// `withBar`: the bare program of the program's shape, the bar page over the document zone in the
// same web process, as Tarvix's two views are.
async function measureBare(display, pdf, running = false, withBar = false) {
  const started = performance.now();
  const env = running ? { BARE_VIEWER_RUNNING: '1' } : {};
  const args = withBar ? [pdf, path.resolve(here, '../dist/nocturne.html')] : [pdf];
  const program = new Program(path.join(programsDir, 'bench/bare_viewer'), { display, args, env });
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

function row(name, what, logged, since, wall) {
  const times = `${String(logged).padStart(6)} ms, ${since} ${wall.toFixed(0).padStart(6)} ms`;
  console.log(`  ${name.padEnd(11)} ${what.padEnd(26)} ${times}`);
}

// Medians of the runs of one document, and the ratios of the cases measured.
function report(label, file, { ours, running, bare, bareRunning, shapeRunning }) {
  console.log(`${label}: ${file}`);
  const ratios = [];
  if (cases.includes('startup')) {
    const oursLogged = median(ours.map((r) => r.logged));
    const bareLogged = median(bare.map((r) => r.logged));
    const oursWall = median(ours.map((r) => r.wall));
    const bareWall = median(bare.map((r) => r.wall));
    row('Tarvix', 'open_document to page load', oursLogged, 'exec to journal line ', oursWall);
    row('bare view', 'load_uri to page load', bareLogged, 'exec to load finished', bareWall);
    const painted = median(bare.map((r) => r.painted));
    console.log(`  bare view   load_uri to first page painted ${String(painted).padStart(5)} ms (PDF.js pagerendered)`);
    ratios.push(`opening at start-up ${(oursLogged / Math.max(1, bareLogged)).toFixed(2)}`,
                `from exec ${(oursWall / bareWall).toFixed(2)}`);
  }
  if (cases.includes('running')) {
    const runningLogged = median(running.map((r) => r.logged));
    console.log(`  Tarvix      running, open_document to page load ${String(runningLogged).padStart(5)} ms`);
    const bareRunningLogged = median(bareRunning.map((r) => r.logged));
    console.log(`  bare view   after a page, load_uri to page load ${String(bareRunningLogged).padStart(5)} ms`);
    const shapeRunningLogged = median(shapeRunning.map((r) => r.logged));
    console.log(`  same shape  after a page, load_uri to page load ${String(shapeRunningLogged).padStart(5)} ms` +
                ' (bar page in the same web process)');
    ratios.push(`in a running program ${(runningLogged / Math.max(1, bareRunningLogged)).toFixed(2)} ` +
                '(against the bare view after a page)',
                `${(runningLogged / Math.max(1, shapeRunningLogged)).toFixed(2)} ` +
                '(against the bare program of the same shape after a page)');
  }
  console.log(`  ratio Tarvix / bare web view: ${ratios.join(', ')}`);
}

const x = await startX();
try {
  const load = os.loadavg().map((value) => value.toFixed(2)).join(' ');
  console.log(`runs: ${runs} (medians), cases: ${cases.join(', ')}, hardware acceleration ` +
              `${process.env.TARVIX_GPU ? 'on' : 'off'}, load average ${load}`);
  if (programsDir !== buildDir) console.log(`programs of ${programsDir}`);
  for (const { label, file } of documents()) {
    const measured = { ours: [], running: [], bare: [], bareRunning: [], shapeRunning: [] };
    // Interleaved, so that a slow moment of the machine hits both alike.
    for (let i = 0; i < runs; i++) {
      if (cases.includes('startup')) {
        measured.ours.push(await measureTarvix(x.display, file));
        measured.bare.push(await measureBare(x.display, file));
      }
      if (cases.includes('running')) {
        measured.running.push(await measureRunningTarvix(x.display, file));
        measured.bareRunning.push(await measureBare(x.display, file, true));
        measured.shapeRunning.push(await measureBare(x.display, file, true, true));
      }
    }
    report(label, file, measured);
  }
} finally {
  x.stop();
}
