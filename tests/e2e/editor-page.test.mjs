// The editing page in the real program under Xvfb: each editing mode shows the document's pages
// in PDF.js, Read leaves at once when nothing changed, and unsaved work is settled before leaving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, useX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const onePage = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_editor_page_host');
// PDF.js in WebKit under Xvfb can take several seconds for its first document.
const loadTimeout = 180000;
const kFallbackLine = /n'a pas répondu/;
const x = useX();

class EditorProgram extends Program {
  constructor(folder, env = {}) {
    const control = path.join(mkdtempSync(path.join(tmpdir(), 'tarvix-control-')), 'control');
    writeFileSync(control, '');
    super(host, { display: x.display, args: ['a.pdf'], cwd: folder, env: { TARVIX_E2E_CONTROL: control, ...env } });
    this.control = control;
  }

  send(line) { appendFileSync(this.control, `${line}\n`); }

  // Runs `act` in a web view once `ready` holds there, checking again every 100 ms in the page.
  when(view, ready, act) {
    this.send(`script ${view} (function step() { try { if (${ready}) { ${act}; return; } } catch (e) {} ` +
              'setTimeout(step, 100); })();');
  }

  click(mode) {
    this.when('chrome', `!document.getElementById('mode-${mode}').disabled`, `document.getElementById('mode-${mode}').click()`);
  }

  uiStates() { return [...this.output.matchAll(/E2E-UI-STATE (.*)\n/g)].map((match) => JSON.parse(match[1])); }
  reports() { return [...this.output.matchAll(/E2E-REPORT (.*)\n/g)].map((match) => match[1]); }

  // The bar page has loaded and reported its bars (scripts sent to it now stay in it), and the
  // document is shown for reading.
  async ready() {
    await this.waitForJournal(/^barres mesurées : /, loadTimeout);
    await this.waitForJournal(/^ouverture en \d+ ms : file:/, loadTimeout);
    await this.waitForMode('lecture');
  }

  waitForMode(mode, timeoutMs = loadTimeout) {
    return this.waitFor(() => this.uiStates().at(-1)?.mode === mode, `mode ${mode}`, timeoutMs);
  }

  // The editing page says how many pages PDF.js shows once the first one is drawn.
  async shownPages(tag) {
    this.when('document', "window.PDFViewerApplication && PDFViewerApplication.pagesCount > 0 && " +
                          "document.querySelector('.page[data-loaded] canvas')",
              `fetch('/e2e-report/' + encodeURIComponent('${tag} ' + PDFViewerApplication.pagesCount))`);
    const line = await this.waitFor(() => this.reports().find((r) => r.startsWith(`${tag} `)), `report ${tag}`, loadTimeout);
    return Number(line.split(' ')[1]);
  }

  // Every page that shows in the viewer's area is drawn: what a screenshot may be taken of.
  async drawnInView(tag) {
    const inView = "[...document.querySelectorAll('#viewerContainer .page')].filter((p) => { " +
      "const r = p.getBoundingClientRect(), v = document.getElementById('viewerContainer').getBoundingClientRect(); " +
      'return r.bottom > v.top && r.top < v.bottom; })';
    this.when('document', `${inView}.length > 0 && ${inView}.every((p) => p.dataset.loaded && p.querySelector('canvas'))`,
              `fetch('/e2e-report/' + encodeURIComponent('${tag} drawn'))`);
    await this.waitFor(() => this.reports().includes(`${tag} drawn`), `${tag}: the pages in view drawn`, loadTimeout);
  }
}

function documentsFolder() {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-editor-page-'));
  execFileSync('qpdf', ['--empty', '--pages', onePage, onePage, onePage, onePage, '--', path.join(folder, 'a.pdf')]);
  return folder;
}

// The three modes are rows of one program start: each is entered from reading and left back to it,
// which is what a fresh start would give each of them.
test('each editing mode shows the document\'s pages, and Read leaves at once when nothing changed', async (t) => {
  const program = new EditorProgram(documentsFolder());
  try {
    await program.ready();
    for (const mode of ['edition', 'caviardage', 'modification']) {
      await t.test(mode, async () => {
        program.click(mode);
        await program.waitForMode(mode);
        assert.equal(await program.shownPages(mode), 4, 'the four pages are shown');
        await program.drawnInView(mode);
        program.screenshot(`editor-page-${mode}`);
        program.click('lecture');
        await program.waitForMode('lecture');
        assert.deepEqual(program.journalLines().filter((line) => kFallbackLine.test(line)), [],
                         'the page itself answered');
      });
    }
  } finally {
    await program.stop();
  }
});

test('leaving with unsaved work asks first, and stays or leaves as answered', async () => {
  const program = new EditorProgram(documentsFolder(), { TARVIX_E2E_DISCARD: '1' });
  try {
    await program.ready();
    program.click('edition');
    await program.waitForMode('edition');
    await program.shownPages('loaded');
    // What an editor does when the user adds an annotation: PDF.js's storage changes.
    program.when('document', 'PDFViewerApplication.pdfDocument',
                 "PDFViewerApplication.pdfDocument.annotationStorage.setValue('e2e', { value: 'x' })");
    await program.waitFor(() => program.uiStates().at(-1)?.unsaved === true, 'the bar knows of unsaved work', loadTimeout);

    program.click('lecture');
    await program.waitForOutput(/E2E-DISCARD asked\n/, loadTimeout);
    program.send('discard no');
    // The page is still there and answers: its pages are still shown.
    assert.equal(await program.shownPages('kept'), 4);
    assert.equal(program.uiStates().at(-1).mode, 'edition');

    program.click('lecture');
    await program.waitFor(() => program.output.match(/E2E-DISCARD asked\n/g)?.length === 2, 'asked again', loadTimeout);
    assert.ok(program.uiStates().every((state, i, all) => i < all.length - 1 || state.mode === 'edition'));
    program.send('discard yes');
    await program.waitForMode('lecture').catch((error) => { program.screenshot('editor-page-stuck'); throw error; });
    assert.equal(program.uiStates().at(-1).unsaved, false);
    assert.deepEqual(program.journalLines().filter((line) => kFallbackLine.test(line)), []);
  } finally {
    await program.stop();
  }
});
