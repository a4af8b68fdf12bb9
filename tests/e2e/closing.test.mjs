// Closing the window and leaving a mode in the real program under Xvfb never give up unsaved work
// without the user's "yes": the bar's close button, Alt+F4 (the window manager's close) and the
// bar's Read button each meet the discard question, answered with the pointer or the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, useX } from './harness.mjs';
import { PageSession } from './page_session.mjs';
import { pdf_from_objects } from '../pages/support/make-pdf.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
const messages = JSON.parse(readFileSync(path.resolve(here, '../../dist/locales/fr.json'), 'utf8')).messages;
// PDF.js and the dialogs can be slow to come up under Xvfb on a loaded machine.
const slow = 90000;
const silentLine = /^la page d'édition n'a pas répondu en \d+ ms/;
// What the program did for a page that stayed silent without asking anybody.
const carriedOutUnasked = /^la page d'édition n'a pas répondu en \d+ ms : (retour à la lecture|fermeture de la fenêtre)$/;
const x = useX();

// One landscape page in Helvetica with two lines of text, checked sound by qpdf.
function writeDocument(folder, name) {
  const content = 'BT /F1 20 Tf 40 220 Td (Dear reader of Tarvix) Tj ET\nBT /F1 14 Tf 40 120 Td (This line stays) Tj ET';
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [4 0 R] /Count 1 >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 300] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`];
  const body = pdf_from_objects(objects);
  const file = path.join(folder, name);
  writeFileSync(file, body);
  execFileSync('qpdf', ['--check', file]);
  return file;
}

const dialogReports = (program, title) => [...program.output.matchAll(/^E2E-DIALOG (.*)$/gm)]
  .map((match) => JSON.parse(match[1])).filter((report) => report.title === title);
// A right-to-left language wraps each line of a question in direction marks.
const withoutMarks = (text) => text.replace(/[\u202A-\u202E]/g, '');
const uiStates = (program) => [...program.output.matchAll(/E2E-UI-STATE (.*)\n/g)].map((match) => JSON.parse(match[1]));
const lastUiState = (program) => uiStates(program).at(-1);
const running = (program) => program.child.exitCode === null && program.child.signalCode === null;

// The program on one document, with a control file through which the test runs scripts in its
// pages; a page answers through a command name the program refuses and journals.
class Session extends PageSession {
  constructor(args = ['doc.pdf'], { home, env = {} } = {}) {
    const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-closing-'));
    writeDocument(folder, 'doc.pdf');
    const control = path.join(folder, 'control');
    writeFileSync(control, '');
    super(new Program(host, {
      display: x.display, cwd: folder, args, home,
      env: { TARVIX_E2E_PRINT_UI_STATE: '1', TARVIX_E2E_CONTROL: control, ...env },
    }), control, slow);
    this.folder = folder;
  }

  async opened() {
    await this.program.waitForJournal(/^ouverture en \d+ ms : file:\/\/.*\/doc\.pdf/, slow);
    await this.program.windowGeometry(undefined, { timeoutMs: slow });
    await this.program.barReady();
  }

  // A mode button of the bar, pressed with the pointer once the bar enables it.
  async switchMode(mode, label) {
    if (!this.offsets.has('chrome')) {
      const window = await this.program.windowGeometry(undefined, { timeoutMs: slow });
      await this.calibrate('chrome', window.x + 20, window.y + 10);
    }
    await this.clickElement('chrome', `#mode-${mode}`);
    await this.program.waitForJournal(new RegExp(`^${label} en \\d+ ms : tarvix-app://localhost/pdfjs/web/viewer\\.html`), slow);
    const window = await this.program.windowGeometry(undefined, { timeoutMs: slow });
    await this.calibrate('document', Math.round(window.x + window.width / 2), Math.round(window.y + window.height / 2));
  }

  // Screen points of PDF points of page 1, once it is rendered with the layer our tools add and
  // stands still.
  async pagePoints(layerClass, points) {
    const layout = await this.still('document', `() => {
      const view = window.PDFViewerApplication?.pdfViewer?.getPageView(0);
      if (!view || view.renderingState !== 3) return { not: 'not rendered' };
      const layer = view.div.querySelector(${JSON.stringify(`.${layerClass}`)});
      if (!layer) return { not: 'no layer' };
      const r = layer.getBoundingClientRect();
      return { left: r.left, top: r.top, points: ${JSON.stringify(points)}.map(([x, y]) => view.viewport.convertToViewportPoint(x, y)) };
    }`, 'page 1');
    return layout.points.map(([vx, vy]) => this.screen('document', layout.left + vx, layout.top + vy));
  }

  // The bar's close button, as the user clicks it.
  closeButton() {
    this.run('chrome', "document.getElementById('fermer').click()");
  }

  // Alt+F4 on the main window: the window manager's own close.
  async altF4() {
    const id = await this.program.mainWindow(slow);
    await x.activate(id, slow);
    x.xdotool('key', '--clearmodifiers', 'alt+F4');
  }

  // The question titled `title` once it is shown, settled, has the keyboard and is drawn: its
  // place on the screen.
  async question(title, picture) {
    const geometry = await this.program.windowGeometry(title, { timeoutMs: slow });
    await this.program.waitForActive(title, slow);
    return this.program.waitFor(() => {
      const now = this.program.lookAtWindow(title);
      const same = now && ['x', 'y', 'width', 'height'].every((key) => now[key] === geometry[key]);
      return same && this.program.colourCount(this.program.screenshot(picture),
        `${geometry.width}x${geometry.height}+${geometry.x}+${geometry.y}`) > 20 ? geometry : undefined;
    }, `"${title}" drawn where it settled`, slow);
  }

  // "No": Escape closes the question, which keeps the work.
  async keep(title, picture) {
    await this.question(title, picture);
    x.xdotool('key', 'Escape');
    await this.program.waitFor(() => x.findWindows('--onlyvisible', '--name', `^${title}$`).length === 0,
                               `"${title}" gone`, slow);
  }

  // The question titled `title` as GTK shows it (text, buttons, direction), once it is up and is
  // a showing after the `before` first ones: the program prints each dialog it maps when started
  // with TARVIX_E2E_PRINT_WINDOWS.
  async shownQuestion(title, picture, before) {
    await this.question(title, picture);
    return this.program.waitFor(() => dialogReports(this.program, title)[before], `showing ${before + 1} of "${title}"`, slow);
  }

  // "Yes": the confirming button, the right one of the two.
  async discard(title, picture) {
    const box = await this.question(title, picture);
    x.xdotool('mousemove', box.x + Math.round(box.width * 0.75), box.y + box.height - 12, 'click', 1);
  }

  async endsWell() {
    assert.deepEqual(await this.program.exited, { code: 0, signal: null }, 'the program ended by its window closing');
    assert.ok(!this.program.journalLines().some((line) => carriedOutUnasked.test(line)), 'nothing was done without an answer');
  }

}

test('without unsaved work the window closes at once, in reading and in an editing mode', async () => {
  const reading = new Session();
  try {
    await reading.opened();
    await reading.program.waitFor(() => lastUiState(reading.program)?.mode === 'lecture', 'reading');
    reading.closeButton();
    await reading.endsWell();
  } finally {
    await reading.stop();
  }
  const editing = new Session();
  try {
    await editing.opened();
    await editing.switchMode('caviardage', 'mode caviardage');
    await editing.until('document', 'Boolean(window.tarvixRedaction)', (value) => value === true, 'the redaction tools');
    await editing.altF4();
    await editing.endsWell();
  } finally {
    await editing.stop();
  }
});

// A job the window's close cannot stop (a long drawing, a hostile document's decoding) answers no
// one once the window is gone: it must not keep the program alive, windowless, for as long as it
// runs. The program ends a few seconds after its window, and its journal says what it left.
test('a job still running when the window closes does not keep the program alive', async () => {
  const session = new Session(['doc.pdf'], { env: { TARVIX_E2E_ENDLESS_JOB: '1' } });
  try {
    await session.opened();
    await session.program.waitForOutput(/^E2E-JOB-RUNNING$/m, slow);
    await session.program.waitFor(() => lastUiState(session.program)?.mode === 'lecture', 'reading');
    session.closeButton();
    await session.program.waitFor(() => session.program.mainWindowId() === null || !running(session.program),
                                  'the window gone', slow);
    await session.program.waitFor(() => !running(session.program), 'the program\'s end once its window is gone', slow);
    await session.endsWell();
    assert.ok(session.program.journalLines().includes('fin du programme : 1 travail(s) en cours abandonné(s)'),
              session.program.journalLines().join('\n'));
  } finally {
    await session.stop();
  }
});

test('annotate: an ink stroke still being drawn is asked about at the bar\'s close and at Alt+F4', async () => {
  const session = new Session();
  try {
    await session.opened();
    await session.switchMode('edition', 'mode édition');
    await session.until('document', 'PDFViewerApplication.pdfViewer?.getPageView(0)?.renderingState === 3',
      (value) => value === true, 'the annotate page ready');
    await session.clickElement('document', '#editorInkButton');
    await session.until('document', 'PDFViewerApplication.pdfViewer.annotationEditorMode', (value) => value === 15, 'the ink tool on');
    await session.dragSeen('document', await session.pagePoints('tarvix-zones', [[220, 90], [260, 90], [300, 90], [340, 90]]));
    const strokes = 'document.querySelectorAll("#viewerContainer .annotationEditorLayer svg path, #viewerContainer .draw path").length';
    await session.until('document', strokes, (count) => count > 0, 'the stroke shown');

    session.closeButton();
    await session.keep(messages.discard_title, 'closing-annotate-question');
    assert.ok(running(session.program), 'no: the window stays');
    assert.ok(await session.ask('document', strokes) > 0, 'no: the stroke stays');
    await session.program.waitFor(() => lastUiState(session.program)?.unsaved === true, 'the stroke counted as unsaved');
    assert.equal(lastUiState(session.program).mode, 'edition');

    await session.altF4();
    await session.discard(messages.discard_title, 'closing-annotate-question-again');
    await session.endsWell();
  } finally {
    await session.stop();
  }
});

test('redaction: shapes are asked about at Alt+F4; in fullscreen a yes closes and keeps the windowed size', async () => {
  const session = new Session();
  try {
    await session.opened();
    await session.switchMode('caviardage', 'mode caviardage');
    await session.until('document', 'Boolean(window.tarvixRedaction)', (value) => value === true, 'the redaction tools');
    const [from, to] = await session.pagePoints('tarvix-zones', [[30, 245], [330, 210]]);
    const steps = [0, 1, 2, 3, 4, 5, 6].map((i) => [Math.round(from[0] + ((to[0] - from[0]) * i) / 6),
      Math.round(from[1] + ((to[1] - from[1]) * i) / 6)]);
    x.xdotool('mousemove', ...steps[0], 'mousedown', 1, ...steps.slice(1).flatMap((point) => ['mousemove', ...point]), 'mouseup', 1);
    await session.program.waitFor(() => lastUiState(session.program)?.zones === 1, 'one shape counted', slow);

    await session.altF4();
    await session.keep(messages.discard_zones_title, 'closing-redact-question');
    assert.ok(running(session.program), 'no: the window stays');
    assert.equal(await session.ask('document', 'tarvixRedaction.zones.length'), 1, 'no: the shape stays');

    session.run('chrome', "window.__TARVIX__.invoke('toggle_fullscreen')");
    await session.program.windowGeometry(undefined, {
      timeoutMs: slow, accept: (box) => box.width === 1280 && box.height === 1024,
    });
    session.closeButton();
    await session.discard(messages.discard_zones_title, 'closing-redact-fullscreen-question');
    await session.endsWell();
  } finally {
    await session.stop();
  }
  // Started again with the same home: the windowed size, not the fullscreen one.
  const again = new Program(host, { display: x.display, home: session.program.home });
  try {
    const size = await again.windowGeometry(undefined, { timeoutMs: slow });
    assert.deepEqual([size.width, size.height], [1100, 800]);
  } finally {
    await again.stop();
  }
});

// Rewrites the first line with the keyboard.
async function editFirstLine(session, text) {
  // Measured once it has stood still: after an edit the page is reopened and put back in place.
  const box = await session.still('document', `() => { const boxes = document.querySelectorAll('.tarvix-lignes .tarvix-ligne:not([hidden])');
    if (boxes.length < 2 || window.tarvixText?.busy) return null; const r = boxes[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }`,
  'the first line box', 10);
  x.xdotool('mousemove', ...session.screen('document', box[0] + box[2] / 2, box[1] + box[3] / 2), 'click', 1);
  await session.until('document', 'document.activeElement?.classList.contains("tarvix-saisie")', (value) => value === true, 'the line input');
  x.xdotool('key', 'ctrl+a');
  x.xdotool('type', '--delay', '20', text);
  x.xdotool('key', 'Return');
}

const firstLine = '(async () => (await tarvixText.lines(0))[0]?.text)()';

test('line editing: Read clicked while the page reloads after an edit asks, and the edit outlives the wait', async () => {
  const session = new Session();
  try {
    await session.opened();
    await session.switchMode('modification', 'mode modification');
    await session.until('document', firstLine, (text) => text === 'Dear reader of Tarvix', 'the lines of page 1');
    // The command of the bar's Read button, sent by the page the moment it turns busy with the
    // edit: a click that the test made would come too late to meet the reload.
    await session.ask('document', `(() => { const watch = () => { if (window.tarvixText?.busy) {
      window.__TARVIX__.invoke('switch_mode', { mode: 'lecture' }); window.__e2eReadAt = performance.now(); return; }
      requestAnimationFrame(watch); }; watch(); return true; })()`);
    await editFirstLine(session, 'Hello Tarvix user');
    const askedAt = Date.now();
    await session.program.waitForJournal(/^ligne modifiée en \d+ ms$/, slow);
    await session.keep(messages.discard_edits_title, 'reading-during-reload-question');
    // The program's wait for the page is over: the edit is still there, in the same mode.
    await session.program.waitFor(() => Date.now() - askedAt > 6000, 'the program\'s wait for the page over', 20000);
    assert.equal(await session.ask('document', firstLine), 'Hello Tarvix user');
    assert.equal(lastUiState(session.program).mode, 'modification');
    assert.equal(lastUiState(session.program).unsaved, true);
    assert.ok(running(session.program));
    session.program.screenshot('line-edit-kept');

    // The window manager's close asks about the same edit; yes ends the program.
    await session.altF4();
    await session.discard(messages.discard_edits_title, 'closing-lines-question');
    await session.endsWell();
  } finally {
    await session.stop();
  }
});

test('a page that stops answering over an edited line: the program asks itself, and only a yes leaves', async () => {
  const session = new Session();
  try {
    await session.opened();
    await session.switchMode('modification', 'mode modification');
    await session.until('document', firstLine, (text) => text === 'Dear reader of Tarvix', 'the lines of page 1');
    await editFirstLine(session, 'Hello Tarvix user');
    await session.until('document', '!tarvixText.busy && tarvixText.modified', (value) => value === true, 'the edit reloaded');
    // The page's scripts stop for 12 s right after it has answered, then the bar's Read button is
    // clicked.
    assert.equal(await session.ask('document', `new Promise((resolve) => {
      resolve('stopping');
      setTimeout(() => { const end = Date.now() + 12000; while (Date.now() < end); }, 0);
    })`), 'stopping');
    session.run('chrome', "document.getElementById('mode-lecture').click()");
    await session.program.waitForJournal(/^la page d'édition n'a pas répondu en 5000 ms : travail non enregistré, question à l'utilisateur$/, slow);
    await session.keep(messages.discard_edits_title, 'silent-page-question');
    await session.program.waitForJournal(/^travail non enregistré gardé$/, slow);
    // The page wakes up and answers the same request: it is not asked twice.
    assert.equal(await session.ask('document', firstLine), 'Hello Tarvix user');
    assert.equal(lastUiState(session.program).mode, 'modification');

    // Read again, the page answering: its own question, and yes shows reading.
    await session.clickElement('chrome', '#mode-lecture');
    await session.discard(messages.discard_edits_title, 'read-question');
    await session.program.waitFor(() => lastUiState(session.program)?.mode === 'lecture', 'reading', slow);
    assert.equal(session.program.journalLines().filter((line) => silentLine.test(line)).length, 1);
  } finally {
    await session.stop();
  }
});

// Draws one redaction shape across the first line with the real pointer and waits until it counts.
async function drawShape(session) {
  const [from, to] = await session.pagePoints('tarvix-zones', [[30, 245], [330, 210]]);
  const steps = [0, 1, 2, 3, 4, 5, 6].map((i) => [Math.round(from[0] + ((to[0] - from[0]) * i) / 6),
    Math.round(from[1] + ((to[1] - from[1]) * i) / 6)]);
  x.xdotool('mousemove', ...steps[0], 'mousedown', 1, ...steps.slice(1).flatMap((point) => ['mousemove', ...point]), 'mouseup', 1);
  await session.program.waitFor(() => lastUiState(session.program)?.zones === 1, 'one shape counted', slow);
}

// A yes to the question of a close ends the program with every tab, not only the mode: the
// question says so, and the question of Read still speaks of going back to reading.
test('the discard question of a close says that the program closes, in French and in Arabic', async () => {
  for (const language of ['fr', 'ar']) {
    const texts = JSON.parse(readFileSync(path.resolve(here, `../../dist/locales/${language}.json`), 'utf8')).messages;
    const session = new Session(['doc.pdf'], { env: { TARVIX_LANGUE: language, TARVIX_E2E_PRINT_WINDOWS: '1' } });
    const title = texts.discard_zones_title;
    const shown = async (picture, act) => {
      const before = dialogReports(session.program, title).length;
      await act();
      const report = await session.shownQuestion(title, `${picture}-${language}`, before);
      assert.equal(report.rtl, language === 'ar', `${picture}: the question's direction`);
      return { text: withoutMarks(report.text), buttons: report.buttons };
    };
    try {
      await session.opened();
      await session.switchMode('caviardage', 'mode caviardage');
      await session.until('document', 'Boolean(window.tarvixRedaction)', (value) => value === true, 'the redaction tools');
      await drawShape(session);

      const closing = { text: texts.discard_zones_close_body, buttons: [texts.cancel, texts.discard_close_ok] };
      assert.deepEqual(await shown('close-button-question', () => session.closeButton()), closing, 'the bar\'s close button');
      x.xdotool('key', 'Escape');
      await session.program.waitFor(() => x.findWindows('--onlyvisible', '--name', `^${title}$`).length === 0, 'the question gone', slow);
      assert.ok(running(session.program), 'no: the window stays');

      const reading = { text: texts.discard_zones_body, buttons: [texts.cancel, texts.discard_zones_ok] };
      assert.deepEqual(await shown('read-question', () => session.clickElement('chrome', '#mode-lecture')), reading,
                       'Read after a refused close');
      x.xdotool('key', 'Escape');
      await session.program.waitFor(() => x.findWindows('--onlyvisible', '--name', `^${title}$`).length === 0, 'the question gone', slow);
      assert.equal(await session.ask('document', 'tarvixRedaction.zones.length'), 1, 'no: the shape stays');

      assert.deepEqual(await shown('alt-f4-question', () => session.altF4()), closing, 'Alt+F4 after a refused Read');
      if (language === 'fr') {
        await session.discard(title, 'alt-f4-question-yes');
        await session.endsWell();
      }
    } finally {
      await session.stop();
    }
  }
});

// How the bar's mode buttons look: each one's pressed state, whether it shows the focus ring, and
// its background.
const modeButtonLooks = `[...document.querySelectorAll('.modes button')].map((button) => ({
  id: button.id, pressed: button.getAttribute('aria-pressed') === 'true', ring: button.matches(':focus-visible'),
  background: getComputedStyle(button).backgroundColor }))`;

// The user clicks Read with an edited line, keeps the edit at the question, and types on: the keys
// go to the page they were working in, without a click, and the bar shows one mode chosen.
test('after a kept leave question the keys go back to the page and the bar shows one mode', async () => {
  const session = new Session();
  try {
    await session.opened();
    await session.switchMode('modification', 'mode modification');
    await session.until('document', firstLine, (text) => text === 'Dear reader of Tarvix', 'the lines of page 1');
    const before = await session.ask('chrome', modeButtonLooks);
    await editFirstLine(session, 'Hello Tarvix user');
    await session.until('document', '!tarvixText.busy && tarvixText.modified', (value) => value === true, 'the edit reloaded');
    await session.program.waitFor(() => lastUiState(session.program)?.unsaved === true, 'the edit counted as unsaved');

    await session.clickElement('chrome', '#mode-lecture');
    await session.keep(messages.discard_edits_title, 'kept-read-question');
    await session.program.waitForActive(`${messages.edit_text_title} – doc.pdf – Tarvix`, slow);
    // The pointer goes back to the page, without a click: the bar looks as before Read was clicked,
    // one mode chosen and no focus ring.
    const window = await session.program.windowGeometry(undefined, { timeoutMs: slow });
    x.xdotool('mousemove', Math.round(window.x + window.width / 2), Math.round(window.y + window.height / 2));
    const same = (looks) => JSON.stringify(looks) === JSON.stringify(before);
    await session.until('chrome', modeButtonLooks, same, `the bar as before Read: ${JSON.stringify(before)}`);
    session.program.screenshot('kept-read-question-after');

    // No click: Ctrl+Z undoes the edit in the page (on the page itself, not in an input).
    await session.until('document', '!document.activeElement?.closest("input") && !tarvixText.busy', (value) => value === true,
                        'no input');
    x.xdotool('key', 'ctrl+z');
    await session.until('document', firstLine, (text) => text === 'Dear reader of Tarvix', 'the edit undone by Ctrl+Z');
    await session.program.waitFor(() => lastUiState(session.program)?.unsaved === false, 'nothing unsaved any more', slow);
    assert.equal(lastUiState(session.program).mode, 'modification');
  } finally {
    await session.stop();
  }
});
