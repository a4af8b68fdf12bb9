// Hostile documents in the real program: a file that makes the built-in viewer grow without end
// costs the web process it runs in, never the program or the machine's memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, copyFileSync, ftruncateSync, mkdtempSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, processTree, useX, treePssMiB } from './harness.mjs';
import { pdf_from_objects } from '../pages/support/make-pdf.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
const x = useX();

// The web processes may use 1 GiB each before the engine stops them, and it looks every half
// second; a runaway viewer adds a few hundred MiB between two looks. The program, its network
// process, the bar's page and that overshoot fit in 1 GiB more. Without the limit the same file
// takes 11 GB and more.
const treeBoundMiB = 2048;

// A one-page PDF whose Type0 font has a /W array of `entries` numbers: "first last width"
// triplets over wide, distinct ranges of CIDs, each of which a viewer may expand into a table.
function hugeWidthsPdf(file, entries = 1_000_000) {
  const span = 1 << 16;
  const triplets = [];
  for (let i = 0; i + 3 <= entries; i += 3) {
    const first = (i / 3) * span;
    triplets.push(`${first} ${first + span - 1} 1`);
  }
  const content = 'BT /F1 24 Tf 72 720 Td <0001> Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Font /Subtype /Type0 /BaseFont /Huge /Encoding /Identity-H /DescendantFonts [6 0 R] >>',
    '<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Huge /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) ' +
      `/Supplement 0 >> /FontDescriptor 7 0 R /W [${triplets.join(' ')}] >>`,
    '<< /Type /FontDescriptor /FontName /Huge /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 ' +
      '/Descent -200 /CapHeight 700 /StemV 80 >>',
  ];
  const body = pdf_from_objects(objects);
  writeFileSync(file, body);
}

function lastUiState(program) {
  const states = [...program.output.matchAll(/E2E-UI-STATE (.*)\n/g)];
  return states.length ? JSON.parse(states[states.length - 1][1]) : null;
}

test('a font with a million widths costs its web process, and the program goes on', async (t) => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-hostile-'));
  hugeWidthsPdf(path.join(folder, 'huge.pdf'));
  copyFileSync(fixture, path.join(folder, 'small.pdf'));
  const program = new Program(host, {
    display: x.display,
    args: ['huge.pdf', 'small.pdf', '--tarvix-onglet=0'],
    cwd: folder,
    env: { TARVIX_E2E_PRINT_UI_STATE: '1' },
    control: true,
  });
  try {
    let peak = 0;
    const measured = (found) => {
      peak = Math.max(peak, treePssMiB(program.child.pid));
      return found;
    };
    await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/huge\.pdf$/, 180000);
    const bars = () => program.journalLines().filter((line) => line.startsWith('barres mesurées : ')).length;
    const barsBefore = bars();
    const ended = await program.waitFor(
      () => measured(program.journalLines().find((line) => line.startsWith('processus web terminé (document, '))),
      'the document process to end', 120000);
    assert.match(ended, /^processus web terminé \(document, mémoire dépassée\) : file:\/\/.*\/huge\.pdf$/);
    await program.waitForJournal(/^document refusé \(display_failed\) : .*\/huge\.pdf$/);
    // What the user is left with, kept for a look: the home page and the notice naming the file.
    program.screenshot('web-process-ended');
    t.diagnostic(`process tree peak: ${Math.round(peak)} MiB`);
    assert.ok(peak < treeBoundMiB, `the process tree peaked at ${Math.round(peak)} MiB`);

    // A bar whose process went with the document's is loaded again before it is used.
    if (program.journalLines().some((line) => line.startsWith('processus web terminé (chrome, '))) {
      await program.waitFor(() => bars() > barsBefore, 'the bar loaded again');
    }
    const small = await program.waitFor(() => lastUiState(program)?.tabs.find((tab) => tab.name === 'small.pdf'),
                                        'the tab of small.pdf');
    const pages = () => program.journalLines().filter((line) => line === 'page affichée : 1').length;
    const pagesBefore = pages();
    await program.run('chrome', `window.__TARVIX__.invoke('select_tab', { id: ${small.id} })`);
    await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/small\.pdf$/, 180000);
    await program.waitFor(() => lastUiState(program)?.document === 'small.pdf', 'small.pdf shown');
    // The viewer reports its first page once it has drawn the new document.
    await program.waitFor(() => pages() > pagesBefore, 'the first page of small.pdf shown', 180000);
    assert.ok(treePssMiB(program.child.pid) < treeBoundMiB);

    await program.run('chrome', "document.getElementById('fermer').click()");
    assert.deepEqual(await program.exited, { code: 0, signal: null }, 'the close button ends the program');
  } finally {
    await program.stop();
  }
});

// The engine's web processes under the program (the kernel cuts the name to 15 bytes).
function webProcesses(program) {
  return processTree(program.child.pid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
    } catch {
      return false;  // ended meanwhile
    }
  });
}

// Every web process of the program killed at once: the bar is loaded again by itself, the document
// zone goes back to the home page with the notice naming the file, and the next document shows.
test('killed web processes take the bar and the document; both come back', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-killed-'));
  copyFileSync(fixture, path.join(folder, 'first.pdf'));
  copyFileSync(fixture, path.join(folder, 'second.pdf'));
  const program = new Program(host, {
    display: x.display,
    args: ['first.pdf', 'second.pdf', '--tarvix-onglet=0'],
    cwd: folder,
    env: { TARVIX_E2E_PRINT_UI_STATE: '1' },
    control: true,
  });
  try {
    await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/first\.pdf$/, 180000);
    const bars = () => program.journalLines().filter((line) => line.startsWith('barres mesurées : ')).length;
    await program.waitFor(() => bars() > 0, 'the bar loaded', 180000);
    const pages = () => program.journalLines().filter((line) => line === 'page affichée : 1').length;
    await program.waitFor(() => pages() > 0, 'the first page of first.pdf shown', 180000);
    const killed = webProcesses(program);
    assert.ok(killed.length >= 1, 'a web process runs the pages');

    const barsBefore = bars();
    const pagesBefore = pages();
    for (const pid of killed) process.kill(pid, 'SIGKILL');
    await program.waitForJournal(/^processus web terminé \(chrome, plantage\) : tarvix-app:\/\/localhost\/nocturne\.html$/);
    await program.waitForJournal(/^processus web terminé \(document, plantage\) : file:\/\/.*\/first\.pdf$/);
    await program.waitForJournal(/^document refusé \(display_failed\) : .*\/first\.pdf$/);
    await program.waitFor(() => bars() > barsBefore, 'the bar loaded again', 180000);
    // Kept for a look: the bar back, the home page and the notice naming the file.
    program.screenshot('shared-web-process-killed');
    assert.equal(pages(), pagesBefore, 'the file is not shown again by itself');

    const second = await program.waitFor(() => lastUiState(program)?.tabs.find((tab) => tab.name === 'second.pdf'),
                                         'the tab of second.pdf');
    await program.run('chrome', `window.__TARVIX__.invoke('select_tab', { id: ${second.id} })`);
    await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/second\.pdf$/, 180000);
    await program.waitFor(() => pages() > pagesBefore, 'the first page of second.pdf shown', 180000);
    assert.ok(webProcesses(program).every((pid) => !killed.includes(pid)), 'the pages run in new processes');

    await program.run('chrome', "document.getElementById('fermer').click()");
    assert.deepEqual(await program.exited, { code: 0, signal: null }, 'the close button ends the program');
  } finally {
    await program.stop();
  }
});

// The program with two tabs: a 300 MB file of garbage after a PDF header, shown, and a small PDF.
function startWithGarbage(env = {}) {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-garbage-'));
  // Sparse: a header, then zeros the file system does not store.
  const garbage = openSync(path.join(folder, 'garbage.pdf'), 'w');
  writeSync(garbage, '%PDF-1.7\n');
  ftruncateSync(garbage, 300 * 1024 * 1024);
  closeSync(garbage);
  copyFileSync(fixture, path.join(folder, 'small.pdf'));
  return new Program(host, {
    display: x.display,
    args: ['garbage.pdf', 'small.pdf', '--tarvix-onglet=0'],
    cwd: folder,
    env: { TARVIX_E2E_PRINT_UI_STATE: '1', ...env },
    control: true,
  });
}

test('a 300 MB file of garbage after a PDF header leaves the bar answering', async () => {
  const program = startWithGarbage();
  try {
    // The garbage is the shown document: the bar fetches it for its page-format analysis, and the
    // built-in viewer chews on it until its web process passes the memory limit.
    await program.waitFor(() => lastUiState(program)?.document === 'garbage.pdf', 'garbage.pdf shown', 180000);
    await program.waitForJournal(/^document refusé \(display_failed\) : .*\/garbage\.pdf$/, 300000);
    const small = await program.waitFor(() => lastUiState(program)?.tabs.find((tab) => tab.name === 'small.pdf'),
                                        'the tab of small.pdf');
    const pages = () => program.journalLines().filter((line) => line === 'page affichée : 1').length;
    const pagesBefore = pages();
    await program.run('chrome', `window.__TARVIX__.invoke('select_tab', { id: ${small.id} })`);
    await program.waitFor(() => lastUiState(program)?.document === 'small.pdf', 'small.pdf shown', 180000);
    await program.waitFor(() => pages() > pagesBefore, 'the first page of small.pdf shown', 180000);
    await program.run('chrome', "document.getElementById('fermer').click()");
    assert.deepEqual(await program.exited, { code: 0, signal: null }, 'the close button ends the program');
  } finally {
    await program.stop();
  }
});

// Counts the page's calls of `editor_document`, for a test to act in the middle of a read.
const countEditorReads = `(() => {
  const send = window.fetch;
  window.fetch = (url, init) => {
    if (String(url).includes('/ipc/editor_document')) window.__editorReads = (window.__editorReads ?? 0) + 1;
    return send(url, init);
  };
})();`;

test('the bar answers while it reads a 300 MB garbage file for its page formats', async () => {
  const program = startWithGarbage({ TARVIX_E2E_PAGE_SCRIPT: countEditorReads });
  try {
    await program.waitFor(() => lastUiState(program)?.document === 'garbage.pdf', 'garbage.pdf shown', 180000);
    const small = await program.waitFor(() => lastUiState(program)?.tabs.find((tab) => tab.name === 'small.pdf'),
                                        'the tab of small.pdf');
    const pages = () => program.journalLines().filter((line) => line === 'page affichée : 1').length;
    const pagesBefore = pages();
    // The bar's page has loaded once it has reported its heights.
    await program.waitForJournal(/^barres mesurées : /, 180000);
    // PDF.js finds no cross-reference in the garbage and asks for all of it: once the bar has
    // had the first piece, the length and another piece, it is in the middle of reading the file.
    // Then the user picks the other tab.
    await program.run('chrome', `(async () => {
      while ((window.__editorReads ?? 0) < 3) await new Promise((resolve) => setTimeout(resolve, 50));
      window.__TARVIX__.invoke('select_tab', { id: ${small.id} });
    })()`);
    await program.waitFor(() => lastUiState(program)?.document === 'small.pdf', 'small.pdf shown', 120000);
    // The viewer's process may still be busy with the garbage before it takes the new document.
    await program.waitFor(() => pages() > pagesBefore, 'the first page of small.pdf shown', 180000);
    await program.run('chrome', "document.getElementById('fermer').click()");
    assert.deepEqual(await program.exited, { code: 0, signal: null }, 'the close button ends the program');
  } finally {
    await program.stop();
  }
});
