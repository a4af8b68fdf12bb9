// Start-up, languages, second launches and documents of the real program under Xvfb.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, useX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
const tarvix = path.join(buildDir, 'tarvix');
const x = useX();

function documentsFolder() {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-docs-'));
  copyFileSync(fixture, path.join(folder, 'a.pdf'));
  copyFileSync(fixture, path.join(folder, 'b.pdf'));
  writeFileSync(path.join(folder, 'x.pdf'), 'just some text, not a document\n');
  execFileSync('mkfifo', [path.join(folder, 'y.pdf')]);
  return folder;
}

function lastUiState(program) {
  const states = [...program.output.matchAll(/E2E-UI-STATE (.*)\n/g)];
  return states.length ? JSON.parse(states[states.length - 1][1]) : null;
}

test('started in Arabic the pages see a right-to-left language object', async () => {
  const program = new Program(host, {
    display: x.display,
    args: ['--tarvix-langue=ar'],
    env: { TARVIX_E2E_PAGES: path.join(here, 'pages'), TARVIX_E2E_DOCUMENT_URL: 'tarvix-app://localhost/e2e/language.html' },
  });
  try {
    const match = await program.waitForOutput(/E2E-REPORT (.*)\n/, 180000);
    assert.deepEqual(JSON.parse(match[1]), { code: 'ar', dir: 'rtl', pdfjs: 'ar', frozen: true, languages: 15, hasTexts: true });
  } finally {
    await program.stop();
  }
});

test('the first home page writes the ready line once', async () => {
  const program = new Program(tarvix, { display: x.display });
  try {
    await program.waitForJournal(/^fenêtre prête en \d+ ms$/);
    await program.waitForJournal(/^barres mesurées : /);
    assert.equal(program.journalLines().filter((line) => line.startsWith('fenêtre prête')).length, 1);
  } finally {
    await program.stop();
  }
});

test('documents of the command line open as tabs, the chosen one shown', async () => {
  const folder = documentsFolder();
  const program = new Program(host, {
    display: x.display,
    args: ['a.pdf', 'b.pdf', '--tarvix-onglet=0'],
    cwd: folder,
    env: { TARVIX_E2E_PRINT_UI_STATE: '1' },
  });
  try {
    const opened = await program.waitForJournal(/^ouverture en \d+ ms : /, 120000);
    assert.equal(opened.replace(/^ouverture en \d+ ms : /, ''), `file://${folder}/a.pdf`);
    await program.waitFor(() => lastUiState(program)?.mode === 'lecture', 'reading mode');
    const state = lastUiState(program);
    assert.deepEqual(state.tabs.map((tab) => [tab.name, tab.active]), [['a.pdf', true], ['b.pdf', false]]);
    assert.equal(state.document, 'a.pdf');
    // The page is drawn some time after the document opened: the zone under the viewer's own
    // toolbar and above the footer is one grey until the text of the page shows there.
    const { x: left, y: top, width, height } = await program.windowGeometry('a.pdf – Tarvix');
    const pageZone = `${width}x${height - 90 - 40 - 40}+${left}+${top + 90 + 40}`;
    await program.screenshotWhen('document-a', (file) => program.colourCount(file, pageZone) > 50);
  } finally {
    await program.stop();
  }
});

test('a missing file, a text file and a FIFO are refused and the program stays responsive', async () => {
  const folder = documentsFolder();
  const first = new Program(tarvix, { display: x.display, args: ['missing.pdf'], cwd: folder });
  try {
    await first.waitForJournal(/^document refusé \(not_found\) : /);
    for (const [name, key] of [['x.pdf', 'not_pdf'], ['y.pdf', 'unreadable']]) {
      const second = spawnSync(tarvix, [name], { cwd: folder, env: first.environment, timeout: 60000 });
      assert.equal(second.status, 0, `second launch with ${name}`);
      await first.waitForJournal(new RegExp(`^document refusé \\(${key}\\) : ${folder}/${name}$`));
    }
    // Still answering: a good document handed over now opens.
    const third = spawnSync(tarvix, ['b.pdf'], { cwd: folder, env: first.environment, timeout: 60000 });
    assert.equal(third.status, 0);
    const opened = await first.waitForJournal(/^ouverture en \d+ ms : /);
    assert.match(opened, /b\.pdf$/);
    assert.equal(first.journalLines().filter((line) => line.startsWith('ouverture')).length, 1);
  } finally {
    await first.stop();
  }
});

const french = JSON.parse(readFileSync(path.resolve(here, '../../dist/locales/fr.json'), 'utf8'));
const printedNotices = (program, kind) =>
  [...program.output.matchAll(new RegExp(`^E2E-NOTICE ${kind} (.*)$`, 'gm'))].map((match) => JSON.parse(match[1]));

test('a second launch opens only its first PDF; one that cannot be shown is told and leaves no tab', async () => {
  const folder = documentsFolder();
  copyFileSync(fixture, path.join(folder, 'c.pdf'));
  mkdirSync(path.join(folder, 'dossier.pdf'));
  mkdirSync(path.join(folder, 'dossier'));
  const program = new Program(host, {
    display: x.display,
    args: ['a.pdf'],
    cwd: folder,
    env: { TARVIX_E2E_PRINT_UI_STATE: '1', TARVIX_E2E_PRINT_DIALOGS: '1' },
  });
  const handOver = (...names) => {
    const launch = spawnSync(tarvix, names, { cwd: folder, env: program.environment, timeout: 60000 });
    assert.equal(launch.status, 0, `second launch with ${names.join(' ')}`);
  };
  const opened = () => program.journalLines().filter((line) => line.startsWith('ouverture en'));
  const tabsShown = () => lastUiState(program)?.tabs.map((tab) => [tab.name, tab.active]);
  try {
    await program.waitFor(() => opened().length === 1 && lastUiState(program)?.mode === 'lecture', 'a.pdf in reading', 180000);
    // A folder without the PDF name is no document: nothing is said, nothing opens.
    handOver('dossier');
    const refused = [['missing.pdf', 'not_found'], ['x.pdf', 'not_pdf'], ['y.pdf', 'unreadable'],
                     ['dossier.pdf', 'unreadable']];
    for (const [name, key] of refused) {
      handOver(name);
      await program.waitForJournal(new RegExp(`^document refusé \\(${key}\\) : ${folder}/${name}$`), 60000);
      await program.waitFor(() => printedNotices(program, 'error').includes(french.messages[key].replace('{fichier}', name)),
                            `the notice naming ${name}`);
    }
    // Launches are handled in turn: the folder's, before the first refusal, said nothing.
    assert.equal(printedNotices(program, 'error').length, refused.length, 'one notice each, none for the folder');
    // The notices are all on the screen together, none waiting behind another.
    const title = french.messages.error_title;
    await program.waitFor(() => x.findWindows('--onlyvisible', '--name', `^${title}$`).length === refused.length,
                          'every notice on the screen', 60000);
    program.screenshot('second-launch-refusals');

    // Two documents handed over at once: only the first opens. The tabs show no trace of the
    // refused ones.
    handOver('b.pdf', 'c.pdf');
    await program.waitFor(() => opened().length === 2 && lastUiState(program)?.document === 'b.pdf', 'b.pdf shown', 180000);
    assert.match(opened()[1], /\/b\.pdf$/);
    assert.deepEqual(tabsShown(), [['a.pdf', false], ['b.pdf', true]]);
    program.screenshot('second-launch-first-of-two');
    assert.equal(opened().length, 2, 'c.pdf is not opened');
  } finally {
    await program.stop();
  }
});

// The bar reports its page count and formats each time they change, through the host's handler.
const reportFooter = `(() => {
  if (!location.pathname.endsWith('/nocturne.html')) return;
  document.addEventListener('DOMContentLoaded', () => {
    const report = () => window.webkit.messageHandlers.tarvixE2E.postMessage('footer ' + JSON.stringify(
      [document.getElementById('pages').textContent, document.getElementById('formats').textContent]));
    new MutationObserver(report).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
})();`;

test('documents handed to the running program fill the bar\'s page count and formats, the second too', async () => {
  const folder = documentsFolder();
  execFileSync('qpdf', ['--empty', '--pages', fixture, fixture, '--', path.join(folder, 'two.pdf')]);
  const program = new Program(host, {
    display: x.display,
    args: ['--tarvix-langue=fr'],
    cwd: folder,
    env: { TARVIX_E2E_PAGE_SCRIPT: reportFooter },
  });
  const footers = () => [...program.output.matchAll(/^E2E-VIEWER footer (.*)$/gm)].map((match) => JSON.parse(match[1]));
  const handOver = (name) => {
    const launch = spawnSync(tarvix, [name], { cwd: folder, env: program.environment, timeout: 60000 });
    assert.equal(launch.status, 0, `second launch with ${name}`);
  };
  try {
    await program.waitForJournal(/^fenêtre prête en \d+ ms$/, 180000);
    handOver('a.pdf');
    await program.waitFor(() => footers().some(([pages, formats]) => pages === '1 page' && formats === '35 × 71 mm paysage'),
                          'the formats of a.pdf', 180000);
    handOver('two.pdf');
    await program.waitFor(() => footers().some(([pages, formats]) => pages === '2 pages' && formats === '35 × 71 mm paysage'),
                          'the formats of two.pdf', 180000);
    await program.waitFor(() => program.journalLines().filter((line) => line.startsWith('ouverture en')).length === 2,
                          'both documents loaded');
  } finally {
    await program.stop();
  }
});

// Bytes as printf(1) reads them: anything but plain ASCII as an octal escape.
const printfFormat = (bytes) => [...bytes].map((b) => (b > 0x20 && b < 0x7f && b !== 0x5c && b !== 0x25
  ? String.fromCharCode(b) : `\\${b.toString(8).padStart(3, '0')}`)).join('');

// Linux file names are bytes. One from an old archive, in Latin-1, opens as any other, shows with
// replacement characters, and its copy is written next to it under a Latin-1 name of 244 bytes,
// whose temporary sibling must stay within the limit on names. Names with a line feed cannot
// forge a journal line.
test('a document whose name is not UTF-8 opens, shows, and is copied next to itself', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-latin1-'));
  const latin1 = (text) => Buffer.from(text, 'latin1');
  const name = latin1('inété.pdf');
  const copyName = latin1(`copie ${'é'.repeat(244 - 'copie .pdf'.length)}.pdf`);
  assert.equal(copyName.length, 244);
  const original = Buffer.concat([latin1(`${folder}/`), name]);
  const copy = Buffer.concat([latin1(`${folder}/`), copyName]);
  copyFileSync(fixture, original);
  const before = readFileSync(original);
  // Node passes its strings as UTF-8: the shell puts the exact bytes into the argument and TARVIX_COPIE.
  const program = new Program('/bin/sh', {
    display: x.display,
    args: ['-c', 'TARVIX_COPIE="$(printf "$1")"; export TARVIX_COPIE; exec "$0" "$(printf "$2")"', host,
           printfFormat(copy), printfFormat(name)],
    cwd: folder,
    control: true,
    env: { TARVIX_E2E_PRINT_UI_STATE: '1' },
  });
  const shown = 'in\uFFFDt\uFFFD.pdf';
  const shownCopy = `copie ${'\uFFFD'.repeat(234)}.pdf`;
  try {
    // The engine's web process ends on a file URL whose name is not UTF-8: it reads the document
    // through a link of the program's, in the private runtime folder, named as the user sees it.
    const opened = await program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/in%EF%BF%BDt%EF%BF%BD\.pdf$/, 180000);
    assert.ok(opened.includes(`file://${program.environment.XDG_RUNTIME_DIR}/`), opened);
    assert.deepEqual(program.journalLines().filter((line) => line.startsWith('processus web')), []);
    const state = await program.waitFor(() => { const s = lastUiState(program); return s?.mode === 'lecture' ? s : null; }, 'reading mode');
    assert.equal(state.document, shown);
    assert.deepEqual(state.tabs.map((tab) => tab.name), [shown]);
    // The key the bar sends back names the file exactly: its bytes escaped, not replaced.
    assert.match(state.key, new RegExp(`^${folder}/in\\\\xE9t\\\\xE9\\.pdf\\|\\d+$`));
    const title = `${shown} – Tarvix`;
    const { x: left, y: top, width, height } = await program.windowGeometry(title);
    const pageZone = `${width}x${height - 90 - 40 - 40}+${left}+${top + 90 + 40}`;
    await program.screenshotWhen('latin1-name-in-reading', (file) => program.colourCount(file, pageZone) > 50);

    // The annotate page saves the copy as the bar's Ctrl+S asks, once it holds the document.
    await program.run('chrome', 'window.__TARVIX__.invoke("switch_mode", { mode: "edition" })');
    await program.waitForJournal(/^mode édition en \d+ ms : tarvix-app:\/\/localhost\/pdfjs\/web\/viewer\.html/, 180000);
    await program.run('document', `(async () => {
      while (!window.PDFViewerApplication?.pdfDocument) await new Promise((resolve) => setTimeout(resolve, 50));
      await window.__TARVIX__.invoke("save_copy_request");
    })()`);
    await program.waitFor(() => existsSync(copy), 'the copy written', 180000);
    await program.waitFor(() => lastUiState(program)?.mode === 'lecture' && lastUiState(program)?.document === shownCopy,
                          'the copy in reading', 180000);
    assert.deepEqual(readFileSync(original), before, 'the original is untouched');
    const written = readFileSync(copy);
    assert.ok(written.subarray(0, before.length).equals(before), 'the original is a prefix of the copy');
    const checked = path.join(mkdtempSync(path.join(tmpdir(), 'tarvix-latin1-check-')), 'copy.pdf');
    writeFileSync(checked, written);
    execFileSync('qpdf', ['--check', checked]);
    // Nothing else was left beside them: the temporary sibling was renamed into the copy.
    assert.deepEqual(readdirSync(folder, { encoding: 'buffer' }).map((entry) => entry.toString('latin1')).sort(),
                     [copyName.toString('latin1'), name.toString('latin1')].sort());

    // A name holding a line feed stays on its journal line.
    const launch = spawnSync(tarvix, ['absent\nfaux : ligne.pdf'], { cwd: folder, env: program.environment, timeout: 60000 });
    assert.equal(launch.status, 0);
    await program.waitForJournal(new RegExp(`^document refusé \\(not_found\\) : ${folder}/absent\\\\nfaux : ligne\\.pdf$`));
    assert.deepEqual(program.journalLines().filter((line) => line.startsWith('faux')), []);
  } finally {
    await program.stop();
  }
});
