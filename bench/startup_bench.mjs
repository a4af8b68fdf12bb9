// Start-up benchmark: time from exec to the window being ready, and the resident memory of the
// idle program with all its processes, for Tarvix and for evince opening the same PDF, in one run.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Program, buildDir, startX } from '../tests/e2e/harness.mjs';

const runs = Number(process.env.TARVIX_BENCH_RUNS ?? 5);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function samplePdf() {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-bench-'));
  const file = path.join(folder, 'sample.pdf');
  const body = 'BT /F1 24 Tf 72 720 Td (Tarvix start-up benchmark) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${body.length} >>\nstream\n${body}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let text = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((object, i) => { offsets.push(text.length); text += `${i + 1} 0 obj\n${object}\nendobj\n`; });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  writeFileSync(file, text);
  return file;
}

// Resident memory of a process and all its descendants, in KiB.
function treeRssKiB(rootPid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* the process ended meanwhile */ }
  }
  let total = 0;
  const pending = [rootPid];
  while (pending.length) {
    const pid = pending.pop();
    try {
      const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
      if (match) total += Number(match[1]);
    } catch { /* gone */ }
    pending.push(...(children.get(pid) ?? []));
  }
  return total;
}

function windowNamed(display, name) {
  const tree = spawnSync('xwininfo', ['-display', display, '-root', '-tree'], { encoding: 'utf8' }).stdout ?? '';
  return tree.includes(name);
}

async function measureTarvix(display, pdf) {
  const started = performance.now();
  const program = new Program(path.join(buildDir, 'tarvix'), { display });
  const line = await program.waitForJournal(/^fenêtre prête en \d+ ms$/, 60000);
  const readyMs = performance.now() - started;
  await sleep(2000);  // idle
  const rss = treeRssKiB(program.child.pid);
  await program.stop();
  return { readyMs, loggedMs: Number(line.match(/(\d+) ms/)[1]), rss };
}

async function measureEvince(display, pdf) {
  const home = mkdtempSync(path.join(tmpdir(), 'evince-bench-'));
  const started = performance.now();
  const child = (await import('node:child_process')).spawn('evince', [pdf], {
    env: { PATH: process.env.PATH, DISPLAY: display, HOME: home, XDG_RUNTIME_DIR: home, NO_AT_BRIDGE: '1' },
    stdio: 'ignore',
  });
  const name = path.basename(pdf);
  while (!windowNamed(display, name)) {
    if (performance.now() - started > 60000) throw new Error('evince showed no window');
    await sleep(20);
  }
  const readyMs = performance.now() - started;
  await sleep(2000);
  const rss = treeRssKiB(child.pid);
  child.kill('SIGTERM');
  return { readyMs, rss };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const x = await startX();
try {
  const pdf = samplePdf();
  const ours = [];
  const theirs = [];
  for (let i = 0; i < runs; i++) {
    ours.push(await measureTarvix(x.display, pdf));
    theirs.push(await measureEvince(x.display, pdf));
  }
  const tarvixReady = median(ours.map((r) => r.readyMs));
  const evinceReady = median(theirs.map((r) => r.readyMs));
  const tarvixRss = median(ours.map((r) => r.rss));
  const evinceRss = median(theirs.map((r) => r.rss));
  console.log(`runs: ${runs} (medians)`);
  console.log(`Tarvix: exec to "fenêtre prête" ${tarvixReady.toFixed(0)} ms (journal says ${median(ours.map((r) => r.loggedMs))} ms), idle RSS ${(tarvixRss / 1024).toFixed(1)} MiB`);
  console.log(`evince: exec to window shown  ${evinceReady.toFixed(0)} ms, idle RSS ${(evinceRss / 1024).toFixed(1)} MiB`);
  console.log(`ratio start-up Tarvix / evince: ${(tarvixReady / evinceReady).toFixed(2)}`);
  console.log(`ratio memory   Tarvix / evince: ${(tarvixRss / evinceRss).toFixed(2)}`);
} finally {
  x.stop();
}
