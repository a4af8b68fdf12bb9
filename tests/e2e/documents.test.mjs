// Start-up, languages, second launches and documents of the real program under Xvfb.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, startX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
const tarvix = path.join(buildDir, 'tarvix');
let x;

before(async () => { x = await startX(); });
after(() => x.stop());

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

function windowNames(display) {
  return spawnSync('xwininfo', ['-display', display, '-root', '-tree'], { encoding: 'utf8' }).stdout;
}

test('started in Arabic the pages see a right-to-left language object', async () => {
  const program = new Program(host, {
    display: x.display,
    args: ['--tarvix-langue=ar'],
    env: { TARVIX_E2E_PAGES: path.join(here, 'pages'), TARVIX_E2E_DOCUMENT_URL: 'tarvix-app://localhost/e2e/language.html' },
  });
  try {
    const match = await program.waitForOutput(/E2E-REPORT (.*)\n/, 60000);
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
    const opened = await program.waitForJournal(/^ouverture en \d+ ms : /, 30000);
    assert.equal(opened.replace(/^ouverture en \d+ ms : /, ''), `file://${folder}/a.pdf`);
    await program.waitFor(() => lastUiState(program)?.mode === 'lecture', 'reading mode');
    const state = lastUiState(program);
    assert.deepEqual(state.tabs.map((tab) => [tab.name, tab.active]), [['a.pdf', true], ['b.pdf', false]]);
    assert.equal(state.document, 'a.pdf');
    await program.waitFor(() => windowNames(x.display).includes('a.pdf – Tarvix'), 'the window title');
    // The page is drawn some time after the document opened: the zone under the viewer's own
    // toolbar and above the footer is one grey until the text of the page shows there.
    const { x: left, y: top, width, height } = program.windowGeometry('a.pdf – Tarvix');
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
      const second = spawnSync(tarvix, [name], { cwd: folder, env: first.environment, timeout: 20000 });
      assert.equal(second.status, 0, `second launch with ${name}`);
      await first.waitForJournal(new RegExp(`^document refusé \\(${key}\\) : ${folder}/${name}$`));
    }
    // Still answering: a good document handed over now opens.
    const third = spawnSync(tarvix, ['b.pdf'], { cwd: folder, env: first.environment, timeout: 20000 });
    assert.equal(third.status, 0);
    const opened = await first.waitForJournal(/^ouverture en \d+ ms : /);
    assert.match(opened, /b\.pdf$/);
    assert.equal(first.journalLines().filter((line) => line.startsWith('ouverture')).length, 1);
  } finally {
    await first.stop();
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
    const launch = spawnSync(tarvix, [name], { cwd: folder, env: program.environment, timeout: 20000 });
    assert.equal(launch.status, 0, `second launch with ${name}`);
  };
  try {
    await program.waitForJournal(/^fenêtre prête en \d+ ms$/, 60000);
    handOver('a.pdf');
    await program.waitFor(() => footers().some(([pages, formats]) => pages === '1 page' && formats === '35 × 71 mm paysage'),
                          'the formats of a.pdf', 60000);
    handOver('two.pdf');
    await program.waitFor(() => footers().some(([pages, formats]) => pages === '2 pages' && formats === '35 × 71 mm paysage'),
                          'the formats of two.pdf', 60000);
    await program.waitFor(() => program.journalLines().filter((line) => line.startsWith('ouverture en')).length === 2,
                          'both documents loaded');
  } finally {
    await program.stop();
  }
});
