// Printing in the real program under Xvfb: the bar's Print button opens GTK's print dialog on a
// multi-page document, a key press in the dialog prints every page to a PDF file, and the dialog's
// preview shows the pages in our own window while a document asked for meanwhile waits for it;
// closing the preview goes back to the dialog, and the preview's Print button prints;
// the built-in viewer's own print button opens the same dialog, which a cancel ends for good; an
// editing page refuses printing with its own text in the program's box; a print that cannot be
// written says so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Program, buildDir, useX } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const french = JSON.parse(readFileSync(path.resolve(here, '../../dist/locales/fr.json'), 'utf8'));
const messages = french.messages;
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
const tarvix = path.join(buildDir, 'tarvix');
const pages = 5;
// The built-in viewer and GTK's printer list can be slow to come up under Xvfb on a loaded machine.
const slow = 120000;
const x = useX();

// A PDF whose every page says its own number, written by ghostscript from a PostScript program.
function makeDocument(folder, name, count) {
  const source = path.join(folder, `${name}.ps`);
  writeFileSync(source, `%!PS
/Helvetica findfont 28 scalefont setfont
1 1 ${count} { /n exch def 72 700 moveto (Tarvix page ) show n 8 string cvs show
  0 0 1 setrgbcolor 72 120 moveto 468 0 rlineto 0 480 rlineto -468 0 rlineto closepath fill 0 setgray showpage } for
`);
  const pdf = path.join(folder, name);
  execFileSync('gs', ['-q', '-dNOPAUSE', '-dBATCH', '-dSAFER', '-sDEVICE=pdfwrite', `-sOutputFile=${pdf}`, source]);
  return pdf;
}

// The text of each page of a PDF, or null while the file is missing or incomplete.
function pageTexts(file) {
  const result = spawnSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  if (result.status !== 0) return null;
  return result.stdout.split('\f').slice(0, -1);
}

function visibleWindow(...criteria) {
  return x.findWindows('--onlyvisible', ...criteria)[0] ?? null;
}

// Where the window `id` is, once it is shown and has settled there.
async function settledBox(id, what) {
  return x.settledWindow(() => id, what, { timeoutMs: slow });
}

// Mean red, green and blue of a region of a screenshot, each in 0..1.
function regionColour(file, box) {
  const text = execFileSync('convert', [file, '-crop', `${box.width}x${box.height}+${box.x}+${box.y}`, '+repage',
    '-format', '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]', 'info:'], { encoding: 'utf8' });
  const [r, g, b] = text.trim().split(' ').map(Number);
  return { r, g, b };
}

// The centre of the preview's Print button in a screenshot, or null: the one button of its top bar
// drawn in the theme's colour for the suggested action (the sheet below it is never in that strip).
function printButtonBox(file, box) {
  const strip = { x: box.x, y: box.y, width: box.width, height: 44 };
  const text = execFileSync('convert', [file, '-crop', `${strip.width}x${strip.height}+${strip.x}+${strip.y}`, '+repage',
    '-fuzz', '25%', '-fill', 'black', '+opaque', '#3584e4', '-fill', 'white', '-opaque', '#3584e4',
    '-format', '%@', 'info:'], { encoding: 'utf8' }).trim();
  const found = text.match(/^(\d+)x(\d+)\+(\d+)\+(\d+)$/);
  if (!found) return null;
  const [width, height, left, top] = found.slice(1).map(Number);
  if (width < 20 || height < 10 || width >= strip.width) return null;
  return { x: strip.x + left + Math.round(width / 2), y: strip.y + top + Math.round(height / 2) };
}

// Presses `key` in window `id` until the window has gone: the dialog takes keys only once its
// printer list is filled, which no event outside it tells. Each press waits for the window to
// have the keyboard first.
async function pressUntilGone(program, id, key, criteria) {
  for (let attempt = 0; attempt < 20; attempt++) {
    if (!visibleWindow(...criteria)) return;
    try {
      await x.activate(id, slow);
      x.xdotool('key', '--clearmodifiers', key);
    } catch { /* gone meanwhile: the next look tells */ }
    try {
      await program.waitFor(() => !visibleWindow(...criteria), `the window to close after ${key}`, 3000);
      return;
    } catch { /* not taken yet: press again */ }
  }
  throw new Error(`the window did not close after ${key}`);
}

const uiStates = (program) => [...program.output.matchAll(/E2E-UI-STATE (.*)\n/g)].map((match) => JSON.parse(match[1]));

// The bar's Print button, pressed once the document is laid out in the viewer.
function clickPrint(control) {
  appendFileSync(control, "chrome document.getElementById('principal').click()\n");
}

// A text of GTK's own in the desktop's language the program runs in ("Print to File" is
// "Imprimer dans un fichier" on a French desktop), from GTK's message catalogue.
function gtkText(text) {
  const language = process.env.LANG || 'fr_FR.UTF-8';
  return execFileSync('gettext', [text], { env: { ...process.env, LANG: language, LANGUAGE: '', TEXTDOMAIN: 'gtk30' }, encoding: 'utf8' });
}

// The key that presses a button whose label marks its mnemonic with "_" ("_Aperçu": alt+a).
function mnemonicKey(label) {
  return `alt+${label[label.indexOf('_') + 1].toLowerCase()}`;
}

// GTK's print dialog, titled in the desktop's language.
const dialog = ['--name', `^${gtkText('Print')}$`];

function printingHome(output) {
  const home = mkdtempSync(path.join(tmpdir(), 'tarvix-e2e-'));
  // GTK's own file printer only: no print server is asked for its queues.
  mkdirSync(path.join(home, '.config/gtk-3.0'), { recursive: true });
  writeFileSync(path.join(home, '.config/gtk-3.0/settings.ini'), '[Settings]\ngtk-print-backends=file\n');
  const settings = path.join(home, 'print-settings.ini');
  writeFileSync(settings, `[Print Settings]\nprinter=${gtkText('Print to File')}\noutput-file-format=pdf\noutput-uri=file://${output}\n`);
  return { home, settings };
}

test('the bar prints every page through the dialog; the preview shows pages and holds an opening until it closes', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-print-'));
  makeDocument(folder, 'a.pdf', pages);
  makeDocument(folder, 'b.pdf', 3);
  makeDocument(folder, 'c.pdf', 1);
  const output = path.join(folder, 'printed.pdf');
  const { home, settings } = printingHome(output);
  const control = path.join(home, 'control');
  writeFileSync(control, '');
  const program = new Program(host, {
    display: x.display, home, cwd: folder, args: ['a.pdf'],
    env: { TARVIX_E2E_PRINT_UI_STATE: '1', TARVIX_E2E_PRINT_SETTINGS: settings, TARVIX_E2E_CONTROL: control },
  });
  // Our preview window is titled with the document's name alone (the main window adds " – Tarvix").
  const preview = ['--name', '^b\\.pdf$'];
  const showLines = () => program.journalLines().filter((line) => line === 'ShowPrintUI : S_OK').length;
  try {
    // The bar's button: GTK's dialog over the window.
    await program.waitForJournal(/^page affichée : 1$/, slow);
    await program.barReady();
    clickPrint(control);
    await program.waitFor(() => showLines() === 1, 'the print dialog for a.pdf', slow);
    const first = await program.waitFor(() => visibleWindow(...dialog), 'the dialog window', slow);
    program.screenshot('print-dialog');

    // Confirmed by a key press: the file printer writes every page.
    await pressUntilGone(program, first, 'Return', dialog);
    const printed = await program.waitFor(() => { const texts = pageTexts(output); return texts?.length === pages ? texts : null; },
      `${pages} pages in ${output}`, slow);
    printed.forEach((text, index) => assert.match(text, new RegExp(`Tarvix page ${index + 1}\\b`), `page ${index + 1}`));
    assert.match(execFileSync('pdfinfo', [output], { encoding: 'utf8' }), new RegExp(`Pages:\\s+${pages}\\n`));
    assert.equal(program.journalLines().filter((line) => line.startsWith('Ouverture de l\'aperçu')).length, 0);

    // Another document, printed again, this time through the preview.
    spawnSync(tarvix, ['b.pdf'], { cwd: folder, env: program.environment, timeout: 60000 });
    await program.waitFor(() => uiStates(program).some((state) => state.document === 'b.pdf'), 'b.pdf shown', slow);
    clickPrint(control);
    await program.waitFor(() => showLines() === 2, 'the print dialog for b.pdf', slow);
    const second = await program.waitFor(() => visibleWindow(...dialog), 'the second dialog window', slow);
    await pressUntilGone(program, second, mnemonicKey(gtkText('Pre_view')), dialog);
    const shown = await program.waitFor(() => visibleWindow(...preview), 'our preview window', slow);
    const box = await settledBox(shown, 'our preview window');
    await program.waitFor(() => {
      const file = program.screenshot('print-preview');
      // The middle of the sheet: the blue block of page 1, drawn by poppler in our window (the
      // window's own background is grey, the empty sheet white).
      const { r, g, b } = regionColour(file, { x: box.x + Math.round(box.width * 0.4), y: box.y + Math.round(box.height * 0.55), width: 40, height: 40 });
      return r < 0.1 && g < 0.1 && b > 0.9;
    }, 'the first page drawn in the preview', slow);

    // A document asked for while the preview is open waits for it.
    spawnSync(tarvix, ['c.pdf'], { cwd: folder, env: program.environment, timeout: 60000 });
    await program.waitForJournal(new RegExp(`^en attente de l'aperçu d'impression : ${path.join(folder, 'c.pdf')}$`), slow);
    assert.notEqual(uiStates(program).at(-1)?.document, 'c.pdf');
    assert.ok(visibleWindow(...preview), 'the preview is still open');

    // Closing the preview goes back to the dialog: the print is not over, the document still waits.
    await pressUntilGone(program, shown, 'Escape', preview);
    const again = await program.waitFor(() => visibleWindow(...dialog), 'the dialog back after the preview', slow);
    program.screenshot('print-dialog-after-preview');
    assert.equal(program.journalLines().filter((line) => line.startsWith('aperçu d\'impression fermé')).length, 0);
    assert.notEqual(uiStates(program).at(-1)?.document, 'c.pdf');

    // The preview's own Print button, pressed with the pointer, prints with the dialog's choices.
    rmSync(output, { force: true });
    await pressUntilGone(program, again, mnemonicKey(gtkText('Pre_view')), dialog);
    const reopened = await program.waitFor(() => visibleWindow(...preview), 'our preview window again', slow);
    const reopenedBox = await settledBox(reopened, 'our preview window again');
    const button = await program.waitFor(() => printButtonBox(program.screenshot('print-preview-again'), reopenedBox),
      'the preview\'s Print button drawn', slow);
    x.xdotool('mousemove', '--sync', String(button.x), String(button.y), 'click', '1');
    await program.waitFor(() => !visibleWindow(...preview), 'the preview closed by Print', slow);
    const reprinted = await program.waitFor(() => { const texts = pageTexts(output); return texts?.length === 3 ? texts : null; },
      `3 pages of b.pdf in ${output}`, slow);
    reprinted.forEach((text, index) => assert.match(text, new RegExp(`Tarvix page ${index + 1}\\b`), `page ${index + 1}`));
    assert.match(execFileSync('pdfinfo', [output], { encoding: 'utf8' }), /Pages:\s+3\n/);
    assert.equal(visibleWindow(...dialog), null, 'printing from the preview shows no dialog again');

    // Printing done: the document asked for meanwhile opens.
    await program.waitForJournal(/^aperçu d'impression fermé : ouverture du fichier en attente$/, slow);
    await program.waitFor(() => uiStates(program).some((state) => state.document === 'c.pdf'), 'c.pdf shown after printing', slow);
    assert.equal(showLines(), 2, 'one dialog report per print');
  } finally {
    await program.stop();
  }
});

// Reports from inside the engine's PDF viewer frame where its print button is, whether it was
// clicked, and the last pointer position it saw (to place the frame on the screen).
const kPrintButtonWatcher = `(function () {
  if (location.protocol !== 'webkit-pdfjs-viewer:') return;
  let pointer = null;
  let clicks = 0;
  window.addEventListener('pointermove', (e) => { pointer = [e.clientX, e.clientY]; }, true);
  let last = '';
  setInterval(() => {
    const button = document.getElementById('printButton') || document.getElementById('print');
    if (button && !button.dataset.watched) {
      button.dataset.watched = '1';
      button.addEventListener('click', () => { clicks += 1; }, true);
    }
    const r = button?.getBoundingClientRect();
    const report = JSON.stringify({ button: r && r.width > 0 ? [r.left, r.top, r.width, r.height] : null, clicks, pointer });
    if (report === last) return;
    last = report;
    window.webkit.messageHandlers.tarvixE2E.postMessage('viewer ' + report);
  }, 100);
})();`;

const viewerReports = (program) => [...program.output.matchAll(/^E2E-VIEWER viewer (.*)$/gm)].map((m) => JSON.parse(m[1]));

// Where the viewer's frame is on the screen: two real pointer moves a known step apart, each seen
// in the frame's reports (a report may still carry a position from before a move, so only a pair
// of positions the same step apart is taken).
async function viewerOffset(program, box) {
  const step = [9, 7];
  let [px, py] = [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
  const lastPointer = () => viewerReports(program).at(-1)?.pointer ?? null;
  for (let attempt = 0; attempt < 5; attempt++) {
    x.xdotool('mousemove', '--sync', String(px), String(py));
    const first = await program.waitFor(lastPointer, 'the pointer seen by the viewer', slow);
    x.xdotool('mousemove', '--sync', String(px + step[0]), String(py + step[1]));
    const second = await program.waitFor(() => {
      const p = lastPointer();
      return p && (p[0] !== first[0] || p[1] !== first[1]) ? p : null;
    }, 'the pointer moved in the viewer', slow);
    if (second[0] - first[0] === step[0] && second[1] - first[1] === step[1]) return [px - first[0], py - first[1]];
    [px, py] = [px + 2 * step[0], py + 2 * step[1]];
  }
  throw new Error('the viewer never reported two pointer moves as they were made');
}

test("the built-in viewer's print button reaches the same dialog, which cancels cleanly and can open again", async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-print-'));
  makeDocument(folder, 'a.pdf', 2);
  makeDocument(folder, 'b.pdf', 1);
  const { home } = printingHome(path.join(folder, 'unused.pdf'));
  const program = new Program(host, {
    display: x.display, home, cwd: folder, args: ['a.pdf'],
    env: { TARVIX_E2E_PRINT_UI_STATE: '1', TARVIX_E2E_VIEWER_SCRIPT: kPrintButtonWatcher },
  });
  const showLines = () => program.journalLines().filter((line) => line === 'ShowPrintUI : S_OK').length;
  try {
    // The poll reads a page once the viewer has laid the document out.
    await program.waitForJournal(/^page affichée : 1$/, slow);
    const mainBox = await program.windowGeometry(undefined, { timeoutMs: slow });
    await program.activate(mainBox.id, slow);
    const [dx, dy] = await viewerOffset(program, mainBox);
    const button = await program.waitForSteady(() => viewerReports(program).at(-1)?.button, 'the viewer\'s print button',
      { timeoutMs: slow });
    const clickButton = () => x.xdotool('mousemove', '--sync', String(Math.round(button[0] + button[2] / 2 + dx)),
      String(Math.round(button[1] + button[3] / 2 + dy)), 'click', '1');

    // No key: the pointer presses the viewer's own button, which the viewer itself sees.
    for (const round of [1, 2]) {
      clickButton();
      await program.waitFor(() => viewerReports(program).at(-1)?.clicks === round, `the viewer's button clicked (${round})`, slow);
      await program.waitFor(() => showLines() === round, `the print dialog (${round})`, slow);
      const shown = await program.waitFor(() => visibleWindow(...dialog), 'the dialog window', slow);
      if (round === 1) program.screenshot('print-dialog-from-viewer');
      // Cancelled: the operation ends, so the next press opens the dialog again (one still
      // running would keep it from starting).
      await pressUntilGone(program, shown, 'Escape', dialog);
    }
    assert.equal(program.journalLines().filter((line) => line.startsWith('Ouverture de l\'aperçu')).length, 0);

    // Nothing prints any more: a document asked for now opens at once, without waiting.
    spawnSync(tarvix, ['b.pdf'], { cwd: folder, env: program.environment, timeout: 60000 });
    await program.waitFor(() => uiStates(program).some((state) => state.document === 'b.pdf'), 'b.pdf shown', slow);
    assert.equal(program.journalLines().filter((line) => line.startsWith('en attente de l\'aperçu')).length, 0);
  } finally {
    await program.stop();
  }
});

test('Ctrl+P in the annotating page shows the page\'s own text in the program\'s box, in the interface language; nothing prints', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-print-'));
  makeDocument(folder, 'a.pdf', 1);
  const { home } = printingHome(path.join(folder, 'unused.pdf'));
  const program = new Program(host, {
    display: x.display, home, cwd: folder, args: ['a.pdf'],
    env: { TARVIX_E2E_PRINT_DIALOGS: '1', TARVIX_E2E_PRINT_WINDOWS: '1' },
  });
  const boxes = () => [...program.output.matchAll(/^E2E-DIALOG (.*)$/gm)].map((m) => JSON.parse(m[1]));
  const notices = () => [...program.output.matchAll(/^E2E-NOTICE (\w+) (.*)$/gm)];
  // Our boxes are titled with the program's name alone (the main window adds the document's).
  const notice = ['--name', '^Tarvix$'];
  try {
    await program.waitForJournal(/^page affichée : 1$/, slow);
    const box = await program.windowGeometry(undefined, { timeoutMs: slow });
    await program.activate(box.id, slow);
    x.xdotool('mousemove', '--sync', String(box.x + Math.round(box.width / 2)), String(box.y + Math.round(box.height / 2)), 'click', '1');
    x.xdotool('key', '--clearmodifiers', 'ctrl+e');
    await program.waitForJournal(/^mode édition en \d+ ms : tarvix-app:\/\/localhost\/pdfjs\/web\/viewer\.html/, slow);
    // The editing page is ours to give keys to once it has the focus, which no event tells:
    // Ctrl+P again until the page answers.
    for (let attempt = 0; attempt < 20 && boxes().length === 0; attempt++) {
      x.xdotool('mousemove', '--sync', String(box.x + Math.round(box.width / 2)), String(box.y + Math.round(box.height / 2)), 'click', '1');
      x.xdotool('key', '--clearmodifiers', 'ctrl+p');
      try {
        await program.waitFor(() => boxes().length > 0, 'the box after Ctrl+P', 5000);
      } catch { /* the page did not have the keys yet */ }
    }
    // A press taken late may have asked twice: each answer is the same box.
    assert.ok(boxes().length > 0, 'a box');
    for (const shownBox of boxes()) {
      assert.equal(shownBox.text, french.interface.editeur.printBlocked);
      assert.equal(shownBox.title, messages.error_title);
    }
    const shown = await program.waitFor(() => visibleWindow(...notice), 'the box on the screen', slow);
    program.screenshot('print-refused-in-annotating');
    assert.deepEqual(x.findWindows('--name', 'JavaScript'), [], 'no box of the engine');
    await pressUntilGone(program, shown, 'Return', notice);
    assert.equal(program.journalLines().filter((line) => line === 'ShowPrintUI : S_OK').length, 0, 'nothing printed');
    assert.deepEqual(notices(), [], 'the program is not asked to print');
    assert.equal(visibleWindow(...dialog), null, 'no print dialog');
  } finally {
    await program.stop();
  }
});

test('a print to a file on a full disk is reported in the interface language and in the journal', async (t) => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-print-'));
  // 40 pages make a PDF of about 20 kB, more than the file system below holds.
  makeDocument(folder, 'a.pdf', 40);
  const full = path.join(folder, 'full');
  mkdirSync(full);
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=8k', 'tarvix-full', full], { encoding: 'utf8' });
  if (mounted.status !== 0) {
    t.skip(`no small file system can be mounted here: ${mounted.stderr.trim()}`);
    return;
  }
  const output = path.join(full, 'printed.pdf');
  const { home, settings } = printingHome(output);
  const control = path.join(home, 'control');
  writeFileSync(control, '');
  const program = new Program(host, {
    display: x.display, home, cwd: folder, args: ['a.pdf'],
    env: { TARVIX_E2E_PRINT_DIALOGS: '1', TARVIX_E2E_PRINT_SETTINGS: settings, TARVIX_E2E_CONTROL: control },
  });
  const errors = () => [...program.output.matchAll(/^E2E-NOTICE error (.*)$/gm)].map((m) => JSON.parse(m[1]));
  try {
    await program.waitForJournal(/^page affichée : 1$/, slow);
    await program.barReady();
    clickPrint(control);
    const shown = await program.waitFor(() => visibleWindow(...dialog), 'the dialog window', slow);
    await pressUntilGone(program, shown, 'Return', dialog);
    const [error] = await program.waitFor(() => (errors().length ? errors() : null), 'the failure notice', slow);
    const heading = `${messages.print_failed}\n\n`;
    assert.ok(error.startsWith(heading), error);
    // GTK's own words for the write that failed, in the desktop's language.
    assert.match(error.slice(heading.length), /espace/i);
    const line = await program.waitForJournal(/^Ouverture de l'aperçu avant impression impossible : .+$/, slow);
    assert.ok(line);
    await program.waitFor(() => visibleWindow('--name', '^Tarvix$'), 'the notice on the screen', slow);
    program.screenshot('print-to-full-disk');
    assert.equal(errors().length, 1, 'one notice');
  } finally {
    await program.stop();
    spawnSync('umount', ['-l', full]);
  }
});
