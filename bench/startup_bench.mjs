// Start-up benchmark, in one run: Tarvix, the bare program of the same shape (bench/bare_viewer: a
// bar page and the document zone, two web views sharing one web process; `bare2`: the same with a
// web process a view, as Tarvix keeps them) and evince, all given the same 134-page PDF on the
// command line, under one Xvfb with a window manager, in turn within each round.
//   time: from exec to the window settled: the last paint that changes at least 2,000 pixels
//         before the screen stays still for 2 s (small changes, a caret's blink, and a scrollbar
//         fading out do not count). The paints are the X server's own reports, with the pixels
//         each changed on the screen (bench/paint_watch, which starts the program), so the bar,
//         the document and anything painted twice all count alike for every program. The middle
//         of the screen must then show text (the document), or the wait goes on.
//   memory: proportional set size (PSS) of the program and all its child processes 2 s after the
//           window settled, and of each process: the program itself, the engine's network
//           process and its web processes in the order they started, each with the time from
//           exec to its start.
// Run: node bench/startup_bench.mjs (after building; TARVIX_BUILD_DIR, TARVIX_BENCH_RUNS=5, TARVIX_BENCH_IDLE_MS=2000;
// TARVIX_BENCH_BASELINE=<another tarvix executable> adds it as "before" to the same run;
// TARVIX_BENCH_PROGRAMS=Tarvix,bare2 measures only those; a start that does not settle within
// TARVIX_BENCH_LIMIT_MS, 90000 by default, ends the run, with a screenshot at TARVIX_BENCH_SHOT when set).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os, { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildDir, processTree, startX } from '../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = Number(process.env.TARVIX_BENCH_RUNS ?? 5);
const pages = 134;
// A paint that changes this many pixels is the window changing; smaller ones (a caret, a button
// turning from grey to black) are not. Nor are scrollbar
// strips, rectangles at most this wide or tall: the engine's overlay scrollbar fades out for three
// seconds once a page is still, repainting its strip every frame, in every program alike.
const kBigPaint = 2000;
const kStrip = 24;
// How long the screen stays still after the last big paint, which is also when the memory is
// taken (TARVIX_BENCH_IDLE_MS: a longer wait shows the memory the engine gives back late, as its
// garbage collector's helper threads end after 10 s idle), and how much longer it must stay still
// for that paint to have been the last.
const stillMs = Number(process.env.TARVIX_BENCH_IDLE_MS ?? 2000);
const confirmMs = 2000;
const region = '400x300+440+362';  // the middle of the 1280x1024 screen
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Pages full of text lines in a standard font, like a report.
function benchPdf() {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-startup-'));
  const file = path.join(folder, 'report.pdf');
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', null, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  const kids = [];
  for (let page = 1; page <= pages; page++) {
    let content = 'BT /F1 11 Tf 14 TL 56 760 Td';
    for (let line = 1; line <= 48; line++) {
      content += ` (Page ${page}, line ${line}: the quick brown fox jumps over the lazy dog, 0123456789.) Tj T*`;
    }
    content += ' ET';
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
    const contentRef = objects.length;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${contentRef} 0 R ` +
                 '/Resources << /Font << /F1 3 0 R >> >> >>');
    kids.push(`${objects.length} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages} >>`;
  let text = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((object, i) => { offsets.push(text.length); text += `${i + 1} 0 obj\n${object}\nendobj\n`; });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  writeFileSync(file, text, 'latin1');
  return file;
}

// One grey byte a pixel of the middle of the screen.
function shot(display) {
  return execFileSync('import', ['-display', display, '-window', 'root', '-crop', region, '+repage', '-depth', '8', 'gray:-'],
                      { maxBuffer: 1 << 24 });
}

function greyLevels(pixels) {
  const seen = new Set();
  for (const value of pixels) seen.add(value);
  return seen.size;
}

// Clock ticks since boot at which a process started; /proc gives it in hundredths of a second.
const kTicksPerSecond = 100;
function startTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
}

// Each process of the tree: its role, its PSS in MiB and when it started, in ms after the program.
function processes(root) {
  const rootStart = startTicks(root);
  const found = [];
  for (const pid of processTree(root)) {
    try {
      const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const pss = Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)?.[1] ?? 0) / 1024;
      const role = pid === root ? 'program' : comm.startsWith('WebKitNetwork') ? 'network' : comm.startsWith('WebKitWeb') ? 'web' : comm;
      found.push({ role, pss, startMs: ((startTicks(pid) - rootStart) * 1000) / kTicksPerSecond });
    } catch {}  // ended meanwhile
  }
  found.sort((a, b) => a.startMs - b.startMs);
  let web = 0;
  for (const process of found) if (process.role === 'web') process.role = `web ${++web}`;
  return found;
}

// Starts the program under the paint watcher and waits for its window to settle: returns the
// time of the last big paint, the PSS of the tree 2 s after it, and every big paint's time.
async function measure(display, command, args, env) {
  const home = mkdtempSync(path.join(tmpdir(), 'startup-bench-home-'));
  const watcher = spawn(path.join(buildDir, 'bench/paint_watch'), [command, ...args], {
    env: { PATH: process.env.PATH, DISPLAY: display, HOME: home, XDG_RUNTIME_DIR: home, XDG_CONFIG_HOME: path.join(home, '.config'),
           XDG_DATA_HOME: path.join(home, '.local/share'), NO_AT_BRIDGE: '1', ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let pid = null;
  let execSeen = 0;  // performance.now() when the watcher said the program started
  let ended = null;
  const bigPaints = [];
  let pixels = 0;  // changed by the paint being received, outside scrollbar strips
  let pending = '';
  watcher.stdout.setEncoding('utf8');
  watcher.stdout.on('data', (chunk) => {
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      const [first, second] = line.split(' ');
      if (first === 'exec') { pid = Number(second); execSeen = performance.now(); continue; }
      if (first === 'ended') { ended = Number(second); continue; }
      const [at, , , width, height, changed, last] = line.split(' ').map(Number);
      if (width > kStrip && height > kStrip) pixels += changed;
      if (!last) continue;
      if (pixels >= kBigPaint) bigPaints.push(at);
      pixels = 0;
    }
  });
  try {
    // The settled candidate: the last big paint, and the tree's memory 2 s after it.
    let sampledFor = null;
    let sample = null;
    for (;;) {
      await sleep(20);
      if (ended !== null) throw new Error(`${command} ended with ${ended}`);
      if (pid === null) continue;
      const now = performance.now() - execSeen;
      if (now > Number(process.env.TARVIX_BENCH_LIMIT_MS ?? 90000)) {
        if (process.env.TARVIX_BENCH_SHOT) execFileSync('import', ['-display', display, '-window', 'root', process.env.TARVIX_BENCH_SHOT]);
        throw new Error(`${command} did not settle in time: last big paints at ${bigPaints.slice(-5).map(Math.round).join(', ')} ms, ` +
                        `${greyLevels(shot(display))} grey levels in the middle of the screen`);
      }
      const last = bigPaints.at(-1);
      if (last === undefined || now - last < stillMs) continue;
      if (sampledFor !== last) {
        // Still for 2 s: the document must be on the screen, or this is only a pause.
        if (greyLevels(shot(display)) < 8) continue;
        sampledFor = last;
        sample = processes(pid);
      }
      if (now - last >= stillMs + confirmMs) {
        return { settledMs: last, pssMiB: sample.reduce((sum, process) => sum + process.pss, 0), tree: sample,
                 paints: bigPaints.length };
      }
    }
  } finally {
    if (pid !== null && ended === null) { try { process.kill(pid, 'SIGTERM'); } catch {} }
    await new Promise((resolve) => (watcher.exitCode !== null || watcher.signalCode !== null ? resolve() : watcher.on('exit', resolve)));
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const pdf = benchPdf();
const programs = {
  Tarvix: [path.join(buildDir, 'tarvix'), [pdf]],
  bare: [path.join(buildDir, 'bench/bare_viewer'), [pdf, path.resolve(here, '../dist/nocturne.html'), '--rester']],
  // The same bare program with a web process a view, as Tarvix has: the engine's own price of the
  // second process, which no code of ours can take back.
  bare2: [path.join(buildDir, 'bench/bare_viewer'), [pdf, path.resolve(here, '../dist/nocturne.html'), '--rester'],
          { BARE_VIEWER_TWO_PROCESSES: '1' }],
  evince: ['evince', [pdf]],
};
if (process.env.TARVIX_BENCH_BASELINE) programs.before = [process.env.TARVIX_BENCH_BASELINE, [pdf]];
if (process.env.TARVIX_BENCH_PROGRAMS) {
  const chosen = process.env.TARVIX_BENCH_PROGRAMS.split(',');
  for (const name of Object.keys(programs)) if (!chosen.includes(name)) delete programs[name];
}
const x = await startX();
try {
  const results = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
  for (let i = 0; i < runs; i++) {
    // In turn, so that a drift of the machine's speed touches all alike.
    for (const [name, [command, args, env]] of Object.entries(programs)) {
      results[name].push(await measure(x.display, command, args, env));
    }
  }
  const load = os.loadavg().map((value) => value.toFixed(2)).join(' ');
  console.log(`runs: ${runs} each, medians; document: ${pages} pages; load average ${load}`);
  const figures = {};
  for (const [name, list] of Object.entries(results)) {
    figures[name] = { settledMs: median(list.map((r) => r.settledMs)), pssMiB: median(list.map((r) => r.pssMiB)) };
    console.log(`${name.padEnd(7)} exec to window settled ${figures[name].settledMs.toFixed(0).padStart(6)} ms   PSS ${stillMs / 1000} s after ` +
                `${figures[name].pssMiB.toFixed(1).padStart(7)} MiB   (all: ${list.map((r) => r.settledMs.toFixed(0)).join(' ')} ms; ` +
                `big paints: ${list.map((r) => r.paints).join(' ')})`);
  }
  console.log('per process, medians: PSS MiB (ms from exec to its start)');
  for (const [name, list] of Object.entries(results)) {
    const roles = [...new Set(list.flatMap((r) => r.tree.map((process) => process.role)))];
    const cells = roles.map((role) => {
      const of = list.map((r) => r.tree.find((process) => process.role === role)).filter(Boolean);
      return `${role} ${median(of.map((p) => p.pss)).toFixed(1)} (${median(of.map((p) => p.startMs)).toFixed(0)})`;
    });
    console.log(`  ${name.padEnd(7)} ${cells.join(', ')}`);
  }
  for (const other of Object.keys(figures).filter((name) => name !== 'Tarvix')) {
    if (!figures.Tarvix) break;
    console.log(`ratio Tarvix / ${other}: time ${(figures.Tarvix.settledMs / figures[other].settledMs).toFixed(2)}, ` +
                `memory ${(figures.Tarvix.pssMiB / figures[other].pssMiB).toFixed(2)}`);
  }
} finally {
  x.stop();
}
