// The keys and the links of the document zone in the real window, with the keyboard focus in the
// document: fullscreen, the open dialog (also on Russian and Dvorak layouts), tab cycling, the
// viewer's find box (in three languages, also on an Arabic layout), a web link in a PDF, and a
// document whose name the URL must escape.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Program, activeWindow, buildDir, isShown, useX } from './harness.mjs';
import { pdf_from_objects } from '../pages/support/make-pdf.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/files/one_page.pdf');
const host = path.join(buildDir, 'tests/e2e/tarvix_e2e_host');
const webLink = 'https://example.org/tarvix-link-test';
const x = useX();

// One A4 page whose whole surface is a link annotation to `uri`.
function linkedPdf(uri) {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Annots [5 0 R] >>',
    '<< /Length 0 >>\nstream\n\nendstream',
    `<< /Type /Annot /Subtype /Link /Rect [0 0 595 842] /Border [0 0 0] /A << /S /URI /URI (${uri}) >> >>`,
  ];
  return pdf_from_objects(objects);
}

// Clicks into the document zone (the middle of the window, once it has settled), which gives it
// the keyboard focus.
async function clickDocument(program) {
  const window = await program.windowGeometry();
  x.xdotool('mousemove', String(window.x + window.width / 2), String(window.y + window.height / 2), 'click', '1');
}

// The program's visible file chooser windows, known by the role GTK gives them.
function fileChoosers(program) {
  return x.findWindows('--onlyvisible', '--pid', program.child.pid).filter((id) => {
    try {
      return execFileSync('xprop', ['-display', x.display, '-id', id, 'WM_WINDOW_ROLE'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
        .includes('"GtkFileChooserDialog"');
    } catch {
      return false;  // the window went away meanwhile
    }
  });
}

// Once the open dialog has the keyboard: a key typed before then goes to the main window.
function chooserHasKeyboard(program) {
  return program.waitFor(() => fileChoosers(program).map(Number).includes(activeWindow(x.display)), 'our open dialog given the keyboard');
}

const uiStates = (program) => [...program.output.matchAll(/E2E-UI-STATE (.*)\n/g)].map((match) => JSON.parse(match[1]));

// The main window's size while it is shown; null while it is not.
function windowSize(program) {
  const look = program.lookAtWindow();
  return isShown(look) ? `${look.width}x${look.height}` : null;
}

function openingLine(program, name) {
  const escaped = name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return program.waitForJournal(new RegExp(`^ouverture en \\d+ ms : file://.*/${escaped}$`), 120000);
}

test('keys with the focus in the document', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-keys-'));
  copyFileSync(fixture, path.join(folder, 'a.pdf'));
  copyFileSync(fixture, path.join(folder, 'b.pdf'));
  const program = new Program(host, {
    display: x.display, args: ['a.pdf', 'b.pdf', '--tarvix-onglet=0'], cwd: folder, env: { TARVIX_E2E_PRINT_UI_STATE: '1' },
  });
  try {
    await openingLine(program, 'a.pdf');
    await program.waitFor(() => windowSize(program) === '1100x800', 'the windowed size');
    await clickDocument(program);

    x.xdotool('key', 'F11');
    await program.waitFor(() => windowSize(program) === '1280x1024', 'fullscreen after F11');
    x.xdotool('key', 'Escape');
    await program.waitFor(() => windowSize(program) === '1100x800', 'windowed again after Esc');

    // From the first tab, back wraps to the last one.
    x.xdotool('key', 'ctrl+shift+Tab');
    await openingLine(program, 'b.pdf');

    x.xdotool('key', 'ctrl+o');
    await program.waitFor(() => fileChoosers(program).length === 1, 'our open dialog after Ctrl+O');
    await chooserHasKeyboard(program);
    x.xdotool('key', 'Escape');
    await program.waitFor(() => fileChoosers(program).length === 0, 'the dialog closed');

    // A Russian layout has no Latin letters: Ctrl and the key where O is (Щ) still opens it.
    execFileSync('setxkbmap', ['-display', x.display, 'ru']);
    try {
      await clickDocument(program);
      x.xdotool('key', 'ctrl+Cyrillic_shcha');
      await program.waitFor(() => fileChoosers(program).length === 1, 'our open dialog after Ctrl+Щ');
      await chooserHasKeyboard(program);
      x.xdotool('key', 'Escape');
      await program.waitFor(() => fileChoosers(program).length === 0, 'the dialog closed');
    } finally {
      execFileSync('setxkbmap', ['-display', x.display, 'us']);
    }

    // Dvorak has Latin letters of its own: Ctrl+, (on the key where US has W) closes nothing, and
    // Ctrl+O is where Dvorak puts O (US S). Keys are taken in order: once the dialog is up, Ctrl+,
    // has had its turn.
    execFileSync('setxkbmap', ['-display', x.display, 'us', '-variant', 'dvorak']);
    try {
      await clickDocument(program);
      x.xdotool('key', 'ctrl+comma');
      x.xdotool('key', 'ctrl+o');
      await program.waitFor(() => fileChoosers(program).length === 1, 'our open dialog after Dvorak Ctrl+O');
      await chooserHasKeyboard(program);
      x.xdotool('key', 'Escape');
      await program.waitFor(() => fileChoosers(program).length === 0, 'the dialog closed');
    } finally {
      execFileSync('setxkbmap', ['-display', x.display, 'us']);
    }
    const tabCounts = uiStates(program).map((state) => state.tabs.length);
    assert.ok(tabCounts.length > 0 && tabCounts.every((count) => count === 2), `both tabs stay open: ${tabCounts}`);
    assert.deepEqual(program.journalLines().filter((line) => line.startsWith('lien')), []);
  } finally {
    await program.stop();
  }
});

// Reports from inside the engine's PDF viewer whether its find box is open, holds the keyboard
// focus, what was typed into it and how many matches the page highlights, whenever that changes.
const kFindBoxWatcher = `(function () {
  if (location.protocol !== 'webkit-pdfjs-viewer:') return;
  let last = '';
  setInterval(() => {
    const bar = document.getElementById('findbar');
    const input = document.getElementById('findInput');
    if (!bar || !input) return;
    const open = !bar.classList.contains('hidden');
    const focused = document.activeElement === input;
    const found = document.querySelectorAll('.textLayer .highlight').length;
    const state = (open ? 'open' : 'closed') + (focused ? ' focused' : '') + ' [' + input.value + '] ' + found;
    if (state === last) return;
    last = state;
    window.webkit.messageHandlers.tarvixE2E.postMessage('findbar ' + state);
  }, 100);
})();`;

const findBoxStates = (program) => [...program.output.matchAll(/^E2E-VIEWER findbar (.*)$/gm)].map((m) => m[1]);

// `state`: the whole report, or a pattern it must match.
function waitForFindBox(program, state, what) {
  const matches = (last) => last !== undefined && (typeof state === 'string' ? last === state : state.test(last));
  return program.waitFor(() => matches(findBoxStates(program).at(-1)), `${what}: find box ${state}`, 120000);
}

for (const language of ['fr', 'ar', 'zh']) {
  test(`Ctrl+F with the focus in the document opens the viewer's find box (${language})`, async () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-find-'));
    copyFileSync(fixture, path.join(folder, 'a.pdf'));
    const program = new Program(host, {
      display: x.display,
      args: ['a.pdf', `--tarvix-langue=${language}`],
      cwd: folder,
      env: { TARVIX_E2E_VIEWER_SCRIPT: kFindBoxWatcher },
    });
    try {
      await openingLine(program, 'a.pdf');
      // The viewer answers the program once its pages are laid out, which the first page shown tells.
      await program.waitForJournal(/^page affichée : 1$/, 120000);
      await waitForFindBox(program, 'closed [] 0', 'the viewer loaded');
      await clickDocument(program);
      x.xdotool('key', 'ctrl+f');
      await waitForFindBox(program, 'open focused [] 0', 'after Ctrl+F');
      // The box takes the keys at once, and the viewer finds the page's word.
      x.xdotool('type', '--delay', '30', 'Bonjour');
      await waitForFindBox(program, 'open focused [Bonjour] 1', 'the word typed');
      program.screenshot(`find-box-${language}`);

      // Closed again with Esc, and opened by Ctrl and the key where F is on a layout without Latin
      // letters (ب on an Arabic keyboard).
      x.xdotool('key', 'Escape');
      await waitForFindBox(program, /^closed /, 'after Esc');
      execFileSync('setxkbmap', ['-display', x.display, 'ara']);
      try {
        await clickDocument(program);
        x.xdotool('key', 'ctrl+Arabic_beh');
        await waitForFindBox(program, /^open focused \[Bonjour\] /, 'after Ctrl+ب');
      } finally {
        execFileSync('setxkbmap', ['-display', x.display, 'us']);
      }
      assert.deepEqual(program.journalLines().filter((line) => line.startsWith('Ouverture de la recherche')), []);
    } finally {
      await program.stop();
    }
  });
}

test('a web link in a PDF is journalled and never shown in the document zone', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-links-'));
  writeFileSync(path.join(folder, 'linked.pdf'), linkedPdf(webLink));
  const program = new Program(host, {
    display: x.display,
    args: ['linked.pdf'],
    cwd: folder,
    env: { TARVIX_SANS_NAVIGATEUR: '' },
  });
  try {
    await openingLine(program, 'linked.pdf');
    // The viewer lays the page and its link out after the load; click until the link answers.
    await program.waitFor(async () => {
      await clickDocument(program);
      return program.journalLines().includes(`lien externe : ${webLink}`);
    }, 'the web link journalled');
    program.screenshot('web-link-not-followed');
    const lines = program.journalLines();
    assert.ok(!lines.some((line) => line.includes('example.org') && !line.startsWith('lien externe : ')),
      `nothing of the web page was loaded:\n${lines.join('\n')}`);
    assert.ok(!lines.some((line) => line.startsWith('lien externe non ouvert')), 'nothing was to be opened');
  } finally {
    await program.stop();
  }
});

// A home whose desktop hands https links to a stand-in browser: a desktop entry of the user's own
// data folder, made the default by the user's mimeapps.list, that writes the link it is given.
function homeWithStandInBrowser() {
  const home = mkdtempSync(path.join(tmpdir(), 'tarvix-e2e-'));
  const applications = path.join(home, '.local/share/applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(path.join(home, '.config'), { recursive: true });
  const record = path.join(home, 'opened.txt');
  const browser = path.join(home, 'stand-in-browser');
  // It also writes the language it was asked to speak: the desktop's (none here), never Tarvix's.
  writeFileSync(browser, `#!/bin/sh\nprintf '%s %s\\n' "\${LANGUAGE-desktop}" "$1" >> '${record}'\n`, { mode: 0o755 });
  writeFileSync(path.join(applications, 'tarvix-stand-in-browser.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Stand-in browser', `Exec=${browser} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', '',
  ].join('\n'));
  writeFileSync(path.join(home, '.config/mimeapps.list'), [
    '[Default Applications]', 'x-scheme-handler/http=tarvix-stand-in-browser.desktop',
    'x-scheme-handler/https=tarvix-stand-in-browser.desktop', '',
  ].join('\n'));
  return { home, record };
}

test('clicking a web link in a PDF opens it with the desktop\'s program for web links', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-links-'));
  writeFileSync(path.join(folder, 'linked.pdf'), linkedPdf(webLink));
  const { home, record } = homeWithStandInBrowser();
  // The interface in Arabic on a French desktop: the browser still speaks the desktop's language.
  const program = new Program(path.join(buildDir, 'tarvix'), {
    display: x.display, args: ['linked.pdf', '--tarvix-langue=ar'], cwd: folder, home,
  });
  const opened = () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
  try {
    await openingLine(program, 'linked.pdf');
    // The viewer lays the link out a little after the page: a click that came too early is
    // given again once the last one had time to be answered, on a loaded machine too (a second
    // click answered would open the link twice).
    await program.waitForJournal(/^page affichée : 1$/, 120000);
    for (let clicks = 1; ; clicks++) {
      await clickDocument(program);
      try {
        await program.waitForJournal(/^lien externe : /, 15000);
        break;
      } catch (error) {
        if (clicks === 10) throw error;
      }
    }
    await program.waitFor(() => opened().length > 0 ||
                                program.journalLines().find((line) => line.startsWith('lien externe non ouvert')),
                          'the stand-in browser started');
    program.screenshot('web-link-opened');
    const lines = program.journalLines();
    assert.deepEqual(lines.filter((line) => line.startsWith('lien externe non ouvert')), [], lines.join('\n'));
    assert.deepEqual(opened(), [`desktop ${webLink}`]);
    assert.ok(!lines.some((line) => line.includes('example.org') && !line.startsWith('lien externe : ')),
      `the link was not shown in the document zone:\n${lines.join('\n')}`);
  } finally {
    await program.stop();
  }
});

test('a document whose name has a blank, %, # and é opens once, without a loop', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-names-'));
  const name = 'x y%#é.pdf';
  copyFileSync(fixture, path.join(folder, name));
  copyFileSync(fixture, path.join(folder, 'plain.pdf'));
  const program = new Program(host, { display: x.display, args: [name, 'plain.pdf', '--tarvix-onglet=0'], cwd: folder });
  try {
    const url = pathToFileURL(path.join(folder, name)).href;
    assert.match(url, /x%20y%25%23%C3%A9\.pdf$/);
    await program.waitForJournal(new RegExp(`^ouverture en \\d+ ms : ${url.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`), 120000);
    // Through the other tab and back: the document opens again with its page in the fragment.
    await clickDocument(program);
    x.xdotool('key', 'ctrl+Tab');
    await openingLine(program, 'plain.pdf');
    x.xdotool('key', 'ctrl+Tab');
    await program.waitFor(() => program.journalLines().filter((line) => line.endsWith(url) || line.includes(`${url}#`)).length >= 2,
      'the odd name shown a second time');
    const lines = program.journalLines();
    assert.deepEqual(lines.filter((line) => line.startsWith('lien')), [], lines.join('\n'));
  } finally {
    await program.stop();
  }
});

// One A4 page with a line of text and a filled text field, as forms on the web are made.
function formPdf() {
  const appearance = '/Tx BMC BT /Helv 12 Tf 4 14 Td (Valeur du champ) Tj ET EMC';
  const content = 'BT /F1 24 Tf 72 760 Td (Bonjour) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >> >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Annots [5 0 R] /Resources << /Font << /F1 7 0 R >> >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    '<< /Type /Annot /Subtype /Widget /FT /Tx /T (nom) /V (Valeur du champ) /Rect [72 600 372 640] /F 4 /P 3 0 R ' +
      '/DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> /AP << /N 6 0 R >> >>',
    `<< /Type /XObject /Subtype /Form /BBox [0 0 300 40] /Resources << /Font << /Helv 7 0 R >> >> /Length ${appearance.length} >>\n` +
      `stream\n${appearance}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
  ];
  return pdf_from_objects(objects);
}

// Reports from inside the engine's PDF viewer, whenever it changes: whether its editing tools
// show, how many form fields take input, whether the field's page is drawn, and its find box; and
// every key that reaches the viewer's own key handlers (which listen where this one does).
const kReadingWatcher = `(function () {
  if (location.protocol !== 'webkit-pdfjs-viewer:') return;
  window.addEventListener('keydown', (event) => {
    window.webkit.messageHandlers.tarvixE2E.postMessage('key ' + (event.ctrlKey ? 'ctrl+' : '') + event.key);
  });
  let last = '';
  setInterval(() => {
    const tools = document.getElementById('editorModeButtons');
    const app = window.PDFViewerApplication;
    const state = JSON.stringify({
      tools: tools ? getComputedStyle(tools).display : 'absent',
      editorMode: app && app.pdfViewer ? app.pdfViewer.annotationEditorMode : null,
      fields: document.querySelectorAll('.annotationLayer input, .annotationLayer textarea, .annotationLayer select').length,
      drawn: document.querySelectorAll('.page canvas').length > 0 && document.querySelectorAll('.annotationLayer').length > 0,
      findbar: document.getElementById('findbar') && !document.getElementById('findbar').classList.contains('hidden'),
    });
    if (state === last) return;
    last = state;
    window.webkit.messageHandlers.tarvixE2E.postMessage('reading ' + state);
  }, 100);
})();`;

const readingStates = (program) => [...program.output.matchAll(/^E2E-VIEWER reading (.*)$/gm)].map((m) => JSON.parse(m[1]));

// The program's visible dialog windows: a notice would be one.
function dialogs(program) {
  return x.findWindows('--onlyvisible', '--pid', program.child.pid).filter((id) => {
    try {
      return execFileSync('xprop', ['-display', x.display, '-id', id, '_NET_WM_WINDOW_TYPE'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
        .includes('_NET_WM_WINDOW_TYPE_DIALOG');
    } catch {
      return false;  // the window went away meanwhile
    }
  });
}

// Reading shows the document as it is: the viewer offers no tool whose work no save could keep, its
// form fields are drawn and not typed into, and its save key does nothing (no link notice).
test('reading offers no editing tool, no form to fill, and Ctrl+S shows no link text', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-reading-tools-'));
  writeFileSync(path.join(folder, 'form.pdf'), formPdf());
  execFileSync('qpdf', ['--check', path.join(folder, 'form.pdf')]);
  const program = new Program(host, {
    display: x.display,
    args: ['form.pdf'],
    cwd: folder,
    env: { TARVIX_E2E_VIEWER_SCRIPT: kReadingWatcher },
  });
  try {
    await openingLine(program, 'form.pdf');
    const shown = await program.waitFor(() => readingStates(program).findLast((state) => state.drawn), 'the page drawn', 180000);
    assert.equal(shown.tools, 'none', 'the drawing, text and image tools are hidden');
    assert.equal(shown.editorMode, -1, 'the viewer has no editor');
    assert.equal(shown.fields, 0, 'no form field takes input');

    // The keys go to the viewer once it has the focus, which a key it reports shows.
    await program.waitFor(async () => {
      await clickDocument(program);
      x.xdotool('key', 'Home');
      return program.output.includes('E2E-VIEWER key Home');
    }, 'the viewer taking keys', 120000);
    x.xdotool('key', 'ctrl+s');
    // Keys arrive in order: once the viewer has seen Shift, Ctrl+S had its turn before it.
    x.xdotool('key', 'shift');
    // A save that went on would leave the viewer with a download the program refuses, and a notice
    // that takes the keys.
    await program.waitFor(() => program.output.includes('E2E-VIEWER key Shift') ||
                                program.journalLines().some((line) => line.startsWith('lien')), 'the key after Ctrl+S', 120000);
    assert.deepEqual(program.journalLines().filter((line) => line.startsWith('lien') || line.includes('blob:')), []);
    const keys = [...program.output.matchAll(/^E2E-VIEWER key (.*)$/gm)].map((m) => m[1]);
    assert.ok(!keys.includes('ctrl+s'), `the viewer's save never hears Ctrl+S: ${keys}`);
    // The find box of the same viewer still opens; the screenshot shows no notice over it.
    x.xdotool('key', 'ctrl+f');
    await program.waitFor(() => readingStates(program).at(-1)?.findbar === true, 'the find box', 120000);
    program.screenshot('reading-ctrl-s');
    assert.deepEqual(dialogs(program), [], 'no notice');
    assert.equal(readingStates(program).at(-1).fields, 0);
  } finally {
    await program.stop();
  }
});

test('a document opened takes the keys: its pages turn without a click first', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'tarvix-keys-open-'));
  const writer = path.resolve(here, '../fixtures/producers/libreoffice_writer.pdf');
  execFileSync('qpdf', ['--empty', '--pages', writer, writer, writer, '--', path.join(folder, 'minutes.pdf')]);
  const program = new Program(host, { display: x.display, args: ['minutes.pdf'], cwd: folder });
  try {
    await program.waitForJournal(/^page affichée : 1$/, 120000);
    // At once, as a user who opened the document to read it: no click in it first. The keys go to
    // the window the window manager gave the keyboard to, once it has settled there.
    const main = await program.mainWindow();
    await program.waitFor(() => activeWindow(x.display) === Number(main), 'the main window given the keyboard');
    for (let i = 0; i < 3; i++) x.xdotool('key', 'n');
    await program.waitForJournal(/^page affichée : 4$/, 120000);
    program.screenshot('keys-open-page-4');
  } finally {
    await program.stop();
  }
});
